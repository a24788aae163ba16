// The page-wide register of memory-only text pieces, one bucket per local
// dossier. Nothing adds pieces yet, so the buckets stay empty; the register is
// the gate every workspace change passes: a change is applied only when the
// register accepts the new dossier list.

export interface MemoryPiece {
  readonly id: string;
  readonly name: string;
  readonly text: string;
}

const MAX_DOSSIERS = 200;
const MAX_ID_LENGTH = 100_000;

export const PIECES_UNAVAILABLE = 'L’espace des pièces est indisponible.';

/** The listed dossier ids, or null when the list is not acceptable. */
function dossierIds(record: unknown): string[] | null {
  if (typeof record !== 'object' || record === null) return null;
  const dossiers = (record as { dossiers?: unknown }).dossiers;
  if (!Array.isArray(dossiers) || dossiers.length > MAX_DOSSIERS) return null;
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const dossier of dossiers) {
    const id: unknown = typeof dossier === 'object' && dossier !== null ? (dossier as { id?: unknown }).id : undefined;
    if (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID_LENGTH || seen.has(id)) return null;
    seen.add(id);
    ids.push(id);
  }
  return ids;
}

export class MemoryPiecesRegister {
  readonly #buckets = new Map<string, MemoryPiece[]>();
  #disposed = false;
  // Raised by clear and dispose, so a reconciliation that overlaps one of them
  // does not report success.
  #epoch = 0;

  /** Made with the first workspace record; throws when that record is refused. */
  constructor(firstRecord: unknown) {
    if (!this.reconcile(firstRecord)) throw new Error(PIECES_UNAVAILABLE);
  }

  get disposed(): boolean {
    return this.#disposed;
  }

  /**
   * Follows the record's dossier list: a bucket for each listed dossier, the
   * buckets of the others emptied and dropped. False when the list is refused
   * or the register was disposed or cleared meanwhile.
   */
  reconcile(record: unknown): boolean {
    if (this.#disposed) return false;
    const ids = dossierIds(record);
    if (ids === null) return false;
    const epoch = this.#epoch;
    const listed = new Set(ids);
    for (const [id, bucket] of this.#buckets) {
      if (!listed.has(id)) {
        bucket.length = 0;
        this.#buckets.delete(id);
      }
    }
    for (const id of ids) {
      if (!this.#buckets.has(id)) this.#buckets.set(id, []);
    }
    return epoch === this.#epoch && !this.#disposed;
  }

  /** The pieces of one dossier; empty for a dossier the register does not hold. */
  piecesOf(dossierId: string): readonly MemoryPiece[] {
    return [...(this.#buckets.get(dossierId) ?? [])];
  }

  /** Whether the register holds a bucket for the dossier. */
  holds(dossierId: string): boolean {
    return this.#buckets.has(dossierId);
  }

  clear(): void {
    this.#epoch += 1;
    for (const bucket of this.#buckets.values()) bucket.length = 0;
    this.#buckets.clear();
  }

  /** Once: clears and refuses everything afterwards. */
  dispose(): void {
    if (this.#disposed) return;
    this.clear();
    this.#disposed = true;
  }
}
