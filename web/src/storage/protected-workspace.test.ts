// The workspace over the sealed storage, from the protected start to a
// restart of the page.
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { MemoryPiecesRegister } from '../documents/memory-pieces';
import { createProtectedStorage, type ProtectionEnvironment } from './protected-storage';
import { createFakeClock, settleUntil } from '../testing/fake-clock';
import { createFakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage, type SharedStorage } from '../testing/fake-storage';
import { LocalWorkspaceStore } from '../workspace/local-workspace-store';
import { bindWorkspaceWindow, WorkspaceController } from '../workspace/workspace-controller';
import { ENCRYPTED_WORKSPACE_KEY, WORKSPACE_KEY, workspaceLock } from '../workspace/workspace-storage';

// Sealing runs on Web Crypto's own threads, so the number of turns a write
// takes depends on the machine's load: wait for its end, within a wide bound.
const SEALING_TURNS = 20_000;

const VAULT_KEY = Array.from({ length: 32 }, (_, index) => (index * 13 + 5) % 256);

/** One device: its storage, its IndexedDB and its vault, shared by every page started on it. */
function device() {
  const shared = createSharedStorage();
  const indexedDB = new IDBFactory();
  const locks = createFakeLocks();
  let vaultKey: number[] | null = null;
  async function startPage(name: string) {
    const fake = createFakeInvoke();
    fake.handle('zorvik_local_data_key', ({ create }) => {
      if (vaultKey === null && create === true) vaultKey = VAULT_KEY;
      return vaultKey;
    });
    const view = shared.window(name);
    const manager = locks.client(name);
    const environment: ProtectionEnvironment = {
      invoke: () => fake.invoke,
      indexedDB: () => indexedDB,
      subtle: () => crypto.subtle,
      localStorage: () => view.storage,
      locks: () => manager,
      whenLoaded: () => Promise.resolve(),
      clock: createFakeClock(),
    };
    const protectedStorage = createProtectedStorage(environment);
    const opened = await protectedStorage.openProtectedStorage();
    const store = new LocalWorkspaceStore(protectedStorage.workspaceStorage(view.storage), workspaceLock(manager));
    return { opened, store, view, protectedStorage };
  }
  return { shared, startPage };
}

function controllerOver(store: LocalWorkspaceStore): WorkspaceController {
  return new WorkspaceController({
    store,
    pieces: new MemoryPiecesRegister(store.workspace),
    documents: { suspend: () => undefined, configure: () => Promise.resolve() },
    profileStorage: null,
    clock: createFakeClock(),
  });
}

function nothingReadable(shared: SharedStorage, words: string[]): boolean {
  return [...shared.values.values()].every((value) => words.every((word) => !value.includes(word)));
}

