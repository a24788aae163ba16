import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { createFakeClock, settle, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage } from '../testing/fake-storage';
import { ProtectedWorkspaceStorage } from '../workspace/protected-workspace-storage';
import { defaultWorkspace } from '../workspace/workspace-record';
import { ENCRYPTED_WORKSPACE_KEY, WORKSPACE_KEY } from '../workspace/workspace-storage';
import { DOCUMENTS_OBJECT_STORE, openEncryptedDocumentDatabase } from '../documents/storage/encrypted-document-database';
import { createProtectedStorage, ENCRYPTED_JOURNAL_KEY, type ProtectionEnvironment } from './protected-storage';

const KEY_COMMAND = 'zorvik_local_data_key';
const VAULT_KEY = Array.from({ length: 32 }, (_, index) => (index * 37 + 11) % 256);
const WORKSPACE_TEXT = JSON.stringify({ ...defaultWorkspace(), version: 2 });

interface Page {
  fake: FakeInvoke;
  clock: FakeClock;
  storage: Storage;
  values: ReadonlyMap<string, string>;
  indexedDB: IDBFactory;
  environment: ProtectionEnvironment;
}

function page(overrides: Partial<ProtectionEnvironment> = {}, indexedDB = new IDBFactory()): Page {
  const fake = createFakeInvoke();
  const clock = createFakeClock();
  const locks = createFakeLocks();
  const shared = createSharedStorage();
  const storage = shared.window('page').storage;
  const environment: ProtectionEnvironment = {
    invoke: () => fake.invoke,
    indexedDB: () => indexedDB,
    subtle: () => crypto.subtle,
    localStorage: () => storage,
    locks: () => locks.manager,
    whenLoaded: () => Promise.resolve(),
    clock,
    ...overrides,
  };
  return { fake, clock, storage, values: shared.values, indexedDB, environment };
}

/** The vault of a device: `stored` is its key (null: none yet); creation stores VAULT_KEY. */
function vault(fake: FakeInvoke, stored: number[] | null): void {
  let key = stored;
  fake.handle(KEY_COMMAND, ({ create }) => {
    if (key === null && create === true) key = VAULT_KEY;
    return key;
  });
}

/** Runs the start to its end, moving the fake clock through the pauses between key reads. */
async function start(target: Page, protectedStorage = createProtectedStorage(target.environment)): Promise<boolean> {
  let answer: boolean | undefined;
  void protectedStorage.openProtectedStorage().then((value) => (answer = value));
  for (let step = 0; answer === undefined && step < 100; step += 1) {
    await target.clock.advance(100);
  }
  await settle();
  if (answer === undefined) throw new Error('the start did not end');
  return answer;
}

/**
 * Lets pending work (IndexedDB and Web Crypto included) run until `condition`
 * holds; the bound is wide because how many turns that takes depends on the
 * machine's load.
 */
async function until(condition: () => boolean): Promise<void> {
  await settleUntil(condition, 20_000);
}

function createFlags(fake: FakeInvoke): unknown[] {
  return fake.callsTo(KEY_COMMAND).map((call) => call.args.create);
}

async function storeSealedDocument(indexedDB: IDBFactory): Promise<void> {
  const database = await openEncryptedDocumentDatabase(indexedDB);
  await new Promise<void>((resolve, reject) => {
    const transaction = database.transaction(DOCUMENTS_OBJECT_STORE, 'readwrite');
    transaction.objectStore(DOCUMENTS_OBJECT_STORE).put({ id: 'doc', nonce: new Uint8Array(12), ciphertext: new ArrayBuffer(32) });
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(new Error('put failed'));
  });
  database.close();
}

