import { describe, expect, it } from 'vitest';
import { settle, settleUntil } from '../testing/fake-clock';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage, quotaError } from '../testing/fake-storage';
import { LocalWorkspaceStore } from './local-workspace-store';
import { defaultWorkspace, newDossier, type WorkspaceRecord } from './workspace-record';
import { STORAGE_CHANGED, WORKSPACE_KEY, workspaceLock, type WorkspaceStorage } from './workspace-storage';

function workspace(question: string): WorkspaceRecord {
  return { ...defaultWorkspace(), version: 2, draft: { question, facts: '', goal: '', documents: '' } };
}

function text(record: WorkspaceRecord): string {
  return JSON.stringify(record);
}

const STORED = text(workspace('copie enregistrée'));

function twoWindows() {
  const shared = createSharedStorage();
  const locks = createFakeLocks();
  const lockOf = (client: string) => workspaceLock(client === 'first' ? locks.manager : locks.client(client));
  return { shared, locks, first: shared.window('first'), second: shared.window('second'), lockOf };
}

function corruptText(dossiers: unknown[], extra: Record<string, unknown> = {}): string {
  return JSON.stringify({ ...defaultWorkspace(), dossiers, ...extra });
}

const dossierAt = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: 't',
  notes: '',
  preparation: null,
  updatedAt: '2025-06-15T12:00:00.000Z',
  ...extra,
});

describe('LocalWorkspaceStore construction', () => {
  it('opens the stored record, keeping it as the baseline', () => {
    const { shared, first, lockOf } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    expect(store.workspace).toEqual(workspace('copie enregistrée'));
    expect(store.protection).toBeNull();
    expect(store.initiallyPersisted).toBe(true);
    expect(store.recoveryRaw).toBe(STORED);
  });

  it('starts from the default record when nothing is stored', () => {
    const { first, lockOf } = twoWindows();
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    expect(store.workspace).toEqual(defaultWorkspace());
    expect(store.protection).toBeNull();
    expect(store.initiallyPersisted).toBe(false);
  });

  it.each([
    ['version 3', corruptText([], { version: 3 })],
    ['201 dossiers', corruptText(Array.from({ length: 201 }, (_, index) => dossierAt(`d${index}`)))],
    ['two dossiers with one id', corruptText([dossierAt('a'), dossierAt('a')])],
    ['a related text of 201 characters', corruptText([dossierAt('a', { related: 'x'.repeat(201) })])],
    ['a text that is not JSON', 'zorvik'],
  ])('turns a stored copy with %s into "corrupt", offers it raw and never touches it', async (_, stored) => {
    const { shared, first, lockOf } = twoWindows();
    shared.set(WORKSPACE_KEY, stored);
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    expect(store.protection).toBe('corrupt');
    expect(store.workspace).toEqual(defaultWorkspace());
    expect(store.recoveryRaw).toBe(stored);
    expect(store.initiallyPersisted).toBe(false);
    expect(await store.write(workspace('nouveau'))).toBe(false);
    expect(await store.remove()).toBe(false);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(stored);
  });

  it('is "unavailable" without a storage or when reading it throws', () => {
    const { first, lockOf } = twoWindows();
    expect(new LocalWorkspaceStore(null, lockOf('first')).protection).toBe('unavailable');
    first.failWith('getItem', new DOMException('denied', 'SecurityError'));
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    expect(store.protection).toBe('unavailable');
    expect(store.initiallyPersisted).toBe(false);
  });

  it('without Web Locks reads the stored copy but is "unsupported" and never writes', async () => {
    const { shared, first } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const store = new LocalWorkspaceStore(first.storage, null);
    expect(store.workspace).toEqual(workspace('copie enregistrée'));
    expect(store.protection).toBe('unsupported');
    expect(store.initiallyPersisted).toBe(false);
    expect(await store.write(workspace('nouveau'))).toBe(false);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(STORED);
  });

  it('treats the change marker of the sealed storage as a conflict, not as a damaged copy', () => {
    // The sealed copy changed between the protected start and this read.
    const changed: WorkspaceStorage = { getItem: () => STORAGE_CHANGED, setItem: () => undefined, removeItem: () => undefined };
    const store = new LocalWorkspaceStore(changed, workspaceLock(createFakeLocks().manager));
    expect(store.protection).toBe('conflict');
    expect(store.recoveryRaw).toBeNull();
    expect(store.workspace).toEqual(defaultWorkspace());
    expect(store.initiallyPersisted).toBe(false);
  });
});

