// Keeps a local dossier and its account dossier in step, on the user's
// request, one dossier at a time, and brings in the account dossiers that
// have no local twin yet.
//
// The six shared fields are merged three ways against the last agreed view:
// a change made on one side only travels to the other; a field changed on
// both sides to different values is a conflict, and nothing is overwritten.
// A change sent to the account is first recorded in the journal with its
// idempotency key; an answer that is lost leaves it there, and the next
// synchronisation (within the replay window) sends the very same change
// again, so the account never gets a dossier twice. The eligible documents
// (PDF and text, at most 10 MiB) are then exchanged both ways.
//
//   const engine = createDossierSyncEngine({ client, files, documents, journal, ...localSide });
//   const result = await engine.synchronize(localId);   // never rejects
//   syncMessage(result, ...)                              // what the screens show
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import { AccountDossiersError } from '../account/account-dossiers-error';
import type { AccountDocumentRecord } from '../account/account-document';
import type { AccountFilesClient } from '../account/account-files-client';
import { checkDossierFields, type AccountDossierFields, type AccountDossierRecord } from '../account/dossier-fields';
import type { AddedDocument, DocumentFile } from '../documents/store';
import type { LocalDocument } from '../documents/records/document';
import { isEligibleForAccount } from '../documents/records/limits';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { LocalDossier } from '../workspace/workspace-record';
import { SyncJournalError, type SyncJournalStorage } from './journal-storage';
import {
  accountView,
  createFields,
  localOnlyPreparation,
  localView,
  LOCAL_ONLY_NAMES,
  mergeViews,
  sameView,
  updateFields,
  type LocalOnlyField,
  type SharedField,
  type SharedView,
} from './shared-fields';
import { checkJournal, JOURNAL_MAX_ENTRIES, type JournalEntry, type PendingOperation } from './sync-journal';

/** A pending change older than this (or recorded in the future) is not sent again. */
export const REPLAY_WINDOW_MS = 82_800_000;

export const SYNC_MESSAGES = Object.freeze({
  unavailable: 'La synchronisation est indisponible.',
  needsProtectedStorage: 'La synchronisation exige un stockage protégé sur cet appareil.',
  busy: 'Une synchronisation est déjà en cours.',
  localGone: 'Le dossier local n’est plus disponible.',
  otherAccount: 'Ce dossier est associé à un autre compte.',
  journalFull: 'La capacité du suivi de synchronisation est atteinte.',
  replayExpired: 'La réponse précédente doit être rapprochée du compte avant une nouvelle tentative.',
  answerNotRecorded: 'Le suivi de la réponse ne peut pas être enregistré.',
  accountChanged: 'Le dossier du compte a changé pendant la synchronisation.',
  uncertain: 'La réponse du compte est incertaine ; la même opération sera reprise sans doublon.',
  localChanged: 'Le dossier local a changé pendant la synchronisation.',
  notConfirmed: 'Le dossier dépasse les limites du compte ou sa synchronisation n’a pas pu être confirmée.',
  filesInaccessible: 'Les pièces du compte ne sont pas accessibles pour cette session.',
  filesNotListed: 'La liste des pièces du compte n’a pas pu être lue.',
  interrupted: 'Synchronisation interrompue.',
  filesFailed: 'Certaines pièces n’ont pas pu être synchronisées ; elles restent disponibles dans leur emplacement actuel.',
  filesLocalOnly: 'Certaines pièces restent sur cet appareil.',
});

export type SyncStatus = 'synchronized' | 'partial' | 'conflict' | 'uncertain' | 'unavailable' | 'owner_mismatch';

export interface FileCounts {
  readonly uploaded: number;
  readonly downloaded: number;
  readonly localOnly: number;
  readonly failed: number;
}

export interface SyncResult {
  readonly status: SyncStatus;
  readonly reason?: string;
  /** The shared fields changed differently on both sides. */
  readonly fields?: readonly SharedField[];
  readonly files?: FileCounts;
  /** The preparation's fields that stay on the device. */
  readonly localOnlyPreparation?: readonly LocalOnlyField[];
}

export interface PullResult {
  readonly status: 'completed' | 'partial' | 'unavailable';
  readonly imported: number;
  readonly existing: number;
  readonly failed: number;
  /** Set when documents were left aside for lack of a files client or a document store. */
  readonly filesUnavailable?: true;
}

/** The local documents as the synchronisation uses them. */
export interface SyncDocuments {
  list(dossierId: string): readonly LocalDocument[];
  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument>;
}

type Answer<T> = T | Promise<T>;

