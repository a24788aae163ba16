// The journal as the engine holds it, the one owner of its state: the entries
// of its last verified write, looked up by local or account dossier, and
// replaced only once a new write was verified, so the engine never acts on an
// entry the storage lacks; and the counts of refused creations, which every
// write carries.
import type { SyncJournalStorage } from './journal-storage';
import type { SyncLocalSide } from './sync-engine-types';
import { JOURNAL_MAX_ENTRIES, type JournalEntry, type SyncJournal } from './sync-journal';

export class EngineJournal {
  readonly #storage: SyncJournalStorage;
  readonly #subjectId: string;
  readonly #getLocal: SyncLocalSide['getLocal'];
  #entries: readonly JournalEntry[];
  /** Local id → how many creations of it the service refused, kept with the journal. */
  readonly #refusedCreations: Map<string, number>;

  /** `initial`: the journal as the storage last held it, already checked. */
  constructor(storage: SyncJournalStorage, initial: SyncJournal, subjectId: string, getLocal: SyncLocalSide['getLocal']) {
    this.#storage = storage;
    this.#subjectId = subjectId;
    this.#getLocal = getLocal;
    this.#entries = initial.entries;
    this.#refusedCreations = new Map((initial.refusals ?? []).map(({ localId, count }) => [localId, count]));
  }

  /** Writes the journal with `next` entries and the refusals counted; only a verified write makes them current. */
  async persist(next: readonly JournalEntry[]): Promise<void> {
    const refusals = [...this.#refusedCreations].map(([localId, count]) => ({ localId, count }));
    await this.#storage.replace({ version: 1, entries: next, ...(refusals.length > 0 ? { refusals } : {}) });
    this.#entries = Object.freeze([...next]);
  }

  /** How many creations of the dossier the service refused. */
  refusals(localId: string): number {
    return this.#refusedCreations.get(localId) ?? 0;
  }

  /** Counts a refused creation of the dossier, written with the next journal write; beyond the journal's bound the oldest counts give way. */
  countRefusal(localId: string): void {
    const refused = this.#refusedCreations;
    const count = (refused.get(localId) ?? 0) + 1;
    refused.delete(localId);
    refused.set(localId, count);
    for (const oldest of refused.keys()) {
      if (refused.size <= JOURNAL_MAX_ENTRIES) break;
      refused.delete(oldest);
    }
  }

  entryOf(localId: string): JournalEntry | undefined {
    return this.#entries.find((entry) => entry.localId === localId);
  }

  /** The link of this account to the account dossier `remoteId`. */
  linkOf(remoteId: string): JournalEntry | undefined {
    return this.#entries.find((entry) => entry.subjectId === this.#subjectId && entry.remoteId === remoteId);
  }

  /** The entries with `entry` added after them. */
  withNew(entry: JournalEntry): JournalEntry[] {
    return [...this.#entries, entry];
  }

  /** The entries with `entry` in place of the one of its local dossier. */
  withEntry(entry: JournalEntry): JournalEntry[] {
    return this.#entries.map((known) => (known.localId === entry.localId ? entry : known));
  }

  without(localId: string): JournalEntry[] {
    return this.#entries.filter((known) => known.localId !== localId);
  }

  isFull(): boolean {
    return this.#entries.length >= JOURNAL_MAX_ENTRIES;
  }

  /**
   * Whether the journal has room for one more link. A full journal first drops
   * this account's links whose local dossier was deleted with nothing in flight.
   */
  async makeRoom(): Promise<boolean> {
    if (!this.isFull()) return true;
    const entries = this.#entries;
    const kept = entries.filter((entry) => entry.subjectId !== this.#subjectId || entry.pending !== null || this.#getLocal(entry.localId) !== null);
    if (kept.length < entries.length) await this.persist(kept);
    return !this.isFull();
  }
}