describe('LocalWorkspaceStore writes', () => {
  it('writes and erases in call order, each verified', async () => {
    const { shared, first, lockOf } = twoWindows();
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    const results = await Promise.all([store.write(workspace('un')), store.remove(), store.write(workspace('deux'))]);
    expect(results).toEqual([true, true, true]);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(text(workspace('deux')));
    expect(store.protection).toBeNull();
    // A later write goes over the page's own last text.
    expect(await store.write(workspace('trois'))).toBe(true);
  });

  it('leaves the earlier copy intact when a write fails, and stops writing', async () => {
    const { shared, first, lockOf } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    first.failWith('setItem', quotaError());
    expect(await store.write(workspace('trop grand'))).toBe(false);
    expect(store.protection).toBe('failure');
    expect(shared.values.get(WORKSPACE_KEY)).toBe(STORED);
    first.failWith('setItem', null);
    expect(await store.write(workspace('plus tard'))).toBe(false);
    expect(await store.remove()).toBe(false);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(STORED);
  });

  it('counts a write that does not read back as a failure', async () => {
    const values = new Map<string, string>();
    const forgetful: WorkspaceStorage = {
      getItem: (key) => values.get(key) ?? null,
      setItem: () => undefined,
      removeItem: (key) => void values.delete(key),
    };
    const store = new LocalWorkspaceStore(forgetful, workspaceLock(createFakeLocks().manager));
    expect(await store.write(workspace('perdu'))).toBe(false);
    expect(store.protection).toBe('failure');
  });

  it('refuses to store a record the next start could not read', async () => {
    const { shared, first, lockOf } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const store = new LocalWorkspaceStore(first.storage, lockOf('first'));
    const oversized = { ...workspace(''), dossiers: [newDossier('x'.repeat(100_001), null)] };
    expect(await store.write(oversized)).toBe(false);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(STORED);
  });

  it('fails when the write lock cannot be taken', async () => {
    const { shared, first } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const store = new LocalWorkspaceStore(first.storage, () => Promise.reject(new DOMException('gone', 'AbortError')));
    expect(await store.write(workspace('x'))).toBe(false);
    expect(store.protection).toBe('failure');
    expect(shared.values.get(WORKSPACE_KEY)).toBe(STORED);
  });
});

/**
 * A storage whose writes finish only when the test lets them: each setItem
 * (and removeItem) is noted and waits for `finish()`, so a write can be held
 * running while others are queued behind it.
 */
function heldStorage() {
  const values = new Map<string, string>();
  const calls: (string | null)[] = [];
  const waiting: (() => void)[] = [];
  let failing = false;
  const held = (apply: () => void) =>
    new Promise<void>((resolve, reject) => {
      waiting.push(() => {
        if (failing) return reject(quotaError());
        apply();
        resolve();
      });
    });
  const storage: WorkspaceStorage = {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => {
      calls.push(value);
      return held(() => values.set(key, value));
    },
    removeItem: (key) => {
      calls.push(null);
      return held(() => values.delete(key));
    },
  };
  return {
    storage,
    values,
    calls,
    failNext: () => void (failing = true),
    /** Lets the running write finish, then lets the queue reach its next write. */
    async finish(): Promise<void> {
      await settleUntil(() => waiting.length > 0);
      waiting.shift()?.();
      await settle();
    },
  };
}

