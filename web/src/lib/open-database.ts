// Opens an IndexedDB database, making its object store when the database is
// new. A request blocked by an older connection elsewhere fails at once
// rather than waiting without bound; a connection that arrives after the
// request failed is closed. Another page asking for a newer version gets its
// way: the connection closes (a caller may set its own onversionchange).
//
//   const db = await openDatabase(indexedDB, {name: 'zorvik.x.v1', version: 1, store: 'records'},
//                                 'x database');

export interface DatabaseShape {
  readonly name: string;
  readonly version: number;
  readonly store: string;
  readonly keyPath?: string;
}

/** The rejection of an opening blocked by an older connection elsewhere. */
export class DatabaseBlockedError extends Error {}

/** Rejects with "<what> blocked" (a DatabaseBlockedError) or "<what> unavailable". */
export function openDatabase(factory: IDBFactory, shape: DatabaseShape, what: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const request = factory.open(shape.name, shape.version);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(shape.store)) {
        database.createObjectStore(shape.store, shape.keyPath === undefined ? undefined : { keyPath: shape.keyPath });
      }
    };
    request.onblocked = () => {
      settled = true;
      reject(new DatabaseBlockedError(`${what} blocked`));
    };
    request.onerror = () => {
      if (!settled) reject(new Error(`${what} unavailable`));
      settled = true;
    };
    request.onsuccess = () => {
      const database = request.result;
      if (settled) {
        database.close();
        return;
      }
      settled = true;
      database.onversionchange = () => database.close();
      resolve(database);
    };
  });
}
