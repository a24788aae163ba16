// The documents kept as they are in the page's IndexedDB database, one record
// per document. One window at a time owns them, through a Web Lock held from
// the first use until the backend is closed.
import type { DocumentBackend } from './document-backend';
import type { LocalDocument } from '../records/document';
import { recordsById, writeStoredSet } from './stored-set';
import { DatabaseBlockedError, openDatabase } from '../../lib/open-database';

export const PLAIN_DATABASE = 'zorvik.local-documents.v1';
export const DOCUMENTS_STORE = 'documents';
export const PERSISTED_MARKER = 'zorvik.documents.v1.persisted';
export const OWNER_LOCK = 'zorvik.documents.v1.owner';

export const PLAIN_MESSAGES = Object.freeze({
  unsupported: 'La conservation des documents sur cet appareil est indisponible.',
  otherWindow: 'Les documents sont ouverts dans une autre fenêtre ZORVIK. Fermez cette fenêtre pour les modifier ici.',
  openFailed: 'Le stockage des documents ne peut pas être ouvert.',
  blocked: 'Fermez les autres fenêtres ZORVIK pour ouvrir les documents.',
  readFailed: 'Les documents conservés ne peuvent pas être lus.',
  writeFailed: 'Les documents n’ont pas pu être enregistrés. Vérifiez l’espace disponible sur cet appareil.',
});

/** What the backend stands on; the page's own facilities by default. */
export interface PlainDocumentEnvironment {
  readonly indexedDB: IDBFactory | undefined;
  readonly locks: LockManager | undefined;
  /** The page's local storage; may throw when it cannot be reached. */
  readonly localStorage: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
}

export function pageEnvironment(): PlainDocumentEnvironment {
  return {
    indexedDB: globalThis.indexedDB,
    locks: globalThis.navigator?.locks,
    localStorage: () => globalThis.localStorage,
  };
}

/**
 * Opens (creating it when missing) a database with one object store
 * "documents" keyed by `id`. A version change asked by another page closes
 * the connection (`onClosed` is told), so that page is not kept waiting.
 * A blocked opening fails at once; the connection the request still makes
 * once the other page let go is closed, as nobody holds it.
 */
export async function openDocumentDatabase(
  factory: IDBFactory,
  name: string,
  messages: { readonly failed: string; readonly blocked: string },
  onClosed: () => void = () => {},
): Promise<IDBDatabase> {
  let db: IDBDatabase;
  try {
    db = await openDatabase(factory, { name, version: 1, store: DOCUMENTS_STORE, keyPath: 'id' }, 'documents database');
  } catch (error) {
    throw new Error(error instanceof DatabaseBlockedError ? messages.blocked : messages.failed);
  }
  if (!db.objectStoreNames.contains(DOCUMENTS_STORE)) {
    db.close();
    throw new Error(messages.failed);
  }
  db.onversionchange = () => {
    db.close();
    onClosed();
  };
  db.onclose = () => onClosed();
  return db;
}

/**
 * Runs one transaction over the documents store; resolves when it completes.
 * When the work throws part-way (a record the store refuses), the transaction
 * is aborted: otherwise the requests already made, a clear among them, would
 * still be committed and the stored set replaced by a part of the new one.
 */
export function documentsTransaction<T>(
  db: IDBDatabase,
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore) => () => T,
): Promise<T> {
  return new Promise((resolve, reject) => {
    let transaction: IDBTransaction | undefined;
    let result: () => T;
    try {
      transaction = db.transaction(DOCUMENTS_STORE, mode);
      result = work(transaction.objectStore(DOCUMENTS_STORE));
    } catch (error) {
      try {
        transaction?.abort();
      } catch {
        // Already finished or aborted: nothing was left to commit.
      }
      reject(error);
      return;
    }
    transaction.oncomplete = () => resolve(result());
    transaction.onerror = () => reject(transaction.error ?? new Error('transaction failed'));
    transaction.onabort = () => reject(transaction.error ?? new Error('transaction aborted'));
  });
}

/**
 * Whether a document needs no new write: the same fields and the very same
 * bytes object (the store keeps a document's blob when it copies the record).
 */
