// The changes the engine sends to the account. Each is recorded in the
// journal with its idempotency key before it is sent; an answer that is lost
// leaves it there, and the next synchronisation (within the replay window)
// sends the very same change again, so the account never gets a dossier
// twice. A change the service refused had no effect and is dropped.
import { AccountDossiersError } from '../account/account-dossiers-error';
import { checkDossierFields, type AccountDossierFields, type AccountDossierRecord } from '../account/dossier-fields';
import { isUuidV4 } from '../lib/uuid';
import { accountView, createFields, updateFields, type SharedView } from './shared-fields';
import { newKey, wallNow, type SyncEngineContext } from './sync-engine-context';
import type { JournalEntry, PendingOperation } from './sync-journal';
import { finish, SYNC_MESSAGES } from './sync-results';

/** What the recording and sending of changes use of the engine. */
type PendingContext = Pick<SyncEngineContext, 'client' | 'subjectId' | 'journal' | 'now' | 'newId'>;

/** A pending change older than this (or recorded in the future) is not sent again. */
export const REPLAY_WINDOW_MS = 82_800_000;

/**
 * The fields as the account takes them. Checked before they are recorded,
 * so a dossier beyond the account's limits (a title over 160 characters,
 * say) is refused with the engine's own reason and never stays pending.
 */
function checkedFields(fields: AccountDossierFields): AccountDossierFields {
  const checked = checkDossierFields(fields);
  if (checked === null) throw new Error(SYNC_MESSAGES.notConfirmed);
  return checked;
}

/**
 * The idempotency key of a dossier's creation, drawn from the account, the
 * local dossier and the fields sent rather than at random: the same creation
 * sent again gets the same key even when the journal's record of the first
 * sending was lost. The journal lives in the page's local storage, which the
 * web view writes to disk a moment after the page wrote it; a program killed
 * in between loses the record, and a new key would give the account a second
 * dossier. A creation the service refused is not sent again under its key:
 * the next one counts the refusals, which the journal keeps in the same write
 * that drops the refused creation, so no restart and no new engine sends it
 * again as it was. The digest is shaped as a version-4 UUID, the form keys
 * take.
 */
async function creationKey(ctx: PendingContext, localId: string, fields: AccountDossierFields): Promise<string> {
  const refusals = ctx.journal.refusals(localId);
  const text = JSON.stringify(['zorvik.sync.create.v1', ctx.subjectId, localId, fields, refusals]);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  digest[6] = (digest[6]! & 0x0f) | 0x40;
  digest[8] = (digest[8]! & 0x3f) | 0x80;
  const hex = Array.from(digest.subarray(0, 16), (byte) => byte.toString(16).padStart(2, '0')).join('');
  const key = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
  if (!isUuidV4(key)) throw new Error();
  return key;
}

/** Records a new link of the local dossier, its creation on the account pending. */
export async function linkNew(ctx: PendingContext, localId: string, view: SharedView): Promise<JournalEntry> {
  if (!(await ctx.journal.makeRoom())) finish('unavailable', SYNC_MESSAGES.journalFull);
  const fields = checkedFields(createFields(view));
  const entry: JournalEntry = {
    localId,
    subjectId: ctx.subjectId,
    remoteId: null,
    etag: null,
    base: null,
    pending: { kind: 'create', key: await creationKey(ctx, localId, fields), at: wallNow(ctx), fields, etag: null },
  };
  await ctx.journal.persist(ctx.journal.withNew(entry));
  return entry;
}

/**
 * Sends the entry's pending change again under its key. Answers the entry
 * as it now stands once the change is accepted; ends with a result otherwise.
 */
export async function settle(ctx: PendingContext, entry: JournalEntry): Promise<JournalEntry> {
  const { client } = ctx;
  const pending = entry.pending as PendingOperation;
  const at = ctx.now();
  if (!Number.isSafeInteger(at) || at < pending.at || at - pending.at >= REPLAY_WINDOW_MS) finish('uncertain', SYNC_MESSAGES.replayExpired);

  let record: AccountDossierRecord;
  try {
    const handle =
      pending.kind === 'create'
        ? client.prepareCreate(pending.fields, pending.key)
        : client.prepareUpdate(entry.remoteId as string, pending.fields, pending.etag as string, pending.key);
    record = (await client.submit(handle)) as AccountDossierRecord;
  } catch (error) {
    if (!(error instanceof AccountDossiersError) || error.serverEffect !== 'rejected') finish('uncertain', SYNC_MESSAGES.uncertain);
    // Refused: the change had no effect and is dropped (with the entry, when it was never linked).
    if (pending.kind === 'create') ctx.journal.countRefusal(entry.localId);
    try {
      await ctx.journal.persist(entry.remoteId === null ? ctx.journal.without(entry.localId) : ctx.journal.withEntry({ ...entry, pending: null }));
    } catch {
      finish('uncertain', SYNC_MESSAGES.answerNotRecorded);
    }
    if (error.code === 'precondition_failed') finish('conflict', SYNC_MESSAGES.accountChanged);
    finish('unavailable', error.message);
  }
  try {
    const settled: JournalEntry = { ...entry, remoteId: record.dossier.id, etag: record.etag, base: accountView(record), pending: null };
    await ctx.journal.persist(ctx.journal.withEntry(settled));
    return settled;
  } catch {
    finish('uncertain', SYNC_MESSAGES.uncertain);
  }
}

/** Records the update of the account dossier to `merged`, based on its version `account`, and sends it. */
export async function sendUpdate(ctx: PendingContext, entry: JournalEntry, account: AccountDossierRecord, merged: SharedView): Promise<void> {
  const fields = checkedFields(updateFields(account, merged));
  const updating: JournalEntry = {
    ...entry,
    etag: account.etag,
    pending: { kind: 'update', key: newKey(ctx), at: wallNow(ctx), fields, etag: account.etag },
  };
  await ctx.journal.persist(ctx.journal.withEntry(updating));
  await settle(ctx, updating);
}
