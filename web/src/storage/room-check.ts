// Whether the page's data folder can take a write now.
//
// The web view takes a local storage write in memory and puts it on disk
// about half a second later. When that fails (a full disk), nothing reaches
// the page: a small write keeps reading back as kept, and is lost when the
// program ends. An IndexedDB transaction, stored in the same folder, does
// report it: a record put and deleted again in one readwrite transaction
// commits only when there is room for it, and leaves nothing behind.
//
// The check's database is made when the storage opens, while there is
// room, and let go again: made on a full disk, its files would hold the
// little room a later start needs to open the other databases. It is
// opened again at the first check, and closed after a check that failed.
//
//   const room = createRoomCheck(indexedDB);
//   await room.prepare();   // never rejects
//   await room.check();     // rejects when the transaction did not commit

import { openDatabase } from '../lib/open-database';

export const ROOM_CHECK_DATABASE = 'zorvik.room-check.v1';
export const ROOM_CHECK_STORE = 'probe';
const PROBE_KEY = 'probe';

export interface RoomCheck {
  /** Makes the check's database, then closes it; settles either way. */
  prepare(): Promise<void>;
  /** Settles once a write to the data folder committed; rejects when it did not. */
  check(): Promise<void>;
}

function openCheckDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return openDatabase(factory, { name: ROOM_CHECK_DATABASE, version: 1, store: ROOM_CHECK_STORE }, 'room check database');
}

function probe(database: IDBDatabase): Promise<void> {
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(ROOM_CHECK_STORE, 'readwrite');
    const store = transaction.objectStore(ROOM_CHECK_STORE);
    store.put(0, PROBE_KEY);
    store.delete(PROBE_KEY);
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(new Error('the data folder took no write'));
  });
}

export function createRoomCheck(factory: IDBFactory): RoomCheck {
  let opened: Promise<IDBDatabase> | null = null;

  // Lets the connection go (once it is open) and opens afresh next time.
  function release(current: Promise<IDBDatabase>): void {
    if (opened === current) opened = null;
    current.then((database) => database.close(), () => undefined);
  }

  async function check(): Promise<void> {
    const current = (opened ??= openCheckDatabase(factory));
    current.then((database) => {
      // Another window deleting or upgrading the database: let it.
      database.onversionchange = () => release(current);
    }, () => undefined);
    try {
      await probe(await current);
    } catch (error) {
      release(current);
      throw error;
    }
  }

  return {
    async prepare() {
      const current = (opened ??= openCheckDatabase(factory));
      try {
        await current;
      } catch {
        // Made at the first check instead.
      }
      release(current);
    },
    check,
  };
}
