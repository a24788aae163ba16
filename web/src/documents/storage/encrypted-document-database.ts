// The IndexedDB database that holds one SealedDocument per local document in
// protected mode. Opening it creates it, with its one object store, when it
// does not exist yet.

import { openDatabase } from '../../lib/open-database';

export const ENCRYPTED_DOCUMENTS_DATABASE = 'zorvik.encrypted-documents.v1';
export const ENCRYPTED_DOCUMENTS_VERSION = 1;
export const DOCUMENTS_OBJECT_STORE = 'documents';

/** Opens the database; blocked by an older connection elsewhere, it fails at once. */
export function openEncryptedDocumentDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return openDatabase(
    factory,
    { name: ENCRYPTED_DOCUMENTS_DATABASE, version: ENCRYPTED_DOCUMENTS_VERSION, store: DOCUMENTS_OBJECT_STORE, keyPath: 'id' },
    'encrypted document database',
  );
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
