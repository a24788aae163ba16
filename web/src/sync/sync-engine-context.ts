// The engine's settings, checked once, and the one state object its parts
// share: the journal's entries as last written, the creations the service
// refused, and whether an operation runs or the engine was disposed. Every
// part reads and changes the state through this object only.
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { SyncJournalStorage } from './journal-storage';
import type { DossierSyncEngineOptions, SyncDocuments, SyncDossiersClient, SyncFilesClient, SyncLocalSide } from './sync-engine-types';
import { checkJournal, type JournalEntry } from './sync-journal';
import { SYNC_MESSAGES } from './sync-results';

/** What the engine was made with, defaults filled in. */
export interface SyncEngineSettings {
  readonly client: SyncDossiersClient;
  /** The account the client acts for; every link made is recorded under it. */
  readonly subjectId: string;
  readonly getLocal: SyncLocalSide['getLocal'];
  readonly applyLocal: SyncLocalSide['applyLocal'];
  readonly createLocal: NonNullable<SyncLocalSide['createLocal']> | null;
  readonly ensureDocuments: NonNullable<SyncLocalSide['ensureDocuments']> | null;
  readonly files: SyncFilesClient | null;
  readonly documents: SyncDocuments | null;
  readonly journal: SyncJournalStorage;
  readonly now: () => number;
  readonly newId: IdSource;
  /** Aborted on dispose: a document being added stops. */
  readonly stopping: AbortController;
}

export interface SyncEngineState {
  /** The journal's entries as its last verified write left them. */
  entries: readonly JournalEntry[];
  /** Local id → how many creations of it the service refused, kept with the journal. */
  readonly refusedCreations: Map<string, number>;
  /** A synchronisation or a pull runs. */
  busy: boolean;
  disposed: boolean;
}

export interface SyncEngineContext extends SyncEngineSettings {
  readonly state: SyncEngineState;
}

/** The settings of `options` (refused with the engine's reason when unusable) and a fresh state. */
export function createSyncEngineContext(options: DossierSyncEngineOptions): SyncEngineContext {
  const { client, getLocal, applyLocal } = options;
  const subjectId = client?.subjectId;
  if (!isUuidV4(subjectId) || typeof getLocal !== 'function' || typeof applyLocal !== 'function') throw new Error(SYNC_MESSAGES.unavailable);
  const journal = options.journal ?? null;
  if (journal === null) throw new Error(SYNC_MESSAGES.needsProtectedStorage);
  const checked = checkJournal(journal.initial ?? null);
  if (checked === null) throw new Error(SYNC_MESSAGES.unavailable);
  return {
    client,
    subjectId: subjectId as string,
    getLocal,
    applyLocal,
    createLocal: options.createLocal ?? null,
    ensureDocuments: options.ensureDocuments ?? null,
    files: options.files ?? null,
    documents: options.documents ?? null,
    journal,
    now: options.now ?? (() => Date.now()),
    newId: options.newId ?? newUuidV4,
    stopping: new AbortController(),
    state: {
      entries: checked.entries,
      refusedCreations: new Map((checked.refusals ?? []).map(({ localId, count }) => [localId, count])),
      busy: false,
      disposed: false,
    },
  };
}

/** The wall clock's reading; a reading that is no time at all fails the step. */
export function wallNow(ctx: SyncEngineContext): number {
  const at = ctx.now();
  if (!Number.isSafeInteger(at) || at < 0) throw new Error();
  return at;
}

/** A fresh identifier (an idempotency key, a local id); one of the wrong form fails the step. */
export function newKey(ctx: SyncEngineContext): string {
  const key = ctx.newId();
  if (!isUuidV4(key)) throw new Error();
  return key;
}
