// Bringing in the account dossiers: each one with no local twin becomes a
// local dossier (a link whose local dossier was deleted brings it back under
// its id), and the documents of every linked dossier are exchanged. One
// failure is counted and the next dossier goes on.
import type { AccountDossierRecord } from '../account/dossier-fields';
import { accountView } from './shared-fields';
import { newKey, type SyncEngineContext } from './sync-engine-context';
import type { PullResult } from './sync-engine-types';
import { exchangeDocuments } from './sync-documents';

export function pullNew(ctx: SyncEngineContext): Promise<PullResult> {
  const { journal, files, documents, ensureDocuments, createLocal } = ctx;
  const counts = { imported: 0, existing: 0, failed: 0 };
  let filesUnavailable = false;
  const answer = (status: PullResult['status']): PullResult =>
    Object.freeze({ status, ...counts, ...(filesUnavailable ? { filesUnavailable: true as const } : {}) });
  if (createLocal === null) return Promise.resolve(answer('unavailable'));
  return ctx.runs.exclusive(
    () => answer('unavailable'),
    async () => {
      let records: readonly AccountDossierRecord[];
      try {
        records = await ctx.client.list();
      } catch {
        return answer('unavailable');
      }
      const exchange = async (remoteId: string, localId: string) => {
        const outcome = await exchangeDocuments(ctx, remoteId, localId);
        if (outcome.status !== 'partial') return;
        if (files === null || documents === null) filesUnavailable = true;
        else counts.failed += Math.max(1, outcome.files?.failed ?? 0);
      };
      const documentsReady = async (localId: string) =>
        files === null || documents === null || ensureDocuments === null || (await ensureDocuments(localId)) === true;

      for (const record of records) {
        if (ctx.runs.disposed) return answer('partial');
        const remoteId = record.dossier.id;
        const linked = journal.linkOf(remoteId);
        try {
          if (linked !== undefined && ctx.getLocal(linked.localId) !== null) {
            counts.existing += 1;
            if (!(await documentsReady(linked.localId))) {
              counts.failed += 1;
              continue;
            }
            await exchange(remoteId, linked.localId);
            continue;
          }
          const view = accountView(record);
          let entry = linked;
          if (entry === undefined) {
            if (journal.isFull()) throw new Error();
            entry = { localId: newKey(ctx), subjectId: ctx.subjectId, remoteId, etag: record.etag, base: view, pending: null };
            await journal.persist(journal.withNew(entry));
          }
          // A link whose local dossier was deleted keeps its id: the dossier comes back under it.
          if ((await createLocal(entry.localId, view)) !== true || ctx.getLocal(entry.localId) === null) throw new Error();
          counts.imported += 1;
          if (!(await documentsReady(entry.localId))) throw new Error();
          await exchange(remoteId, entry.localId);
        } catch {
          counts.failed += 1;
        }
      }
      return answer(counts.failed === 0 && !filesUnavailable ? 'completed' : 'partial');
    },
  );
}