describe('the workspace in protected mode', () => {
  it('migrates a plain copy, stores every change sealed, and reads it back after a restart', async () => {
    const { shared, startPage } = device();
    shared.set(WORKSPACE_KEY, JSON.stringify({ version: 1, draft: { question: 'ancienne', facts: '', goal: '', documents: '' }, preparation: null, dossiers: [] }));

    const first = await startPage('first');
    expect(first.opened).toBe(true);
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
    const controller = controllerOver(first.store);
    expect(controller.snapshot.record.draft.question).toBe('ancienne');
    expect(controller.snapshot.retention).toBe('device');
    await controller.documentsSettled();
    controller.editDraft('question', 'Puis-je résilier mon bail ?');
    controller.createDossier('Bail Lefèvre', false, { category: '', related: '', reference: '' });
    await settleUntil(() => controller.snapshot.pendingWrites === 0, SEALING_TURNS);
    expect(shared.values.has(ENCRYPTED_WORKSPACE_KEY)).toBe(true);
    expect(nothingReadable(shared, ['résilier', 'Lefèvre', 'dossiers', 'ancienne'])).toBe(true);

    const second = await startPage('second');
    expect(second.opened).toBe(true);
    expect(second.store.protection).toBeNull();
    expect(second.store.workspace.draft.question).toBe('Puis-je résilier mon bail ?');
    expect(second.store.workspace.dossiers.map((dossier) => dossier.title)).toEqual(['Bail Lefèvre']);
  });

  it('a damaged plain copy found at the start is a corrupt copy offered for its raw export, and stays as it was', async () => {
    const { shared, startPage } = device();
    const damaged = '{"version":1,"draft":{"question":"ancienne"';
    shared.set(WORKSPACE_KEY, damaged);
    const page = await startPage('first');
    expect(page.opened).toBe(true);
    const controller = controllerOver(page.store);
    expect(controller.snapshot.protection).toBe('corrupt');
    expect(controller.snapshot.rawCopy).toBe(damaged);
    controller.editDraft('question', 'nouvelle');
    await controller.clearAll();
    expect(shared.values.get(WORKSPACE_KEY)).toBe(damaged);
    expect(shared.values.has(ENCRYPTED_WORKSPACE_KEY)).toBe(false);
  });

  it('a sealed copy changed by another window before the store reads it is a conflict, never offered raw', async () => {
    const { startPage } = device();
    const first = await startPage('first');
    const firstController = controllerOver(first.store);
    await firstController.documentsSettled();
    await firstController.setRetention('device');

    // The second page opens its sealed storage; the first writes before the
    // second page's store reads.
    const second = await startPage('second');
    const secondStorage = second.protectedStorage.workspaceStorage(second.view.storage);
    firstController.editDraft('question', 'écrit par la première fenêtre');
    await settleUntil(() => firstController.snapshot.pendingWrites === 0, SEALING_TURNS);
    const late = new LocalWorkspaceStore(secondStorage, workspaceLock(createFakeLocks().manager));
    expect(late.protection).toBe('conflict');
    expect(late.recoveryRaw).toBeNull();
    expect(controllerOver(late).snapshot.rawCopy).toBeNull();
  });

  it('a write the storage did not keep is a storage failure, not another window\'s change', async () => {
    // The web view takes a write in memory and goes back to the earlier copy when writing
    // it to disk fails (a full disk): the stored copy is then the one this page wrote before.
    const { shared, startPage } = device();
    const page = await startPage('first');
    const controller = controllerOver(page.store);
    await controller.documentsSettled();
    await controller.setRetention('device');
    controller.editDraft('question', 'première version');
    await settleUntil(() => controller.snapshot.pendingWrites === 0, SEALING_TURNS);
    const earlier = shared.values.get(ENCRYPTED_WORKSPACE_KEY) as string;
    controller.editDraft('question', 'deuxième version');
    await settleUntil(() => controller.snapshot.pendingWrites === 0, SEALING_TURNS);
    shared.set(ENCRYPTED_WORKSPACE_KEY, earlier);

    controller.editDraft('question', 'troisième version');
    await settleUntil(() => controller.snapshot.pendingWrites === 0, SEALING_TURNS);
    expect(controller.snapshot.protection).toBe('failure');
    expect(controller.snapshot.record.draft.question).toBe('troisième version');
    expect(shared.values.get(ENCRYPTED_WORKSPACE_KEY)).toBe(earlier);
  });

  it('a window sees another window\'s sealed write through the storage event', async () => {
    const { shared, startPage } = device();
    const first = await startPage('first');
    const second = await startPage('second');
    const one = controllerOver(first.store);
    const two = controllerOver(second.store);
    const unbind = bindWorkspaceWindow(second.view.events, two);
    await one.setRetention('device');
    await settleUntil(() => two.snapshot.protection === 'conflict', SEALING_TURNS);
    const sealed = shared.values.get(ENCRYPTED_WORKSPACE_KEY);
    two.editDraft('question', 'seconde');
    await two.setRetention('device');
    expect(shared.values.get(ENCRYPTED_WORKSPACE_KEY)).toBe(sealed);
    unbind();
  });
});
