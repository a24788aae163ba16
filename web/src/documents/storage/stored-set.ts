// Makes a documents store hold exactly a set of records, inside the caller's
// one transaction, writing only what changed since the set the backend last
// stored or read. The stored identifiers are read first in the same
// transaction: when they are not exactly the known ones (nothing known yet, a
// database made again elsewhere), the store is cleared and every record put,
// so the outcome is the same set either way. A record the store refuses
// aborts the transaction: nothing of the new set is committed.
//
//   await documentsTransaction(db, 'readwrite', (store) => {
//     writeStoredSet(store, records, known, (stored, next) => stored === next);
//     return () => undefined;
//   });

export interface StoredRecord {
  readonly id: string;
}

/** The set's records by identifier, as the backend keeps them once a transaction has completed. */
export function recordsById<R extends StoredRecord>(records: readonly R[]): Map<string, R> {
  return new Map(records.map((record) => [record.id, record]));
}

export function writeStoredSet<R extends StoredRecord>(
  store: IDBObjectStore,
  records: readonly R[],
  known: ReadonlyMap<string, R> | null,
  unchanged: (stored: R, next: R) => boolean,
): void {
  const writeAll = () => {
    store.clear();
    for (const record of records) store.put(record);
  };
  if (known === null) {
    writeAll();
    return;
  }
  const keys = store.getAllKeys();
  keys.onsuccess = () => {
    try {
      const stored = keys.result;
      if (stored.length !== known.size || !stored.every((key) => typeof key === 'string' && known.has(key))) {
        writeAll();
        return;
      }
      const next = recordsById(records);
      for (const id of known.keys()) {
        if (!next.has(id)) store.delete(id);
      }
      for (const record of records) {
        const before = known.get(record.id);
        if (before === undefined || !unchanged(before, record)) store.put(record);
      }
    } catch {
      // Requests already made would otherwise commit: a part of the new set.
      store.transaction.abort();
    }
  };
}
