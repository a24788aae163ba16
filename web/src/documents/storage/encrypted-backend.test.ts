// @vitest-environment node
import { IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { openDocument, sealDocument } from './sealed-document';
import { storedDocument } from '../../testing/document-fixtures';
import { createFakeLocks } from '../../testing/fake-locks';
import type { LocalDocument } from '../records/document';
import { ENCRYPTED_MESSAGES, EncryptedDocumentBackend } from './encrypted-backend';
import { PERSISTED_MARKER, PlainDocumentBackend, type PlainDocumentEnvironment } from './plain-backend';
import { LocalDocumentStore } from '../store';

const newKey = () =>
  crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']) as Promise<CryptoKey>;

function world() {
  const items = new Map<string, string>();
  const locks = createFakeLocks();
  const env: PlainDocumentEnvironment = {
    indexedDB: new IDBFactory(),
    locks: locks.manager,
    localStorage: () => ({
      getItem: (k) => items.get(k) ?? null,
      setItem: (k, v) => void items.set(k, v),
      removeItem: (k) => void items.delete(k),
    }),
  };
  return { env, items, locks };
}

async function sealedRecords(factory: IDBFactory): Promise<Record<string, unknown>[]> {
  const request = factory.open('zorvik.encrypted-documents.v1', 1);
  const db = await new Promise<IDBDatabase>((resolve) => {
    request.onsuccess = () => resolve(request.result);
  });
  const all = db.transaction('documents').objectStore('documents').getAll();
  const records = await new Promise<Record<string, unknown>[]>((resolve) => {
    all.onsuccess = () => resolve(all.result as Record<string, unknown>[]);
  });
  db.close();
  return records;
}

function countingSeal() {
  const sealed: string[] = [];
  const seal = (key: CryptoKey, document: LocalDocument) => {
    sealed.push(document.id);
    return sealDocument(key, document);
  };
  return { sealed, seal };
}

/** What an older version left in the plain database (written by a window since closed). */
async function writePlain(env: PlainDocumentEnvironment, documents: LocalDocument[]) {
  const plain = new PlainDocumentBackend(env);
  await plain.replace(documents);
  await plain.close();
}

const doc = (dossier: string, fields: Record<string, unknown> = {}) =>
  storedDocument(dossier, fields) as unknown as LocalDocument;

describe('EncryptedDocumentBackend', () => {
  it('moves plain documents into sealed records, then erases the plain copies', async () => {
    const { env, items } = world();
    const [a, b] = [doc('A', { text: 'secret du client' }), doc('B')];
    await writePlain(env, [a, b]);

    const key = await newKey();
    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB);
    const opened = await backend.read();
    expect(opened.map((d) => [d.id, d.text])).toEqual([a, b].map((d) => [d.id, d.text]));
    expect(items.has(PERSISTED_MARKER)).toBe(false);

    const records = await sealedRecords(env.indexedDB as IDBFactory);
    expect(records.map((r) => Object.keys(r).sort())).toEqual([['ciphertext', 'id', 'nonce'], ['ciphertext', 'id', 'nonce']]);
    const stored = new TextDecoder('latin1').decode(records[0]?.ciphertext as ArrayBuffer);
    expect(stored).not.toContain('secret');
    expect(await backend.read()).toHaveLength(2);
  });

  it('keeps both copies when the sealed set differs from the plain one', async () => {
    const { env, items } = world();
    const key = await newKey();
    const earlier = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB);
    const a = doc('A');
    await earlier.replace([a]);
    await earlier.close();
    await writePlain(env, [a, doc('A')]);

    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB);
    await expect(backend.read()).rejects.toThrow(ENCRYPTED_MESSAGES.notVerified);
    expect(items.get(PERSISTED_MARKER)).toBe('present');
    expect(await sealedRecords(env.indexedDB as IDBFactory)).toHaveLength(1);
  });

  it('refuses records sealed under another identifier or with another key', async () => {
    const { env } = world();
    const key = await newKey();
    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB);
    await backend.replace([doc('A')]);
    await backend.close();
    const otherKey = new EncryptedDocumentBackend(await newKey(), new PlainDocumentBackend(env), env.indexedDB);
    await expect(otherKey.read()).rejects.toThrow(ENCRYPTED_MESSAGES.notVerified);
    await otherKey.close();

    const record = (await sealedRecords(env.indexedDB as IDBFactory))[0] as Record<string, unknown>;
    await expect(openDocument(key, { ...record, id: 'another' })).rejects.toThrow();
  });

  it('shows a second window the migration message while the first owns the documents', async () => {
    const { env, locks } = world();
    const key = await newKey();
    const first = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB);
    await first.read();
    const second = new EncryptedDocumentBackend(
      key,
      new PlainDocumentBackend({ ...env, locks: locks.client('window-2') }),
      env.indexedDB,
    );
    await expect(second.read()).rejects.toThrow(ENCRYPTED_MESSAGES.notVerified);
  });

  it('seals only the documents that changed, and refuses further use once closed', async () => {
    const { env } = world();
    const key = await newKey();
    const { sealed, seal } = countingSeal();
    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB, { seal });
    const [a, b, c] = [doc('A'), doc('A'), doc('A')];
    await backend.replace([a, b]);
    await backend.replace([a, b, c]);
    await backend.replace([b, c]);
    expect(sealed).toEqual([a.id, b.id, c.id]);
    expect((await sealedRecords(env.indexedDB as IDBFactory)).map((r) => r.id).sort()).toEqual([b.id, c.id].sort());
    await backend.close();
    await expect(backend.replace([])).rejects.toThrow(ENCRYPTED_MESSAGES.notConfirmed);
  });

  it('refuses a database of more than 40,000 records without loading them', async () => {
    const { env } = world();
    const factory = env.indexedDB as IDBFactory;
    const db = await new Promise<IDBDatabase>((resolve) => {
      const request = factory.open('zorvik.encrypted-documents.v1', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('documents', { keyPath: 'id' });
      request.onsuccess = () => resolve(request.result);
    });
    await new Promise<void>((resolve) => {
      const transaction = db.transaction('documents', 'readwrite');
      const store = transaction.objectStore('documents');
      for (let i = 0; i <= 40_000; i += 1) store.put({ id: `r${i}` });
      transaction.oncomplete = () => resolve();
    });
    db.close();

    const getAll = vi.spyOn(FakeObjectStore.prototype, 'getAll');
    try {
      const backend = new EncryptedDocumentBackend(await newKey(), new PlainDocumentBackend(env), factory);
      await expect(backend.read()).rejects.toThrow(ENCRYPTED_MESSAGES.notVerified);
      // Only the plain database (empty) was read whole.
      expect(getAll.mock.contexts.map((store) => (store as IDBObjectStore).transaction.db.name)).toEqual(['zorvik.local-documents.v1']);
    } finally {
      getAll.mockRestore();
    }
    // Writing 40,001 records into the in-memory database takes about a second
    // alone and several on a busy machine: the bound is for a hang, not speed.
  }, 60_000);

  it('is unavailable without a database', async () => {
    const { env } = world();
    const backend = new EncryptedDocumentBackend(await newKey(), new PlainDocumentBackend(env), undefined);
    expect(backend.hasStored()).toBe(true);
    await expect(backend.replace([])).rejects.toThrow(ENCRYPTED_MESSAGES.unavailable);
  });
});

describe('LocalDocumentStore over sealed records', () => {
  it('reopens a dossier without sealing its documents again, and seals only an addition', async () => {
    const { env } = world();
    const key = await newKey();
    const first = new LocalDocumentStore({
      backend: () => new EncryptedDocumentBackend(key, new PlainDocumentBackend(env), env.indexedDB),
    });
    await first.configure(['A'], 'device');
    for (const name of ['a.txt', 'b.txt']) await first.add('A', new File([name], name), new AbortController().signal);

    const { sealed, seal } = countingSeal();
    // The page opened again: the first page's lock went with it.
    const restarted = { ...env, locks: createFakeLocks().manager };
    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(restarted), env.indexedDB, { seal });
    const reopened = new LocalDocumentStore({ backend: () => backend });
    await reopened.configure(['A'], 'device');
    expect(reopened.list('A').map((d) => d.name).sort()).toEqual(['a.txt', 'b.txt']);
    expect(sealed).toEqual([]);
    const { document } = await reopened.add('A', new File(['c'], 'c.txt'), new AbortController().signal);
    expect(sealed).toEqual([document.id]);
  });
});