describe('openProtectedStorage', () => {
  it('on a new device creates the key once, then publishes the key and the sealed workspace storage', async () => {
    const target = page();
    vault(target.fake, null);
    const protectedStorage = createProtectedStorage(target.environment);
    expect(protectedStorage.documentBackendSlot()).toEqual({ kind: 'unset' });

    expect(await start(target, protectedStorage)).toBe(true);
    expect(createFlags(target.fake)).toEqual([false, true]);
    expect(protectedStorage.isProtectedMode()).toBe(true);
    const key = protectedStorage.protectedKey();
    expect(key).not.toBeNull();
    expect(key?.extractable).toBe(false);
    expect(protectedStorage.documentBackendSlot()).toEqual({ kind: 'encrypted', key });
    const storage = protectedStorage.workspaceStorage(target.storage);
    expect(storage).toBeInstanceOf(ProtectedWorkspaceStorage);

    // What is sealed now opens at the next start with the key the vault keeps.
    await storage?.setItem(WORKSPACE_KEY, WORKSPACE_TEXT);
    expect(target.values.get(ENCRYPTED_WORKSPACE_KEY)).not.toContain('dossiers');
    const restarted = createProtectedStorage(target.environment);
    expect(await start(target, restarted)).toBe(true);
    expect(createFlags(target.fake)).toEqual([false, true, false]);
    expect(restarted.workspaceStorage(target.storage)?.getItem(WORKSPACE_KEY)).toBe(WORKSPACE_TEXT);
  });

  it.each([
    ['31 integers', VAULT_KEY.slice(0, 31)],
    ['33 integers', [...VAULT_KEY, 0]],
    ['an integer of 256', [...VAULT_KEY.slice(0, 31), 256]],
    ['a fraction', [...VAULT_KEY.slice(0, 31), 1.5]],
    ['a negative integer', [...VAULT_KEY.slice(0, 31), -1]],
    ['a boolean inside', [...VAULT_KEY.slice(0, 31), true]],
    ['a text', 'key'],
    ['an object', { key: VAULT_KEY }],
  ])('counts an answer of %s as a failed read, retried after 100 ms, then creates the key', async (_, answer) => {
    const target = page();
    target.fake.handle(KEY_COMMAND, ({ create }) => (create === true ? VAULT_KEY : answer));
    const protectedStorage = createProtectedStorage(target.environment);
    const opening = protectedStorage.openProtectedStorage();
    await until(() => target.clock.pendingTimers > 0);
    expect(createFlags(target.fake)).toEqual([false]);
    await target.clock.advance(99);
    expect(createFlags(target.fake)).toHaveLength(1);
    await target.clock.advance(1);
    expect(createFlags(target.fake)).toHaveLength(2);
    // Twenty reads, each followed by its pause, then one creation.
    await target.clock.advance(19 * 100);
    await expect(opening).resolves.toBe(true);
    expect(createFlags(target.fake)).toEqual([...Array(20).fill(false), true]);
  });

  it('takes the first key that answers after rejected reads, without creating one', async () => {
    const target = page();
    for (let count = 0; count < 3; count += 1) target.fake.rejectOnce(KEY_COMMAND, 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    vault(target.fake, VAULT_KEY);
    expect(await start(target)).toBe(true);
    expect(createFlags(target.fake)).toEqual([false, false, false, false]);
  });

  it.each([
    ['a sealed workspace', (target: Page) => target.storage.setItem(ENCRYPTED_WORKSPACE_KEY, 'sealed')],
    ['a sealed journal', (target: Page) => target.storage.setItem(ENCRYPTED_JOURNAL_KEY, 'sealed')],
    ['only sealed documents', (target: Page) => storeSealedDocument(target.indexedDB)],
  ])('never creates a key over %s when the vault has none or cannot answer', async (_, seed) => {
    for (const answer of ['none', 'rejected'] as const) {
      const target = page();
      await seed(target);
      if (answer === 'none') vault(target.fake, null);
      else target.fake.handle(KEY_COMMAND, () => Promise.reject('LOCAL_STORAGE_KEY_UNAVAILABLE'));
      const protectedStorage = createProtectedStorage(target.environment);
      expect(await start(target, protectedStorage)).toBe(false);
      expect(createFlags(target.fake)).not.toContain(true);
      expect(protectedStorage.protectedKey()).toBeNull();
      expect(protectedStorage.workspaceStorage(target.storage)).toBeNull();
      expect(protectedStorage.documentBackendSlot()).toEqual({ kind: 'none' });
      // Nothing was written: the seeded value is all the storage holds.
      expect([...target.values.values()].every((value) => value === 'sealed')).toBe(true);
    }
  });

  it.each([
    ['no command channel', { invoke: () => undefined }],
    ['no IndexedDB', { indexedDB: () => undefined }],
    ['no Web Crypto', { subtle: () => undefined }],
    ['no local storage', { localStorage: () => null }],
    ['no Web Locks', { locks: () => null }],
    ['a creation answering null', {}],
  ] as [string, Partial<ProtectionEnvironment>][])('fails with %s and publishes nothing', async (name, overrides) => {
    const target = page(overrides);
    if (name === 'a creation answering null') target.fake.handle(KEY_COMMAND, () => null);
    else vault(target.fake, VAULT_KEY);
    const protectedStorage = createProtectedStorage(target.environment);
    expect(await start(target, protectedStorage)).toBe(false);
    expect(protectedStorage.isProtectedMode()).toBe(true);
    expect(protectedStorage.protectedKey()).toBeNull();
    expect(protectedStorage.workspaceStorage(target.storage)).toBeNull();
    expect(protectedStorage.documentBackendSlot()).toEqual({ kind: 'none' });
  });

  it('publishes nothing when the workspace migration fails, and keeps both copies', async () => {
    const target = page();
    vault(target.fake, VAULT_KEY);
    const first = createProtectedStorage(target.environment);
    expect(await start(target, first)).toBe(true);
    await first.workspaceStorage(target.storage)?.setItem(WORKSPACE_KEY, WORKSPACE_TEXT);
    const sealed = target.values.get(ENCRYPTED_WORKSPACE_KEY);
    const differentPlain = JSON.stringify({ ...defaultWorkspace(), draft: { question: 'autre', facts: '', goal: '', documents: '' } });
    target.storage.setItem(WORKSPACE_KEY, differentPlain);

    const second = createProtectedStorage(target.environment);
    expect(await start(target, second)).toBe(false);
    expect(second.protectedKey()).toBeNull();
    expect(second.documentBackendSlot()).toEqual({ kind: 'none' });
    expect(target.values.get(ENCRYPTED_WORKSPACE_KEY)).toBe(sealed);
    expect(target.values.get(WORKSPACE_KEY)).toBe(differentPlain);
  });

  it('waits for the document to finish loading before anything else', async () => {
    let loaded!: () => void;
    const target = page({ whenLoaded: () => new Promise<void>((resolve) => (loaded = resolve)) });
    vault(target.fake, VAULT_KEY);
    const opening = createProtectedStorage(target.environment).openProtectedStorage();
    await settle();
    expect(target.fake.calls).toHaveLength(0);
    loaded();
    await expect(opening).resolves.toBe(true);
  });

  it('leaves plain mode alone: the workspace storage is the page storage itself', () => {
    const target = page();
    const protectedStorage = createProtectedStorage(target.environment);
    expect(protectedStorage.isProtectedMode()).toBe(false);
    expect(protectedStorage.workspaceStorage(target.storage)).toBe(target.storage);
    expect(protectedStorage.documentBackendSlot()).toEqual({ kind: 'unset' });
  });
});
