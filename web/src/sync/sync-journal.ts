// The synchronisation journal: which local dossier is tied to which account
// dossier, the shared fields both sides last agreed on, and the change sent
// (or about to be sent) with its idempotency key, so that a change whose
// answer was lost is sent again under the same key after a restart; and how
// many creations of a local dossier the service refused, which the key of its
// next creation depends on, so that no restart sends a creation again under a
// key the service already refused.
import { isVersionTag } from '../service/service-tokens';
import { checkDossierFields, type AccountDossierFields } from '../account/dossier-fields';
import { exactRecord, isPlainObject } from '../lib/records';
import { isUuidV4 } from '../lib/uuid';
import { isLocalCategoryValue, SHARED_FIELDS, type SharedView } from './shared-fields';

export const JOURNAL_MAX_ENTRIES = 200;
const LOCAL_ID_MAX = 100_000;

export interface PendingOperation {
  readonly kind: 'create' | 'update';
  /** The idempotency key every submission of this change carries. */
  readonly key: string;
  /** Wall-clock ms when the change was recorded. */
  readonly at: number;
  readonly fields: AccountDossierFields;
  /** The version tag an update is based on; null for a create. */
  readonly etag: string | null;
}

export interface JournalEntry {
  readonly localId: string;
  readonly subjectId: string;
  readonly remoteId: string | null;
  readonly etag: string | null;
  readonly base: SharedView | null;
  readonly pending: PendingOperation | null;
}

/** How many creations of a local dossier the service refused. */
export interface CreationRefusals {
  readonly localId: string;
  readonly count: number;
}

export interface SyncJournal {
  readonly version: 1;
  readonly entries: readonly JournalEntry[];
  /** Absent when the service refused no creation: a journal as earlier versions wrote it. */
  readonly refusals?: readonly CreationRefusals[];
}

export const EMPTY_JOURNAL: SyncJournal = Object.freeze({ version: 1, entries: Object.freeze([]) });

const BASE_KEYS_OLD = ['notes', 'question', 'title'] as const;

function checkBase(value: unknown): SharedView | null {
  if (!isPlainObject(value)) return null;
  const full = exactRecord(value, SHARED_FIELDS);
  const old = full === null ? exactRecord(value, BASE_KEYS_OLD) : null;
  const base = full ?? old;
  if (base === null) return null;
  // An older base kept three fields; the others read as empty.
  const read = (field: string) => (Object.hasOwn(base, field) ? base[field] : '');
  const view = Object.fromEntries(SHARED_FIELDS.map((field) => [field, read(field)]));
  if (!SHARED_FIELDS.every((field) => typeof view[field] === 'string') || !isLocalCategoryValue(view.category)) return null;
  return Object.freeze(view) as unknown as SharedView;
}

function checkPending(value: unknown): PendingOperation | null {
  const pending = exactRecord(value, ['kind', 'key', 'at', 'fields', 'etag']);
  if (pending === null) return null;
  const { kind, key, at, etag } = pending;
  const fields = checkDossierFields(pending.fields);
  if ((kind !== 'create' && kind !== 'update') || !isUuidV4(key) || fields === null) return null;
  if (typeof at !== 'number' || !Number.isSafeInteger(at) || at < 0) return null;
  if (!(etag === null || isVersionTag(etag))) return null;
  return Object.freeze({ kind, key, at, fields, etag });
}

function isLocalId(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0 && value.length <= LOCAL_ID_MAX;
}

function checkEntry(value: unknown): JournalEntry | null {
  const entry = exactRecord(value, ['localId', 'subjectId', 'remoteId', 'etag', 'base', 'pending']);
  if (entry === null) return null;
  const { localId, subjectId, remoteId, etag } = entry;
  if (!isLocalId(localId) || !isUuidV4(subjectId)) return null;
  if (!(remoteId === null || isUuidV4(remoteId)) || !(etag === null || isVersionTag(etag))) return null;
  const base = entry.base === null ? null : checkBase(entry.base);
  const pending = entry.pending === null ? null : checkPending(entry.pending);
  if ((entry.base !== null && base === null) || (entry.pending !== null && pending === null)) return null;
  // The link is whole or absent; an entry without a link exists only for its create.
  const linked = remoteId !== null;
  if (linked !== (etag !== null) || linked !== (base !== null)) return null;
  if (!linked && pending?.kind !== 'create') return null;
  if (pending?.kind === 'create' && (linked || pending.etag !== null)) return null;
  if (pending?.kind === 'update' && (!linked || pending.etag !== etag)) return null;
  return Object.freeze({ localId, subjectId, remoteId, etag, base, pending });
}

function checkRefusals(value: unknown): CreationRefusals[] | null {
  if (!Array.isArray(value) || value.length === 0 || value.length > JOURNAL_MAX_ENTRIES) return null;
  const refusals: CreationRefusals[] = [];
  for (const item of value as unknown[]) {
    const refusal = exactRecord(item, ['localId', 'count']);
    if (refusal === null) return null;
    const { localId, count } = refusal;
    if (!isLocalId(localId) || typeof count !== 'number' || !Number.isSafeInteger(count) || count < 1) return null;
    refusals.push(Object.freeze({ localId, count }));
  }
  return new Set(refusals.map((refusal) => refusal.localId)).size === refusals.length ? refusals : null;
}

/** The journal as read back from storage, checked in full; null when any rule fails. An absent journal is empty. */
export function checkJournal(value: unknown): SyncJournal | null {
  if (value === null) return EMPTY_JOURNAL;
  const journal = exactRecord(value, ['version', 'entries']) ?? exactRecord(value, ['version', 'entries', 'refusals']);
  if (journal === null || journal.version !== 1 || !Array.isArray(journal.entries) || journal.entries.length > JOURNAL_MAX_ENTRIES) return null;
  const entries: JournalEntry[] = [];
  for (const item of journal.entries as unknown[]) {
    const entry = checkEntry(item);
    if (entry === null) return null;
    entries.push(entry);
  }
  if (new Set(entries.map((entry) => entry.localId)).size !== entries.length) return null;
  if (!Object.hasOwn(journal, 'refusals')) return Object.freeze({ version: 1, entries: Object.freeze(entries) });
  const refusals = checkRefusals(journal.refusals);
  if (refusals === null) return null;
  return Object.freeze({ version: 1, entries: Object.freeze(entries), refusals: Object.freeze(refusals) });
}
