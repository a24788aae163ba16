// The documents kept sealed with the local data key, one SealedDocument per
// document in their own IndexedDB database. Documents an older version kept
// in the plain database move over once: the plain copies are erased only
// after the sealed set has been read back and found equal to them.
import { openEncryptedDocumentDatabase } from './encrypted-document-database';
import { openDocument, sealDocument, type SealedDocument } from './sealed-document';
import { isLocalDocument, type LocalDocument } from '../records/document';
import type { DocumentBackend } from './document-backend';
import { documentsTransaction, type PlainDocumentBackend } from './plain-backend';
import { recordsById, writeStoredSet } from './stored-set';

export const ENCRYPTED_MESSAGES = Object.freeze({
  unavailable: 'Le stockage chiffré est indisponible.',
  notVerified:
    'Les documents chiffrés ou leur migration ne peuvent pas être vérifiés. Les copies précédentes sont conservées.',
  notConfirmed: 'L’enregistrement chiffré des documents ne peut pas être confirmé.',
});

/** More sealed records than documents could ever be stored is a sign of a foreign database. */
const MAX_SEALED_RECORDS = 40_000;

class OpeningError extends Error {
  constructor() {
    super(ENCRYPTED_MESSAGES.unavailable);
  }
}

/** The document's metadata as a comparable text, its bytes apart. */
function metadataText(d: LocalDocument): string {
  return JSON.stringify([d.id, d.dossierId, d.name, d.type, d.size, d.sha256, d.createdAt, d.text, d.indexState]);
}

async function bytesDigest(blob: Blob): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function sameDocument(a: LocalDocument, b: LocalDocument): Promise<boolean> {
  return metadataText(a) === metadataText(b) && (await bytesDigest(a.blob)) === (await bytesDigest(b.blob));
}

/** Same count, same identifiers, and each pair with the same metadata and bytes. */
async function sameSets(a: readonly LocalDocument[], b: readonly LocalDocument[]): Promise<boolean> {
  if (a.length !== b.length) return false;
  const byId = new Map(b.map((d) => [d.id, d]));
  if (byId.size !== b.length) return false;
  for (const document of a) {
    const other = byId.get(document.id);
    if (other === undefined || !(await sameDocument(document, other))) return false;
  }
  return true;
}

export interface EncryptedBackendSeams {
  /** Seals one document; the backend counts on it being called only for documents not sealed yet. */
  readonly seal?: (key: CryptoKey, document: LocalDocument) => Promise<SealedDocument>;
}

export class EncryptedDocumentBackend implements DocumentBackend {
  readonly #key: CryptoKey;
  readonly #plain: PlainDocumentBackend;
  readonly #indexedDB: IDBFactory | undefined;
  readonly #seal: (key: CryptoKey, document: LocalDocument) => Promise<SealedDocument>;
  /** The sealed record of each document object as it was last read or written. */
  #sealed = new WeakMap<LocalDocument, SealedDocument>();
  /** The records the database held after the last completed read or write; null when not known. */
  #stored: Map<string, SealedDocument> | null = null;
  #db: IDBDatabase | null = null;
  #opening: Promise<IDBDatabase> | null = null;
  #closed = false;

  constructor(
    key: CryptoKey,
    plain: PlainDocumentBackend,
    indexedDB: IDBFactory | undefined = globalThis.indexedDB,
    seams: EncryptedBackendSeams = {},
  ) {
    this.#key = key;
    this.#plain = plain;
    this.#indexedDB = indexedDB;
    this.#seal = seams.seal ?? sealDocument;
  }

  /** Sealed documents may always exist: the store never assumes there are none. */
  hasStored(): boolean {
    return true;
  }

