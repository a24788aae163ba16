// The synchronisation as the screens hold it: one engine at a time, made
// again whenever the account clients, the retention or the protection state
// change (and only while an account dossiers client exists, the work is kept
// on the device, nothing is protected and the page runs in the shell), one
// operation at a time, and the message of the last one. A notice goes after
// five seconds unless an operation runs; an alert stays until dismissed.
//
//   const sync = new SyncState();
//   sync.configure({ client, files, documents, side, retention, protection, inShell });
//   sync.canSynchronize(documentsReady)      // shows "Synchroniser"
//   await sync.synchronize(dossier.id);      // sync.snapshot.message
import { systemClock, type Clock } from '../lib/clock';
import type { ProtectionState } from '../protection/protection-state';
import {
  createDossierSyncEngine,
  type DossierSyncEngine,
  type SyncDocuments,
  type SyncDossiersClient,
  type SyncFilesClient,
  type SyncLocalSide,
} from './dossier-sync-engine';
import { openSyncJournalStorage, pageJournalEnvironment, type SyncJournalStorage } from './journal-storage';
import { NOTICE_MS, pullMessage, syncMessage, SYNC_TEXTS, type SyncMessage } from './sync-messages';

export interface SyncContext {
  readonly client: SyncDossiersClient | null;
  readonly files: SyncFilesClient | null;
  readonly documents: SyncDocuments;
  /** The local side over the workspace (createWorkspaceSyncSide). */
  readonly side: SyncLocalSide;
  readonly retention: 'device' | 'session';
  readonly protection: ProtectionState | null;
  /** The page runs in the native shell. */
  readonly inShell: boolean;
}

export interface SyncSnapshot {
  /** An engine exists: the buttons may be offered. */
  readonly ready: boolean;
  /** A synchronisation or a pull runs. */
  readonly busy: boolean;
  readonly message: SyncMessage | null;
}

export interface SyncStateOptions {
  clock?: Pick<Clock, 'schedule'>;
  openJournal?: () => Promise<SyncJournalStorage | null>;
  now?: () => number;
}

export class SyncState {
  readonly #clock: Pick<Clock, 'schedule'>;
  readonly #openJournal: () => Promise<SyncJournalStorage | null>;
  readonly #now: (() => number) | undefined;
  readonly #listeners = new Set<() => void>();
  #snapshot: SyncSnapshot = Object.freeze({ ready: false, busy: false, message: null });
  #engine: DossierSyncEngine | null = null;
  /** The running operation of the current or a dropped engine, until it ends. */
  #running: Promise<unknown> | null = null;
  #key: readonly unknown[] | null = null;
  #generation = 0;
  #cancelNotice: () => void = () => {};
  #disposed = false;

  constructor(options: SyncStateOptions = {}) {
    this.#clock = options.clock ?? systemClock;
    this.#openJournal = options.openJournal ?? (() => openSyncJournalStorage(pageJournalEnvironment()));
    this.#now = options.now;
  }

  get snapshot(): SyncSnapshot {
    return this.#snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Whether "Synchroniser" is shown (and enabled): an engine, ready documents, nothing running. */
  canSynchronize(documentsReady: boolean): boolean {
    return this.#snapshot.ready && documentsReady && !this.#snapshot.busy;
  }

  /** Whether "Récupérer du compte" is enabled; it is shown disabled otherwise. */
  canPull(documentsReady: boolean): boolean {
    return this.canSynchronize(documentsReady);
  }

  /** Makes the engine again when what it stands on changed; the previous one is disposed. */
  async configure(context: SyncContext): Promise<void> {
    const key = [context.client, context.files, context.retention, context.protection, context.inShell];
    if (this.#disposed || (this.#key !== null && key.every((part, i) => part === this.#key?.[i]))) return;
    this.#key = key;
    const generation = ++this.#generation;
    this.#dropEngine();
    this.#publish({ ready: false });
    const eligible = context.client !== null && context.retention === 'device' && context.protection === null && context.inShell;
    if (!eligible) return;
    let engine: DossierSyncEngine;
    try {
      // A dropped engine still records the answer of a change it sent. The
      // next one reads the journal only after that write, so it starts from
      // the journal as stored and its own writes are not refused as changed
      // elsewhere.
      await this.#running?.catch(() => undefined);
      if (generation !== this.#generation) return;
      const journal = await this.#openJournal();
      if (generation !== this.#generation) return;
      engine = createDossierSyncEngine({
        ...context.side,
        client: context.client,
        files: context.files,
        documents: context.documents,
        journal,
        ...(this.#now !== undefined ? { now: this.#now } : {}),
      });
    } catch {
      if (generation === this.#generation) this.#show({ text: SYNC_TEXTS.engineUnavailable, alert: true });
      return;
    }
    this.#engine = engine;
    this.#publish({ ready: true });
  }

  async synchronize(localId: string): Promise<void> {
    const engine = this.#engine;
    if (engine === null || this.#snapshot.busy) return;
    this.#run(SYNC_TEXTS.running);
    const result = await this.#track(engine.synchronize(localId));
    this.#finish(syncMessage(result));
  }

  async pull(): Promise<void> {
    const engine = this.#engine;
    if (engine === null || this.#snapshot.busy) return;
    this.#run(SYNC_TEXTS.pulling);
    const result = await this.#track(engine.pullNew());
    this.#finish(pullMessage(result));
  }

  dismiss(): void {
    this.#cancelNotice();
    if (this.#snapshot.message !== null) this.#publish({ message: null });
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    this.#generation += 1;
    this.#cancelNotice();
    this.#dropEngine();
    this.#listeners.clear();
  }

  async #track<T>(operation: Promise<T>): Promise<T> {
    this.#running = operation;
    try {
      return await operation;
    } finally {
      if (this.#running === operation) this.#running = null;
    }
  }

  #dropEngine(): void {
    this.#engine?.dispose();
    this.#engine = null;
  }

  #run(text: string): void {
    this.#cancelNotice();
    this.#publish({ busy: true, message: { text, alert: false } });
  }

  #finish(message: SyncMessage): void {
    this.#publish({ busy: false });
    this.#show(message);
  }

  #show(message: SyncMessage): void {
    this.#cancelNotice();
    this.#publish({ message });
    if (message.alert) return;
    this.#cancelNotice = this.#clock.schedule(NOTICE_MS, () => {
      if (!this.#snapshot.busy && this.#snapshot.message === message) this.#publish({ message: null });
    });
  }

  #publish(patch: Partial<SyncSnapshot>): void {
    this.#snapshot = Object.freeze({ ...this.#snapshot, ...patch });
    for (const listener of [...this.#listeners]) listener();
  }
}
