// @vitest-environment node
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { storedDocument } from '../../testing/document-fixtures';
import { settleUntil } from '../../testing/fake-clock';
import { createFakeLocks } from '../../testing/fake-locks';
import type { LocalDocument } from '../records/document';
import { PERSISTED_MARKER, PLAIN_DATABASE, PLAIN_MESSAGES, PlainDocumentBackend, type PlainDocumentEnvironment } from './plain-backend';

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

function environment(overrides: Partial<PlainDocumentEnvironment> = {}) {
  const storage = memoryStorage();
  const locks = createFakeLocks();
  const env: PlainDocumentEnvironment = {
    indexedDB: new IDBFactory(),
    locks: locks.manager,
    localStorage: () => storage,
    ...overrides,
  };
  return { env, storage, locks };
}

const doc = (dossier: string) => storedDocument(dossier) as unknown as LocalDocument;

describe('PlainDocumentBackend', () => {
  it('stores a set whole, reads it back with its bytes, and marks whether documents are kept', async () => {
    const { env, storage } = environment();
    const backend = new PlainDocumentBackend(env);
    expect(backend.hasStored()).toBe(false);
    expect(await backend.read()).toEqual([]);
    const [a, b] = [doc('A'), doc('B')];
    await backend.replace([a, b]);
    expect(storage.items.get(PERSISTED_MARKER)).toBe('present');
    await backend.replace([b]);
    await backend.close();

    const reopened = new PlainDocumentBackend(env);
    const read = await reopened.read();
    expect(read.map((d) => d.id)).toEqual([b.id]);
    expect(await read[0]?.blob.text()).toBe(await b.blob.text());
    await reopened.replace([]);
    expect(storage.items.has(PERSISTED_MARKER)).toBe(false);
    expect(reopened.hasStored()).toBe(false);
  });

  it('keeps the stored set whole and the marker "pending" when a write fails part-way', async () => {
    const { env, storage } = environment();
    const backend = new PlainDocumentBackend(env);
    const kept = doc('A');
    await backend.replace([kept]);
    const noKey = { ...doc('A'), id: undefined } as unknown as LocalDocument;
    await expect(backend.replace([doc('B'), noKey])).rejects.toThrow(PLAIN_MESSAGES.writeFailed);
    expect(storage.items.get(PERSISTED_MARKER)).toBe('pending');
    expect(backend.hasStored()).toBe(true);
    expect((await backend.read()).map((d) => d.id)).toEqual([kept.id]);
  });

  it('counts documents as stored when local storage cannot be read', () => {
    const { env } = environment({
      localStorage: () => {
        throw new Error('SecurityError');
      },
    });
    expect(new PlainDocumentBackend(env).hasStored()).toBe(true);
  });

  it('lets one window own the documents until it closes them', async () => {
    const { env, locks } = environment();
    const first = new PlainDocumentBackend(env);
    await first.read();
    const second = new PlainDocumentBackend({ ...env, locks: locks.client('window-2') });
    await expect(second.read()).rejects.toThrow(PLAIN_MESSAGES.otherWindow);
    await first.close();
    expect(await second.read()).toEqual([]);
    expect(locks.snapshot().held.map((h) => h.clientId)).toEqual(['window-2']);
  });

  it.each([
    ['IndexedDB', { indexedDB: undefined }],
    ['Web Locks', { locks: undefined }],
  ])('is unavailable without %s', async (_label, missing) => {
    const backend = new PlainDocumentBackend(environment(missing).env);
    await expect(backend.read()).rejects.toThrow(PLAIN_MESSAGES.unsupported);
    await expect(backend.replace([])).rejects.toThrow(PLAIN_MESSAGES.unsupported);
  });

  it('reports a database that cannot be opened, releases the lock, and opens at a later try', async () => {
    const { env, locks } = environment();
    const factory = env.indexedDB as IDBFactory;
    let failures = 1;
    const failingOnce = {
      open: (name: string, version?: number) => {
        if (failures-- > 0) throw new Error('quota');
        return factory.open(name, version);
      },
    } as unknown as IDBFactory;
    const backend = new PlainDocumentBackend({ ...env, indexedDB: failingOnce });
    await expect(backend.read()).rejects.toThrow(PLAIN_MESSAGES.openFailed);
    expect(locks.snapshot().held).toEqual([]);
    expect(await backend.read()).toEqual([]);
  });

  it('reports an opening another window blocks, and closes the connection it makes once that window let go', async () => {
    const { env, locks } = environment();
    const factory = env.indexedDB as IDBFactory;
    // Another window holds the database and does not give way to a version change.
    const other = await new Promise<IDBDatabase>((resolve) => {
      const request = factory.open(PLAIN_DATABASE, 1);
      request.onupgradeneeded = () => request.result.createObjectStore('documents', { keyPath: 'id' });
      request.onsuccess = () => resolve(request.result);
    });
    other.onversionchange = () => {};
    // This window's opening needs an upgrade (a version above), so it waits for the other one.
    let late: IDBDatabase | null = null;
    const upgrading = {
      open: (name: string) => {
        const request = factory.open(name, 2);
        request.addEventListener('success', () => (late = request.result));
        return request;
      },
    } as unknown as IDBFactory;
    const backend = new PlainDocumentBackend({ ...env, indexedDB: upgrading });
    await expect(backend.read()).rejects.toThrow(PLAIN_MESSAGES.blocked);
    expect(locks.snapshot().held).toEqual([]);

    other.close();
    await settleUntil(() => late !== null);
    // Nobody holds the connection the request made at last: it is closed.
    expect(() => late?.transaction('documents')).toThrow();
  });

  it('gives way to a deletion from elsewhere and opens the database again at the next call', async () => {
    const { env } = environment();
    const backend = new PlainDocumentBackend(env);
    await backend.replace([doc('A')]);
    const deletion = (env.indexedDB as IDBFactory).deleteDatabase('zorvik.local-documents.v1');
    const outcome = await new Promise((resolve) => {
      deletion.onsuccess = () => resolve('deleted');
      deletion.onblocked = () => resolve('blocked');
    });
    expect(outcome).toBe('deleted');
    expect(await backend.read()).toEqual([]);
  });
});