function sameStoredDocument(stored: LocalDocument, next: LocalDocument): boolean {
  return (
    stored.blob === next.blob &&
    stored.dossierId === next.dossierId &&
    stored.name === next.name &&
    stored.type === next.type &&
    stored.size === next.size &&
    stored.sha256 === next.sha256 &&
    stored.createdAt === next.createdAt &&
    stored.text === next.text &&
    stored.indexState === next.indexState
  );
}

export class PlainDocumentBackend implements DocumentBackend {
  readonly #environment: PlainDocumentEnvironment;
  #opening: Promise<IDBDatabase> | null = null;
  #releaseLock: (() => void) | null = null;
  #db: IDBDatabase | null = null;
  /** The documents the database held after the last completed read or write; null when not known. */
  #stored: Map<string, LocalDocument> | null = null;

  constructor(environment: PlainDocumentEnvironment = pageEnvironment()) {
    this.#environment = environment;
  }

  hasStored(): boolean {
    try {
      return this.#environment.localStorage().getItem(PERSISTED_MARKER) !== null;
    } catch {
      return true;
    }
  }

  async read(): Promise<LocalDocument[]> {
    const db = await this.#open();
    try {
      const documents = await documentsTransaction(db, 'readonly', (store) => {
        const request = store.getAll();
        return () => request.result as LocalDocument[];
      });
      this.#stored = recordsById(documents);
      return documents;
    } catch {
      throw new Error(PLAIN_MESSAGES.readFailed);
    }
  }

  async replace(documents: readonly LocalDocument[]): Promise<void> {
    const db = await this.#open();
    try {
      const storage = this.#environment.localStorage();
      storage.setItem(PERSISTED_MARKER, 'pending');
      const known = this.#stored;
      this.#stored = null;
      await documentsTransaction(db, 'readwrite', (store) => {
        writeStoredSet(store, documents, known, sameStoredDocument);
        return () => undefined;
      });
      this.#stored = recordsById(documents);
      if (documents.length > 0) storage.setItem(PERSISTED_MARKER, 'present');
      else storage.removeItem(PERSISTED_MARKER);
    } catch {
      throw new Error(PLAIN_MESSAGES.writeFailed);
    }
  }

  async close(): Promise<void> {
    const opening = this.#opening;
    this.#opening = null;
    await opening?.catch(() => undefined);
    this.#db?.close();
    this.#db = null;
    this.#releaseLock?.();
    this.#releaseLock = null;
  }

  /** Takes the owner lock (once) and opens the database; a failure lets the next call try again. */
  #open(): Promise<IDBDatabase> {
    if (this.#opening === null) {
      this.#opening = this.#takeLockAndOpen();
      this.#opening.catch(() => {
        this.#opening = null;
      });
    }
    return this.#opening;
  }

  async #takeLockAndOpen(): Promise<IDBDatabase> {
    const { indexedDB, locks } = this.#environment;
    if (indexedDB === undefined || locks === undefined) throw new Error(PLAIN_MESSAGES.unsupported);
    if (this.#releaseLock === null) this.#releaseLock = await takeOwnerLock(locks);
    try {
      const db = await openDocumentDatabase(
        indexedDB,
        PLAIN_DATABASE,
        { failed: PLAIN_MESSAGES.openFailed, blocked: PLAIN_MESSAGES.blocked },
        () => {
          // Closed from elsewhere: the next call opens it again, still under the lock.
          if (this.#db === db) {
            this.#db = null;
            this.#opening = null;
          }
        },
      );
      this.#db = db;
      return db;
    } catch (error) {
      this.#releaseLock?.();
      this.#releaseLock = null;
      throw error;
    }
  }
}

/**
 * Takes the exclusive owner lock only if no other window holds it; resolves
 * to its release. The lock stays held until then.
 */
export function takeOwnerLock(locks: LockManager): Promise<() => void> {
  return new Promise((granted, refused) => {
    locks
      .request(OWNER_LOCK, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (lock === null) {
          refused(new Error(PLAIN_MESSAGES.otherWindow));
          return undefined;
        }
        return new Promise<void>((release) => granted(() => release()));
      })
      .catch(() => refused(new Error(PLAIN_MESSAGES.unsupported)));
  });
}
