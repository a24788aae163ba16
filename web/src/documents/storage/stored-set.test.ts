// @vitest-environment node
// Both document backends write only what changed when one document is added
// or removed, and a write stays all-or-nothing.
import { IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storedDocument } from '../../testing/document-fixtures';
import { createFakeLocks } from '../../testing/fake-locks';
import type { LocalDocument } from '../records/document';
import type { DocumentBackend } from './document-backend';
import { EncryptedDocumentBackend } from './encrypted-backend';
import { PlainDocumentBackend, PLAIN_DATABASE, type PlainDocumentEnvironment } from './plain-backend';
import { LocalDocumentStore } from '../store';

const SEALED_DATABASE = 'zorvik.encrypted-documents.v1';

function world() {
  const items = new Map<string, string>();
  const env: PlainDocumentEnvironment = {
    indexedDB: new IDBFactory(),
    locks: createFakeLocks().manager,
    localStorage: () => ({
      getItem: (k) => items.get(k) ?? null,
      setItem: (k, v) => void items.set(k, v),
      removeItem: (k) => void items.delete(k),
    }),
  };
  return env;
}

const sealingKey = crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']) as Promise<CryptoKey>;

const BACKENDS: [string, string, (env: PlainDocumentEnvironment) => Promise<DocumentBackend>][] = [
  ['plain', PLAIN_DATABASE, async (env) => new PlainDocumentBackend(env)],
  ['sealed', SEALED_DATABASE, async (env) => new EncryptedDocumentBackend(await sealingKey, new PlainDocumentBackend(env), env.indexedDB)],
];

/** Every put, delete and clear made on the named database, by the record's identifier. */
function watchWrites(database: string) {
  const writes: string[] = [];
  const ours = (store: unknown) => (store as IDBObjectStore).transaction.db.name === database;
  const put = FakeObjectStore.prototype.put;
  const remove = FakeObjectStore.prototype.delete;
  const clear = FakeObjectStore.prototype.clear;
  vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
    if (ours(this)) writes.push(`put ${(value as { id: string }).id}`);
    return put.call(this, value, key);
  });
  vi.spyOn(FakeObjectStore.prototype, 'delete').mockImplementation(function (this: IDBObjectStore, key: IDBValidKey | IDBKeyRange) {
    if (ours(this)) writes.push(`delete ${String(key)}`);
    return remove.call(this, key);
  });
  vi.spyOn(FakeObjectStore.prototype, 'clear').mockImplementation(function (this: IDBObjectStore) {
    if (ours(this)) writes.push('clear');
    return clear.call(this);
  });
  return writes;
}

async function storedIds(factory: IDBFactory, database: string): Promise<string[]> {
  const db = await new Promise<IDBDatabase>((resolve) => {
    const request = factory.open(database, 1);
    request.onsuccess = () => resolve(request.result);
  });
  const keys = db.transaction('documents').objectStore('documents').getAllKeys();
  const ids = await new Promise<string[]>((resolve) => {
    keys.onsuccess = () => resolve(keys.result as string[]);
  });
  db.close();
  return ids.sort();
}

async function eraseFromElsewhere(factory: IDBFactory, database: string, id: string): Promise<void> {
  const db = await new Promise<IDBDatabase>((resolve) => {
    const request = factory.open(database, 1);
    request.onsuccess = () => resolve(request.result);
  });
  await new Promise<void>((resolve) => {
    const transaction = db.transaction('documents', 'readwrite');
    transaction.objectStore('documents').delete(id);
    transaction.oncomplete = () => resolve();
  });
  db.close();
}

const doc = (dossier: string) => storedDocument(dossier) as unknown as LocalDocument;
const ids = (documents: readonly LocalDocument[]) => documents.map((d) => d.id).sort();
const noExtract = async () => async () => ({ text: '', state: 'unavailable' as const });

afterEach(() => {
  vi.restoreAllMocks();
});

describe.each(BACKENDS)('%s backend: a set changed by one document', (_, database, makeBackend) => {
  it('writes only the document added or removed, also after the page opened again', async () => {
    const env = world();
    const earlier = await makeBackend(env);
    await earlier.read();
    await earlier.replace(Array.from({ length: 12 }, () => doc('A')));
    await earlier.close();

    // The page opened again, over the stored set.
    const backend = await makeBackend({ ...env, locks: createFakeLocks().manager });
    const store = new LocalDocumentStore({ backend: () => backend, loadExtract: noExtract });
    await store.configure(['A'], 'device');
    expect(store.list('A')).toHaveLength(12);

    const writes = watchWrites(database);
    const { document } = await store.add('A', new File(['nouvelle pièce'], 'ajout.txt'), new AbortController().signal);
    expect(writes).toEqual([`put ${document.id}`]);

    writes.length = 0;
    const gone = store.list('A')[0] as LocalDocument;
    await store.remove('A', gone.id);
    expect(writes).toEqual([`delete ${gone.id}`]);
    expect(await storedIds(env.indexedDB as IDBFactory, database)).toEqual(ids(store.list('A')));
  });

  it('keeps the earlier set whole when the transaction fails part-way, and writes the exact set next time', async () => {
    const env = world();
    const backend = await makeBackend(env);
    await backend.read();
    const [a, b, c, d] = [doc('A'), doc('A'), doc('A'), doc('A')];
    await backend.replace([a, b, c]);

    // b left out (a deletion made first), then the store refuses d.
    const put = FakeObjectStore.prototype.put;
    vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
      if ((value as { id: string }).id === d.id) throw new DOMException('refused', 'DataCloneError');
      return put.call(this, value, key);
    });
    await expect(backend.replace([a, c, d])).rejects.toThrow();
    expect(await storedIds(env.indexedDB as IDBFactory, database)).toEqual(ids([a, b, c]));

    vi.restoreAllMocks();
    await backend.replace([a, c, d]);
    expect(await storedIds(env.indexedDB as IDBFactory, database)).toEqual(ids([a, c, d]));
  });

  it('makes the exact set even when a record went from the database behind its back', async () => {
    const env = world();
    const backend = await makeBackend(env);
    await backend.read();
    const [a, b, c] = [doc('A'), doc('A'), doc('A')];
    await backend.replace([a, b]);
    await eraseFromElsewhere(env.indexedDB as IDBFactory, database, b.id);
    await backend.replace([a, b, c]);
    expect(await storedIds(env.indexedDB as IDBFactory, database)).toEqual(ids([a, b, c]));
  });
});