  async read(): Promise<LocalDocument[]> {
    try {
      this.#usable();
      // Reading the plain database first takes the owner lock: a second
      // window stops here, before touching the sealed records.
      const plain = await this.#plain.read();
      if (!plain.every((d) => isLocalDocument(d))) throw new Error('unreadable plain document');
      let opened = await this.#openAll();
      if (plain.length > 0) {
        if (opened.length === 0) {
          await this.#write(plain);
          opened = await this.#openAll();
        }
        if (!(await sameSets(plain, opened))) throw new Error('the sealed set differs from the plain one');
        await this.#plain.replace([]);
      }
      return opened;
    } catch (error) {
      if (error instanceof OpeningError) throw error;
      throw new Error(ENCRYPTED_MESSAGES.notVerified);
    }
  }

  async replace(documents: readonly LocalDocument[]): Promise<void> {
    try {
      this.#usable();
      await this.#write(documents);
    } catch (error) {
      if (error instanceof OpeningError) throw error;
      throw new Error(ENCRYPTED_MESSAGES.notConfirmed);
    }
  }

  async close(): Promise<void> {
    this.#closed = true;
    const opening = this.#opening;
    this.#opening = null;
    await opening?.catch(() => undefined);
    this.#db?.close();
    this.#db = null;
    await this.#plain.close();
  }

  #usable(): void {
    if (this.#closed) throw new Error('closed');
  }

  /**
   * Seals what changed (each new record must open back to its document) and
   * makes the stored set exactly these records in one transaction, putting
   * only the records not stored yet and deleting those left out.
   */
  async #write(documents: readonly LocalDocument[]): Promise<void> {
    const records: SealedDocument[] = [];
    const fresh: [LocalDocument, SealedDocument][] = [];
    for (const document of documents) {
      let record = this.#sealed.get(document);
      if (record === undefined) {
        record = await this.#seal(this.#key, document);
        if (!(await sameDocument(await openDocument(this.#key, record), document))) throw new Error('seal mismatch');
        fresh.push([document, record]);
      }
      records.push(record);
    }
    const db = await this.#database();
    const known = this.#stored;
    // Unknown until the transaction completes: a failed one leaves the next write to write everything.
    this.#stored = null;
    await documentsTransaction(db, 'readwrite', (store) => {
      writeStoredSet(store, records, known, (before, next) => before === next);
      return () => undefined;
    });
    this.#stored = recordsById(records);
    for (const [document, record] of fresh) this.#sealed.set(document, record);
  }

  /** Opens every sealed record; the answer's objects are remembered with their records. */
  async #openAll(): Promise<LocalDocument[]> {
    const db = await this.#database();
    // Counted first: a foreign database's records are never all loaded.
    const records = await documentsTransaction(db, 'readonly', (store) => {
      let all: IDBRequest<unknown[]> | null = null;
      const counting = store.count();
      counting.onsuccess = () => {
        if (counting.result <= MAX_SEALED_RECORDS) all = store.getAll();
      };
      return () => all?.result ?? null;
    });
    if (records === null || records.length > MAX_SEALED_RECORDS) throw new Error('too many sealed records');
    const ids = new Set<string>();
    const opened: LocalDocument[] = [];
    for (const record of records) {
      const document = await openDocument(this.#key, record);
      if (ids.has(document.id)) throw new Error('repeated identifier');
      ids.add(document.id);
      this.#sealed.set(document, record as SealedDocument);
      opened.push(document);
    }
    this.#stored = recordsById(records as SealedDocument[]);
    return opened;
  }

  #database(): Promise<IDBDatabase> {
    if (this.#db !== null) return Promise.resolve(this.#db);
    if (this.#opening === null) {
      const factory = this.#indexedDB;
      this.#opening = (async () => {
        if (factory === undefined) throw new OpeningError();
        try {
          const db = await openEncryptedDocumentDatabase(factory);
          // A connection closed from elsewhere is opened again at the next call.
          const previous = db.onversionchange;
          db.onversionchange = (event) => {
            previous?.call(db, event);
            if (this.#db === db) this.#db = null;
          };
          this.#db = db;
          return db;
        } catch {
          throw new OpeningError();
        } finally {
          this.#opening = null;
        }
      })();
    }
    return this.#opening;
  }
}
