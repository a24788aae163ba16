import { describe, expect, it } from 'vitest';
import { openText, sealText } from '../protection/sealed-text';
import { testDataKey } from '../testing/data-key';
import { settle } from '../testing/fake-clock';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage, quotaError, type SharedStorage } from '../testing/fake-storage';
import { LocalWorkspaceStore } from './local-workspace-store';
import { ProtectedWorkspaceStorage } from './protected-workspace-storage';
import { defaultWorkspace } from './workspace-record';
import { ENCRYPTED_WORKSPACE_KEY, STORAGE_CHANGED, WORKSPACE_KEY, workspaceLock, type WorkspaceLock } from './workspace-storage';

function workspaceText(question: string): string {
  return JSON.stringify({ ...defaultWorkspace(), draft: { question, facts: '', goal: '', documents: '' } });
}

const PLAIN = workspaceText('ancienne copie');
const OTHER = workspaceText('autre copie');

function setup(): { shared: SharedStorage; storage: Storage; lock: WorkspaceLock; locks: ReturnType<typeof createFakeLocks> } {
  const shared = createSharedStorage();
  const locks = createFakeLocks();
  const lock = workspaceLock(locks.manager);
  if (lock === null) throw new Error('no lock');
  return { shared, storage: shared.window('page').storage, lock, locks };
}

