// The engine's settings, checked once, and the owners of its mutable state:
// the journal as the engine holds it (sync-engine-journal.ts) and the
// engine's runs, which let one operation through at a time and know whether
// the engine was disposed. The parts read and change that state only through
// these owners, and each part takes the narrowest view of the context it
// needs.
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { DossierSyncEngineOptions, SyncDocuments, SyncDossiersClient, SyncFilesClient, SyncLocalSide } from './sync-engine-types';
import { EngineJournal } from './sync-engine-journal';
import { checkJournal } from './sync-journal';
import { SYNC_MESSAGES } from './sync-results';

/** One operation of the engine at a time, until it is disposed. */
export class EngineRuns {
  #busy = false;
  #disposed = false;
  /** Aborted on dispose: a document being added stops. */
  readonly stopping = new AbortController();

  get disposed(): boolean {
    return this.#disposed;
  }

  /** Runs `body` as the engine's one operation; answers `refused()` once disposed or while another runs. */
  async exclusive<T>(refused: () => T, body: () => Promise<T>): Promise<T> {
    if (this.#disposed || this.#busy) return refused();
    this.#busy = true;
    try {
      return await body();
    } finally {
      this.#busy = false;
    }
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    this.stopping.abort();
  }
}

export interface SyncEngineContext {
  readonly client: SyncDossiersClient;
  /** The account the client acts for; every link made is recorded under it. */
  readonly subjectId: string;
  readonly getLocal: SyncLocalSide['getLocal'];
  readonly applyLocal: SyncLocalSide['applyLocal'];
  readonly createLocal: NonNullable<SyncLocalSide['createLocal']> | null;
  readonly ensureDocuments: NonNullable<SyncLocalSide['ensureDocuments']> | null;
  readonly files: SyncFilesClient | null;
  readonly documents: SyncDocuments | null;
  readonly journal: EngineJournal;
  readonly runs: EngineRuns;
  readonly now: () => number;
  readonly newId: IdSource;
}

/** The settings of `options` (refused with the engine's reason when unusable) and the owners of a fresh state. */
export function createSyncEngineContext(options: DossierSyncEngineOptions): SyncEngineContext {
  const { client, getLocal, applyLocal } = options;
  const subjectId = client?.subjectId;
  if (!isUuidV4(subjectId) || typeof getLocal !== 'function' || typeof applyLocal !== 'function') throw new Error(SYNC_MESSAGES.unavailable);
  const storage = options.journal ?? null;
  if (storage === null) throw new Error(SYNC_MESSAGES.needsProtectedStorage);
  const checked = checkJournal(storage.initial ?? null);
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
    journal: new EngineJournal(storage, checked, subjectId as string, getLocal),
    runs: new EngineRuns(),
    now: options.now ?? (() => Date.now()),
    newId: options.newId ?? newUuidV4,
  };
}

/** The wall clock's reading; a reading that is no time at all fails the step. */
export function wallNow(ctx: Pick<SyncEngineContext, 'now'>): number {
  const at = ctx.now();
  if (!Number.isSafeInteger(at) || at < 0) throw new Error();
  return at;
}

/** A fresh identifier (an idempotency key, a local id); one of the wrong form fails the step. */
export function newKey(ctx: Pick<SyncEngineContext, 'newId'>): string {
  const key = ctx.newId();
  if (!isUuidV4(key)) throw new Error();
  return key;
}