/** The local side, which the screens supply over the workspace. */
export interface SyncLocalSide {
  getLocal(localId: string): LocalDossier | null;
  /** Applies the merged view when the dossier still shows the expected one. */
  applyLocal(localId: string, expected: SharedView, merged: SharedView): Answer<boolean>;
  /** Makes a local dossier from an account view under the given id. */
  createLocal?: ((localId: string, view: SharedView) => Answer<boolean>) | undefined;
  /** Readies the documents of the dossiers, this one included. */
  ensureDocuments?: ((localId: string) => Answer<boolean>) | undefined;
}

export type SyncDossiersClient = Pick<AccountDossiersClient, 'subjectId' | 'list' | 'get' | 'prepareCreate' | 'prepareUpdate' | 'submit'>;
export type SyncFilesClient = Pick<AccountFilesClient, 'list' | 'fetch' | 'upload'>;

export interface DossierSyncEngineOptions extends SyncLocalSide {
  client: SyncDossiersClient;
  files?: SyncFilesClient | null | undefined;
  documents?: SyncDocuments | null | undefined;
  journal?: SyncJournalStorage | null | undefined;
  /** The wall clock, ms since 1970. */
  now?: () => number;
  newId?: IdSource;
}

export interface DossierSyncEngine {
  synchronize(localId: string): Promise<SyncResult>;
  pullNew(): Promise<PullResult>;
  dispose(): void;
}

const NO_FILES: FileCounts = Object.freeze({ uploaded: 0, downloaded: 0, localOnly: 0, failed: 0 });

/** Ends the current step with a result. */
class Finished extends Error {
  constructor(readonly result: SyncResult) {
    super();
  }
}

function result(status: SyncStatus, reason?: string, extra: Partial<SyncResult> = {}): SyncResult {
  return Object.freeze({ status, ...(reason !== undefined ? { reason } : {}), ...extra });
}

function finish(status: SyncStatus, reason?: string, extra: Partial<SyncResult> = {}): never {
  throw new Finished(result(status, reason, extra));
}

