// One local dossier's synchronisation with its account dossier: the link is
// made (or its pending change sent again) first, then the six shared fields
// are merged three ways against the last agreed view (a change made on one
// side only travels to the other; a field changed on both sides to different
// values is a conflict, and nothing is overwritten), and the documents are
// exchanged. One operation of the engine at a time; the answer is always a
// result, never a rejection.
import { AccountDossiersError } from '../account/account-dossiers-error';
import { SyncJournalError } from './journal-storage';
import { accountView, localOnlyPreparation, localView, mergeViews, sameView, type LocalOnlyField, type SharedView } from './shared-fields';
import type { SyncEngineContext } from './sync-engine-context';
import type { SyncResult } from './sync-engine-types';
import { exchangeDocuments } from './sync-documents';
import { linkNew, sendUpdate, settle } from './sync-pending';
import { finish, Finished, result, SYNC_MESSAGES, withLocalOnly } from './sync-results';

async function synchronizeDossier(ctx: SyncEngineContext, localId: string): Promise<SyncResult> {
  const local = ctx.getLocal(localId);
  if (local === null || local.id !== localId) finish('unavailable', SYNC_MESSAGES.localGone);
  let entry = ctx.journal.entryOf(localId);
  if (entry !== undefined && entry.subjectId !== ctx.subjectId) finish('owner_mismatch', SYNC_MESSAGES.otherAccount);
  entry ??= await linkNew(ctx, localId, localView(local));
  if (entry.pending !== null) entry = await settle(ctx, entry);
  if (ctx.runs.disposed) finish('unavailable');

  const remoteId = entry.remoteId as string;
  const account = await ctx.client.get(remoteId);
  const current = ctx.getLocal(localId);
  if (current === null) finish('unavailable', SYNC_MESSAGES.localGone);
  const L = localView(current);
  const A = accountView(account);
  const B = entry.base as SharedView;
  const merge = mergeViews(L, A, B);
  if (merge.merged === null) finish('conflict', undefined, { fields: Object.freeze([...merge.conflicts]) });
  const M = merge.merged;

  if (!sameView(M, L)) {
    const applied = await ctx.applyLocal(localId, L, M);
    const after = ctx.getLocal(localId);
    if (applied !== true || after === null || !sameView(localView(after), M)) finish('conflict', SYNC_MESSAGES.localChanged);
  }
  if (sameView(M, A)) {
    await ctx.journal.persist(ctx.journal.withEntry({ ...entry, etag: account.etag, base: M }));
  } else {
    await sendUpdate(ctx, entry, account, M);
  }
  return exchangeDocuments(ctx, remoteId, localId);
}

export function synchronize(ctx: SyncEngineContext, localId: string): Promise<SyncResult> {
  return ctx.runs.exclusive(
    () => result('unavailable', SYNC_MESSAGES.busy),
    async () => {
      let localOnly: LocalOnlyField[] = [];
      try {
        const local = ctx.getLocal(localId);
        if (local !== null) localOnly = localOnlyPreparation(local);
        return withLocalOnly(await synchronizeDossier(ctx, localId), localOnly);
      } catch (error) {
        if (error instanceof Finished) return withLocalOnly(error.result, localOnly);
        const reason = error instanceof AccountDossiersError || error instanceof SyncJournalError ? error.message : SYNC_MESSAGES.notConfirmed;
        return withLocalOnly(result('unavailable', reason), localOnly);
      }
    },
  );
}
