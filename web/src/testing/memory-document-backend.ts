// A document backend that keeps its set in memory, records every call and
// fails when a test says so.
//
//   const backend = new MemoryDocumentBackend([storedDocument]);
//   backend.failNextRead(new Error('Les documents conservés ne peuvent pas être lus.'));
//   const store = new LocalDocumentStore({ backend: () => backend });
//   expect(backend.replaced).toEqual([[...]]);   // the sets written, in order
import type { DocumentBackend } from '../documents/storage/backend';
import type { LocalDocument } from '../documents/records/document';

export class MemoryDocumentBackend implements DocumentBackend {
  /** The stored set (values as read back, not checked). */
  stored: unknown[];
  /** Every set written by replace, in order. */
  readonly replaced: LocalDocument[][] = [];
  reads = 0;
  closed = false;
  /** What hasStored answers; by default whether the set is non-empty. */
  storedAnswer: boolean | undefined;
  readonly #failures: { read: Error[]; replace: Error[] } = { read: [], replace: [] };

  constructor(stored: unknown[] = [], storedAnswer?: boolean) {
    this.stored = stored;
    this.storedAnswer = storedAnswer;
  }

  failNextRead(error: Error): void {
    this.#failures.read.push(error);
  }

  failNextReplace(error: Error): void {
    this.#failures.replace.push(error);
  }

  hasStored(): boolean {
    return this.storedAnswer ?? this.stored.length > 0;
  }

  async read(): Promise<LocalDocument[]> {
    this.reads += 1;
    const failure = this.#failures.read.shift();
    if (failure !== undefined) throw failure;
    return [...this.stored] as LocalDocument[];
  }

  async replace(documents: readonly LocalDocument[]): Promise<void> {
    const failure = this.#failures.replace.shift();
    if (failure !== undefined) throw failure;
    this.replaced.push([...documents]);
    this.stored = [...documents];
  }

  async close(): Promise<void> {
    this.closed = true;
  }
}