describe('ProtectedWorkspaceStorage opening and migration', () => {
  // Each row: what is stored before, whether the opening succeeds, and the
  // opened workspace. In every row no text is lost: what was stored is either
  // still there or readable under the sealed key.
  const rows: {
    name: string;
    plain: string | null;
    sealed: 'plain' | 'other' | 'garbage' | 'foreign-key' | 'not-a-workspace' | null;
    opens: boolean;
    read: string | null;
    plainAfter: 'kept' | 'removed';
  }[] = [
    { name: 'neither copy', plain: null, sealed: null, opens: true, read: null, plainAfter: 'removed' },
    { name: 'a plain copy only', plain: PLAIN, sealed: null, opens: true, read: PLAIN, plainAfter: 'removed' },
    { name: 'a sealed copy only', plain: null, sealed: 'other', opens: true, read: OTHER, plainAfter: 'removed' },
    { name: 'both, equal', plain: PLAIN, sealed: 'plain', opens: true, read: PLAIN, plainAfter: 'removed' },
    { name: 'both, different', plain: PLAIN, sealed: 'other', opens: false, read: null, plainAfter: 'kept' },
    { name: 'a damaged sealed copy and a plain one', plain: PLAIN, sealed: 'garbage', opens: false, read: null, plainAfter: 'kept' },
    { name: 'a copy sealed with another key', plain: PLAIN, sealed: 'foreign-key', opens: false, read: null, plainAfter: 'kept' },
    { name: 'a sealed text that is no workspace', plain: null, sealed: 'not-a-workspace', opens: false, read: null, plainAfter: 'removed' },
    // Left in place and answered as it is, for the store to offer its raw text.
    { name: 'a damaged plain copy', plain: '{"version":3}', sealed: null, opens: true, read: '{"version":3}', plainAfter: 'kept' },
    { name: 'a damaged plain copy beside a sealed one', plain: '{"version":3}', sealed: 'other', opens: false, read: null, plainAfter: 'kept' },
  ];

  it.each(rows)('with $name', async ({ plain, sealed, opens, read, plainAfter }) => {
    const { shared, storage, lock } = setup();
    const key = await testDataKey();
    const sealedTexts = {
      plain: await sealText(key, PLAIN),
      other: await sealText(key, OTHER),
      garbage: '{"version":1,"iv":"AAAA","ciphertext":"AAAA"}',
      'foreign-key': await sealText(await testDataKey(), PLAIN),
      'not-a-workspace': await sealText(key, '{"notes":[]}'),
    };
    if (plain !== null) storage.setItem(WORKSPACE_KEY, plain);
    const sealedBefore = sealed === null ? null : sealedTexts[sealed];
    if (sealedBefore !== null) storage.setItem(ENCRYPTED_WORKSPACE_KEY, sealedBefore);

    const opening = ProtectedWorkspaceStorage.open(key, storage, lock);
    if (!opens) {
      await expect(opening).rejects.toThrow();
      expect(shared.values.get(ENCRYPTED_WORKSPACE_KEY) ?? null).toBe(sealedBefore);
      expect(shared.values.get(WORKSPACE_KEY) ?? null).toBe(plainAfter === 'kept' ? plain : null);
      return;
    }
    const adapter = await opening;
    expect(adapter.getItem(WORKSPACE_KEY)).toBe(read);
    expect(shared.values.get(WORKSPACE_KEY) ?? null).toBe(plainAfter === 'kept' ? plain : null);
    const stored = shared.values.get(ENCRYPTED_WORKSPACE_KEY) ?? null;
    if (read === null || plainAfter === 'kept') {
      expect(stored).toBeNull();
    } else {
      expect(stored).not.toBeNull();
      expect(await openText(key, stored ?? '')).toBe(read);
      if (sealedBefore !== null) expect(stored).toBe(sealedBefore);
    }
  });

  it('never writes nor erases beside a damaged plain copy it left in place', async () => {
    const { shared, storage, lock } = setup();
    const damaged = '{"version":1,"draft":';
    storage.setItem(WORKSPACE_KEY, damaged);
    const adapter = await ProtectedWorkspaceStorage.open(await testDataKey(), storage, lock);
    await expect(adapter.setItem(WORKSPACE_KEY, PLAIN)).rejects.toThrow();
    await expect(adapter.removeItem(WORKSPACE_KEY)).rejects.toThrow();
    expect(adapter.getItem(WORKSPACE_KEY)).toBe(damaged);
    expect([shared.values.get(WORKSPACE_KEY), shared.values.has(ENCRYPTED_WORKSPACE_KEY)]).toEqual([damaged, false]);
  });

  it('keeps the plain copy when the sealed copy cannot be written', async () => {
    const { shared, lock } = setup();
    const page = shared.window('page');
    page.storage.setItem(WORKSPACE_KEY, PLAIN);
    page.failWith('setItem', quotaError());
    await expect(ProtectedWorkspaceStorage.open(await testDataKey(), page.storage, lock)).rejects.toThrow();
    expect(shared.values.get(WORKSPACE_KEY)).toBe(PLAIN);
    expect(shared.values.has(ENCRYPTED_WORKSPACE_KEY)).toBe(false);
  });

  it('migrates only under the workspace write lock', async () => {
    const { shared, storage, lock, locks } = setup();
    storage.setItem(WORKSPACE_KEY, PLAIN);
    const release = await locks.hold('zorvik.workspace.v1.write', { clientId: 'other-window' });
    const opening = ProtectedWorkspaceStorage.open(await testDataKey(), storage, lock);
    for (let step = 0; step < 10; step += 1) await settle();
    expect(locks.snapshot().pending.map((entry) => entry.name)).toEqual(['zorvik.workspace.v1.write']);
    expect(shared.values.has(ENCRYPTED_WORKSPACE_KEY)).toBe(false);
    release();
    await opening;
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
  });
});

