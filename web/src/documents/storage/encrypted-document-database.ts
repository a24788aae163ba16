// The IndexedDB database that holds one SealedDocument per local document in
// protected mode. Opening it creates it, with its one object store, when it
// does not exist yet.

export const ENCRYPTED_DOCUMENTS_DATABASE = 'zorvik.encrypted-documents.v1';
export const ENCRYPTED_DOCUMENTS_VERSION = 1;
export const DOCUMENTS_OBJECT_STORE = 'documents';

/**
 * Opens the database. A request blocked by an older connection elsewhere is
 * treated as a failure at once rather than waited on without bound.
 */
export function openEncryptedDocumentDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const request = factory.open(ENCRYPTED_DOCUMENTS_DATABASE, ENCRYPTED_DOCUMENTS_VERSION);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(DOCUMENTS_OBJECT_STORE)) {
        database.createObjectStore(DOCUMENTS_OBJECT_STORE, { keyPath: 'id' });
      }
    };
    request.onblocked = () => {
      settled = true;
      reject(new Error('encrypted document database blocked'));
    };
    request.onerror = () => {
      if (!settled) reject(new Error('encrypted document database unavailable'));
      settled = true;
    };
    request.onsuccess = () => {
      const database = request.result;
      if (settled) {
        database.close();
        return;
      }
      settled = true;
      // Another page asking for a newer version gets its way; this
      // connection is finished with.
      database.onversionchange = () => database.close();
      resolve(database);
    };
  });
}

/** Whether at least one sealed document is stored; opens (and creates) the database. */
export async function hasSealedDocuments(factory: IDBFactory): Promise<boolean> {
  const database = await openEncryptedDocumentDatabase(factory);
  try {
    const count = await new Promise<number>((resolve, reject) => {
      const request = database.transaction(DOCUMENTS_OBJECT_STORE, 'readonly').objectStore(DOCUMENTS_OBJECT_STORE).count();
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(new Error('encrypted document database unreadable'));
    });
    return count > 0;
  } finally {
    database.close();
  }
}