export function createDossierSyncEngine(options: DossierSyncEngineOptions): DossierSyncEngine {
  const { client, getLocal, applyLocal } = options;
  const subjectId = client?.subjectId;
  if (!isUuidV4(subjectId) || typeof getLocal !== 'function' || typeof applyLocal !== 'function') throw new Error(SYNC_MESSAGES.unavailable);
  const journal = options.journal ?? null;
  if (journal === null) throw new Error(SYNC_MESSAGES.needsProtectedStorage);
  const checked = checkJournal(journal.initial ?? null);
  if (checked === null) throw new Error(SYNC_MESSAGES.unavailable);

  const createLocal = options.createLocal ?? null;
  const ensureDocuments = options.ensureDocuments ?? null;
  const files = options.files ?? null;
  const documents = options.documents ?? null;
  const now = options.now ?? (() => Date.now());
  const newId = options.newId ?? newUuidV4;
  const stopping = new AbortController();
  let entries: readonly JournalEntry[] = checked.entries;
  /** Local id → how many creations of it the service refused, while this engine lives. */
  const refusedCreations = new Map<string, number>();
  let busy = false;
  let disposed = false;

  // Journal ------------------------------------------------------------------------

  /** Writes the journal with `next` entries; only a verified write makes them current. */
  async function persist(next: readonly JournalEntry[]): Promise<void> {
    await journal!.replace({ version: 1, entries: next });
    entries = Object.freeze([...next]);
  }

  const entryOf = (localId: string) => entries.find((entry) => entry.localId === localId);
  const withEntry = (entry: JournalEntry) => entries.map((known) => (known.localId === entry.localId ? entry : known));
  const without = (localId: string) => entries.filter((known) => known.localId !== localId);

  function wallNow(): number {
    const at = now();
    if (!Number.isSafeInteger(at) || at < 0) throw new Error();
    return at;
  }

  function newKey(): string {
    const key = newId();
    if (!isUuidV4(key)) throw new Error();
    return key;
  }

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
   * dossier. A creation the service refused is not sent again as it was: the
   * next one counts the refusals this engine saw (after a restart, one answer
   * of the service replays the refusal first). The digest is shaped as a
   * version-4 UUID, the form keys take.
   */
  async function creationKey(localId: string, fields: AccountDossierFields): Promise<string> {
    const text = JSON.stringify(['zorvik.sync.create.v1', subjectId, localId, fields, refusedCreations.get(localId) ?? 0]);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
    digest[6] = (digest[6]! & 0x0f) | 0x40;
    digest[8] = (digest[8]! & 0x3f) | 0x80;
    const hex = Array.from(digest.subarray(0, 16), (byte) => byte.toString(16).padStart(2, '0')).join('');
    const key = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
    if (!isUuidV4(key)) throw new Error();
    return key;
  }

  // Pending changes ---------------------------------------------------------------

  /**
   * Sends the entry's pending change again under its key. Answers the entry
   * as it now stands once the change is accepted; ends with a result otherwise.
   */
  async function settle(entry: JournalEntry): Promise<JournalEntry> {
    const pending = entry.pending as PendingOperation;
    const at = now();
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
      if (pending.kind === 'create') refusedCreations.set(entry.localId, (refusedCreations.get(entry.localId) ?? 0) + 1);
      try {
        await persist(entry.remoteId === null ? without(entry.localId) : withEntry({ ...entry, pending: null }));
      } catch {
        finish('uncertain', SYNC_MESSAGES.answerNotRecorded);
      }
      if (error.code === 'precondition_failed') finish('conflict', SYNC_MESSAGES.accountChanged);
      finish('unavailable', error.message);
    }
    try {
      const settled: JournalEntry = { ...entry, remoteId: record.dossier.id, etag: record.etag, base: accountView(record), pending: null };
      await persist(withEntry(settled));
      return settled;
    } catch {
      finish('uncertain', SYNC_MESSAGES.uncertain);
    }
  }

  // Documents -----------------------------------------------------------------------

  async function exchangeDocuments(remoteId: string, localId: string): Promise<SyncResult> {
    if (files === null || documents === null) return result('partial', SYNC_MESSAGES.filesInaccessible);
    const counts = { uploaded: 0, downloaded: 0, localOnly: 0, failed: 0 };
    const stopped = () => disposed || getLocal(localId) === null;
    const interrupted = () => result('partial', SYNC_MESSAGES.interrupted, { files: Object.freeze({ ...counts }) });

    let listed: readonly AccountDocumentRecord[];
    try {
      listed = await files.list(remoteId);
    } catch {
      return result('partial', SYNC_MESSAGES.filesNotListed, { files: Object.freeze({ ...NO_FILES, failed: 1 }) });
    }
    const onAccount = new Set(listed.map((record) => record.sha256));
    const uploaded: AccountDocumentRecord[] = [];
    for (const document of documents.list(localId)) {
      if (stopped()) return interrupted();
      if (!isEligibleForAccount(document)) {
        counts.localOnly += 1;
        continue;
      }
      if (onAccount.has(document.sha256)) continue;
      try {
        const sent = await files.upload(remoteId, document);
        onAccount.add(sent.file.sha256);
        uploaded.push(sent.file);
        if (!sent.duplicate) counts.uploaded += 1;
      } catch {
        counts.failed += 1;
      }
    }

    const onDevice = new Set(documents.list(localId).map((document) => document.sha256));
    for (const record of [...listed, ...uploaded]) {
      if (onDevice.has(record.sha256)) continue;
      if (stopped()) return interrupted();
      try {
        const file = await files.fetch(remoteId, record);
        if (stopped()) return interrupted();
        const added = await documents.add(localId, file, stopping.signal);
        onDevice.add(added.document.sha256);
        if (!added.duplicate) counts.downloaded += 1;
      } catch {
        if (stopped()) return interrupted();
        counts.failed += 1;
      }
    }
    const filesCounts = Object.freeze({ ...counts });
    if (counts.failed > 0) return result('partial', SYNC_MESSAGES.filesFailed, { files: filesCounts });
    if (counts.localOnly > 0) return result('partial', SYNC_MESSAGES.filesLocalOnly, { files: filesCounts });
    return result('synchronized', undefined, { files: filesCounts });
  }

  // Synchronising one dossier -----------------------------------------------------

  async function linkNew(localId: string, view: SharedView): Promise<JournalEntry> {
    if (entries.length >= JOURNAL_MAX_ENTRIES) {
      // Links of this account whose local dossier was deleted, with nothing in flight, make room.
      const kept = entries.filter((entry) => entry.subjectId !== subjectId || entry.pending !== null || getLocal(entry.localId) !== null);
      if (kept.length < entries.length) await persist(kept);
      if (entries.length >= JOURNAL_MAX_ENTRIES) finish('unavailable', SYNC_MESSAGES.journalFull);
    }
    const fields = checkedFields(createFields(view));
    const entry: JournalEntry = {
      localId,
      subjectId: subjectId as string,
      remoteId: null,
      etag: null,
      base: null,
      pending: { kind: 'create', key: await creationKey(localId, fields), at: wallNow(), fields, etag: null },
    };
    await persist([...entries, entry]);
    return entry;
  }

  async function synchronizeDossier(localId: string): Promise<SyncResult> {
    const local = getLocal(localId);
    if (local === null || local.id !== localId) finish('unavailable', SYNC_MESSAGES.localGone);
    let entry = entryOf(localId);
    if (entry !== undefined && entry.subjectId !== subjectId) finish('owner_mismatch', SYNC_MESSAGES.otherAccount);
    entry ??= await linkNew(localId, localView(local));
    if (entry.pending !== null) entry = await settle(entry);
    if (disposed) finish('unavailable');

    const remoteId = entry.remoteId as string;
    const account = await client.get(remoteId);
    const current = getLocal(localId);
    if (current === null) finish('unavailable', SYNC_MESSAGES.localGone);
    const L = localView(current);
    const A = accountView(account);
    const B = entry.base as SharedView;
    const merge = mergeViews(L, A, B);
    if (merge.merged === null) finish('conflict', undefined, { fields: Object.freeze([...merge.conflicts]) });
    const M = merge.merged;

    if (!sameView(M, L)) {
      const applied = await applyLocal(localId, L, M);
      const after = getLocal(localId);
      if (applied !== true || after === null || !sameView(localView(after), M)) finish('conflict', SYNC_MESSAGES.localChanged);
    }
    if (sameView(M, A)) {
      await persist(withEntry({ ...entry, etag: account.etag, base: M }));
    } else {
      const fields = checkedFields(updateFields(account, M));
      const updating: JournalEntry = {
        ...entry,
        etag: account.etag,
        pending: { kind: 'update', key: newKey(), at: wallNow(), fields, etag: account.etag },
      };
      await persist(withEntry(updating));
      await settle(updating);
    }
    return exchangeDocuments(remoteId, localId);
  }

  /** Adds what the preparation keeps on the device to any result. */
  function withLocalOnly(outcome: SyncResult, fields: readonly LocalOnlyField[]): SyncResult {
    if (fields.length === 0) return outcome;
    const sentence = `Les champs ${fields.map((field) => `« ${LOCAL_ONLY_NAMES[field]} »`).join(', ')} de la préparation restent locaux.`;
    return Object.freeze({
      ...outcome,
      status: outcome.status === 'synchronized' ? 'partial' : outcome.status,
      reason: outcome.reason !== undefined ? `${outcome.reason} ${sentence}` : sentence,
      localOnlyPreparation: Object.freeze([...fields]),
    });
  }

  async function synchronize(localId: string): Promise<SyncResult> {
    if (disposed || busy) return result('unavailable', SYNC_MESSAGES.busy);
    busy = true;
    let localOnly: LocalOnlyField[] = [];
    try {
      const local = getLocal(localId);
      if (local !== null) localOnly = localOnlyPreparation(local);
      return withLocalOnly(await synchronizeDossier(localId), localOnly);
    } catch (error) {
      if (error instanceof Finished) return withLocalOnly(error.result, localOnly);
      const reason = error instanceof AccountDossiersError || error instanceof SyncJournalError ? error.message : SYNC_MESSAGES.notConfirmed;
      return withLocalOnly(result('unavailable', reason), localOnly);
    } finally {
      busy = false;
    }
  }

  // Bringing in account dossiers -------------------------------------------------------

  async function pullNew(): Promise<PullResult> {
    const counts = { imported: 0, existing: 0, failed: 0 };
    let filesUnavailable = false;
    const answer = (status: PullResult['status']): PullResult =>
      Object.freeze({ status, ...counts, ...(filesUnavailable ? { filesUnavailable: true as const } : {}) });
    if (disposed || busy || createLocal === null) return answer('unavailable');
    busy = true;
    try {
      let records: readonly AccountDossierRecord[];
      try {
        records = await client.list();
      } catch {
        return answer('unavailable');
      }
      const exchange = async (remoteId: string, localId: string) => {
        const outcome = await exchangeDocuments(remoteId, localId);
        if (outcome.status !== 'partial') return;
        if (files === null || documents === null) filesUnavailable = true;
        else counts.failed += Math.max(1, outcome.files?.failed ?? 0);
      };
      const documentsReady = async (localId: string) =>
        files === null || documents === null || ensureDocuments === null || (await ensureDocuments(localId)) === true;

      for (const record of records) {
        if (disposed) return answer('partial');
        const remoteId = record.dossier.id;
        const linked = entries.find((entry) => entry.subjectId === subjectId && entry.remoteId === remoteId);
        try {
          if (linked !== undefined && getLocal(linked.localId) !== null) {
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
            if (entries.length >= JOURNAL_MAX_ENTRIES) throw new Error();
            entry = { localId: newKey(), subjectId: subjectId as string, remoteId, etag: record.etag, base: view, pending: null };
            await persist([...entries, entry]);
          }
          // A link whose local dossier was deleted keeps its id: the dossier comes back under it.
          if ((await createLocal(entry.localId, view)) !== true || getLocal(entry.localId) === null) throw new Error();
          counts.imported += 1;
          if (!(await documentsReady(entry.localId))) throw new Error();
          await exchange(remoteId, entry.localId);
        } catch {
          counts.failed += 1;
        }
      }
      return answer(counts.failed === 0 && !filesUnavailable ? 'completed' : 'partial');
    } finally {
      busy = false;
    }
  }

  return Object.freeze({
    synchronize,
    pullNew,
    dispose(): void {
      if (disposed) return;
      disposed = true;
      stopping.abort();
    },
  });
}