describe('ProtectedWorkspaceStorage operations', () => {
  it('seals what it writes, reads it back, and erases it', async () => {
    const { shared, storage, lock } = setup();
    const key = await testDataKey();
    const adapter = await ProtectedWorkspaceStorage.open(key, storage, lock);
    await adapter.setItem(WORKSPACE_KEY, PLAIN);
    expect(adapter.getItem(WORKSPACE_KEY)).toBe(PLAIN);
    const stored = shared.values.get(ENCRYPTED_WORKSPACE_KEY) ?? '';
    expect(stored).not.toContain('ancienne');
    expect(await openText(key, stored)).toBe(PLAIN);
    expect(adapter.getItem('zorvik.profile.v1')).toBeNull();

    await adapter.removeItem(WORKSPACE_KEY);
    expect(adapter.getItem(WORKSPACE_KEY)).toBeNull();
    expect(shared.values.has(ENCRYPTED_WORKSPACE_KEY)).toBe(false);
  });

  it('refuses a text that is no workspace and any other key, writing nothing', async () => {
    const { shared, storage, lock } = setup();
    const adapter = await ProtectedWorkspaceStorage.open(await testDataKey(), storage, lock);
    await expect(adapter.setItem(WORKSPACE_KEY, '{"version":3}')).rejects.toThrow();
    await expect(adapter.setItem('zorvik.profile.v1', PLAIN)).rejects.toThrow();
    await expect(adapter.removeItem('zorvik.profile.v1')).rejects.toThrow();
    expect(shared.values.size).toBe(0);
  });

  it.each([
    ['another window sealed a new copy', (shared: SharedStorage, other: string) => shared.set(ENCRYPTED_WORKSPACE_KEY, other)],
    ['another window erased the copy', (shared: SharedStorage) => shared.remove(ENCRYPTED_WORKSPACE_KEY)],
    ['a plain copy appeared', (shared: SharedStorage) => shared.set(WORKSPACE_KEY, PLAIN)],
  ])('when %s, reads the change marker and neither writes nor erases', async (_, change) => {
    const { shared, storage, lock } = setup();
    const key = await testDataKey();
    const adapter = await ProtectedWorkspaceStorage.open(key, storage, lock);
    await adapter.setItem(WORKSPACE_KEY, PLAIN);
    change(shared, await sealText(key, OTHER));
    const after = new Map(shared.values);

    expect(adapter.getItem(WORKSPACE_KEY)).toBe(STORAGE_CHANGED);
    await expect(adapter.setItem(WORKSPACE_KEY, workspaceText('mine'))).rejects.toThrow();
    await expect(adapter.removeItem(WORKSPACE_KEY)).rejects.toThrow();
    expect(new Map(shared.values)).toEqual(after);
  });

  it('leaves the earlier sealed copy intact when a write fails', async () => {
    const { shared, lock } = setup();
    const page = shared.window('page');
    const key = await testDataKey();
    const adapter = await ProtectedWorkspaceStorage.open(key, page.storage, lock);
    await adapter.setItem(WORKSPACE_KEY, PLAIN);
    page.failWith('setItem', quotaError());
    await expect(adapter.setItem(WORKSPACE_KEY, OTHER)).rejects.toThrow();
    expect(await openText(key, shared.values.get(ENCRYPTED_WORKSPACE_KEY) ?? '')).toBe(PLAIN);
    expect(adapter.getItem(WORKSPACE_KEY)).toBe(PLAIN);
  });

  it('makes a write or an erasure fail when the room check after it fails, so the store reports a storage failure', async () => {
    // The web view keeps a small write in memory and fails to put it on disk later without a
    // word: the write reads back, only the room check after it tells.
    const { shared, lock } = setup();
    const page = shared.window('page');
    const key = await testDataKey();
    let room = true;
    let checks = 0;
    const adapter = await ProtectedWorkspaceStorage.open(key, page.storage, lock, () => {
      checks += 1;
      return room ? Promise.resolve() : Promise.reject(new Error('no room'));
    });
    const store = new LocalWorkspaceStore(adapter, lock);
    expect(await store.write(JSON.parse(PLAIN))).toBe(true);
    expect(checks).toBe(1);

    room = false;
    expect(await store.write(JSON.parse(OTHER))).toBe(false);
    expect(store.protection).toBe('failure');
    expect(checks).toBe(2);

    const erased = new LocalWorkspaceStore(await ProtectedWorkspaceStorage.open(key, page.storage, lock, () => Promise.reject(new Error('no room'))), lock);
    expect(erased.protection).toBeNull();
    expect(await erased.remove()).toBe(false);
    expect(erased.protection).toBe('failure');
  });
});