describe('LocalWorkspaceStore merges the writes waiting behind a running one', () => {
  it('stores only the latest of the changes made during a write, and counts each saved once it is read back', async () => {
    const held = heldStorage();
    const store = new LocalWorkspaceStore(held.storage, workspaceLock(createFakeLocks().manager));
    const outcomes: string[] = [];
    const note = (name: string) => (stored: boolean) => outcomes.push(`${name}:${stored}`);
    void store.write(workspace('a')).then(note('a'));
    await settleUntil(() => held.calls.length === 1);
    void store.write(workspace('ab')).then(note('ab'));
    void store.write(workspace('abc')).then(note('abc'));
    void store.write(workspace('abcd')).then(note('abcd'));

    await held.finish();
    expect(outcomes).toEqual(['a:true']);
    // The three waiting writes became one write of the last state; none
    // counts as saved before that state is stored.
    expect(held.calls).toEqual([text(workspace('a')), text(workspace('abcd'))]);
    expect(held.values.get(WORKSPACE_KEY)).toBe(text(workspace('a')));

    await held.finish();
    expect(outcomes).toEqual(['a:true', 'ab:true', 'abc:true', 'abcd:true']);
    expect(held.values.get(WORKSPACE_KEY)).toBe(text(workspace('abcd')));
    expect(held.calls).toHaveLength(2);
    // Writes after that run as before, over the page's own last text.
    const later = store.write(workspace('e'));
    await held.finish();
    expect(await later).toBe(true);
  });

  it('keeps a removal in its place: writes on each side of it are merged only with their neighbours', async () => {
    const held = heldStorage();
    const store = new LocalWorkspaceStore(held.storage, workspaceLock(createFakeLocks().manager));
    const results = [store.write(workspace('1'))];
    await settleUntil(() => held.calls.length === 1);
    results.push(store.write(workspace('2')), store.write(workspace('3')), store.remove(), store.write(workspace('4')), store.write(workspace('5')));
    for (let step = 0; step < 4; step += 1) await held.finish();
    expect(held.calls).toEqual([text(workspace('1')), text(workspace('3')), null, text(workspace('5'))]);
    expect(await Promise.all(results)).toEqual([true, true, true, true, true, true]);
    expect(held.values.get(WORKSPACE_KEY)).toBe(text(workspace('5')));
  });

  it('reports a failed merged write to every change it carried, leaving the earlier copy', async () => {
    const held = heldStorage();
    const store = new LocalWorkspaceStore(held.storage, workspaceLock(createFakeLocks().manager));
    const first = store.write(workspace('gardé'));
    await settleUntil(() => held.calls.length === 1);
    const merged = [store.write(workspace('perdu 1')), store.write(workspace('perdu 2'))];
    await held.finish();
    held.failNext();
    await held.finish();
    expect(await first).toBe(true);
    expect(await Promise.all(merged)).toEqual([false, false]);
    expect(store.protection).toBe('failure');
    expect(held.values.get(WORKSPACE_KEY)).toBe(text(workspace('gardé')));
  });
});

describe('Two windows over one storage', () => {
  it('a window learns of the other one\'s write through the storage event and keeps its hands off', async () => {
    const { shared, first, second, lockOf } = twoWindows();
    shared.set(WORKSPACE_KEY, STORED);
    const one = new LocalWorkspaceStore(first.storage, lockOf('first'));
    const two = new LocalWorkspaceStore(second.storage, lockOf('second'));
    second.events.addEventListener('storage', (event) => {
      if ((event as StorageEvent).key === WORKSPACE_KEY) two.detectExternalChange();
    });

    expect(await one.write(workspace('fenêtre 1'))).toBe(true);
    await settle();
    expect(two.protection).toBe('conflict');
    expect(await two.write(workspace('fenêtre 2'))).toBe(false);
    expect(await two.remove()).toBe(false);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(text(workspace('fenêtre 1')));
    // The first window, whose copy it is, goes on.
    expect(await one.write(workspace('fenêtre 1, suite'))).toBe(true);
  });

  it('never overwrites a newer copy even before the event arrives', async () => {
    const { shared, first, second, lockOf } = twoWindows();
    const one = new LocalWorkspaceStore(first.storage, lockOf('first'));
    const two = new LocalWorkspaceStore(second.storage, lockOf('second'));
    const [written, refused] = await Promise.all([one.write(workspace('premier')), two.write(workspace('second'))]);
    expect([written, refused]).toEqual([true, false]);
    expect(two.protection).toBe('conflict');
    expect(shared.values.get(WORKSPACE_KEY)).toBe(text(workspace('premier')));
  });

  it('an erasure elsewhere or a cleared storage is a conflict too', async () => {
    for (const change of ['erase', 'clear'] as const) {
      const { shared, first, second, lockOf } = twoWindows();
      shared.set(WORKSPACE_KEY, STORED);
      const two = new LocalWorkspaceStore(second.storage, lockOf('second'));
      if (change === 'erase') first.storage.removeItem(WORKSPACE_KEY);
      else first.storage.clear();
      two.detectExternalChange();
      expect(two.protection).toBe('conflict');
      expect(await two.write(workspace('x'))).toBe(false);
      expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
    }
  });
});
