import { describe, expect, it } from 'vitest';
import { LocalDocumentStore } from '../documents/store';
import type { LocalDocument } from '../documents/records/document';
import { EMPTY_JOURNAL } from '../sync/sync-journal';
import { JOURNAL_LOCK_NAME, openSyncJournalStorage } from '../sync/journal-storage';
import { ENCRYPTED_JOURNAL_KEY } from '../storage/protected-storage';
import { testDataKey } from '../testing/data-key';
import { storedDocument } from '../testing/document-fixtures';
import { settle, settleUntil } from '../testing/fake-clock';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage, quotaError } from '../testing/fake-storage';
import { MemoryDocumentBackend } from '../testing/memory-document-backend';
import { LocalWorkspaceStore } from '../workspace/local-workspace-store';
import { defaultWorkspace, type WorkspaceRecord } from '../workspace/workspace-record';
import { WORKSPACE_KEY, WORKSPACE_LOCK_NAME, workspaceLock } from '../workspace/workspace-storage';
import { answerFinishWrites, FINISH_WRITES_EVENT, WRITES_HANDED_EVENT } from './finish-writes';

/** A backend whose writes wait until the test opens its gate. */
class GatedBackend extends MemoryDocumentBackend {
  open: () => void = () => undefined;
  readonly #gate = new Promise<void>((resolve) => (this.open = resolve));
  override async replace(documents: readonly LocalDocument[]): Promise<void> {
    await this.#gate;
    return super.replace(documents);
  }
}

/** The shell's request as its script world makes it; answers whether the page took it, and a probe of the answer. */
function ask(target: EventTarget): { taken: boolean; answered: () => boolean } {
  let answered = false;
  target.addEventListener(WRITES_HANDED_EVENT, () => (answered = true), { once: true });
  const taken = !target.dispatchEvent(new Event(FINISH_WRITES_EVENT, { cancelable: true }));
  return { taken, answered: () => answered };
}

const record = (notes: string): WorkspaceRecord => ({
  ...defaultWorkspace(),
  version: 2,
  dossiers: [{ id: 'd-1', title: 'Bail', notes, preparation: null, updatedAt: '2025-06-01T08:00:00.000Z' }],
});

describe('the answer to the shell’s request to finish the writes', () => {
  it.each(['workspace', 'documents', 'journal'] as const)('comes only once the %s write queued was handed over too', async (last) => {
    const shared = createSharedStorage();
    const locks = createFakeLocks();
    const storage = shared.window('page').storage;
    const journal = await openSyncJournalStorage({ protectedMode: true, key: await testDataKey(), storage, locks: locks.manager });
    const backend = new GatedBackend([storedDocument('d-1')]);
    const documents = new LocalDocumentStore({ backend: () => backend });
    const store = new LocalWorkspaceStore(storage, workspaceLock(locks.manager));
    const target = new EventTarget();
    answerFinishWrites(target);

    // Another window holds both write locks; the documents' write waits at its gate.
    const release = {
      workspace: await locks.hold(WORKSPACE_LOCK_NAME, { clientId: 'other' }),
      journal: await locks.hold(JOURNAL_LOCK_NAME, { clientId: 'other' }),
      documents: backend.open,
    };
    void store.write(record('Première'));
    const writes = {
      workspace: store.write(record('Dernière')),
      documents: documents.configure(['d-1'], 'device'),
      journal: journal!.replace(EMPTY_JOURNAL),
    };

    const request = ask(target);
    expect(request.taken).toBe(true);
    const others = (['workspace', 'documents', 'journal'] as const).filter((kind) => kind !== last);
    for (const kind of others) release[kind]();
    await Promise.all(others.map((kind) => writes[kind]));
    for (let turn = 0; turn < 5; turn += 1) await settle();
    expect(request.answered()).toBe(false);
    release[last]();
    await settleUntil(request.answered);
    expect(JSON.parse(shared.values.get(WORKSPACE_KEY)!).dossiers[0].notes).toBe('Dernière');
    expect(shared.values.has(ENCRYPTED_JOURNAL_KEY)).toBe(true);
    expect(backend.replaced).toHaveLength(1);
  });

  it('comes after a write that failed too, and at once when nothing is under way', async () => {
    const shared = createSharedStorage();
    const page = shared.window('page');
    const store = new LocalWorkspaceStore(page.storage, workspaceLock(createFakeLocks().manager));
    const target = new EventTarget();
    const stop = answerFinishWrites(target);
    page.failWith('setItem', quotaError());
    const written = store.write(record('Refusée'));
    const failed = ask(target);
    expect(await written).toBe(false);
    await settle();
    expect(failed.answered()).toBe(true);

    const idle = ask(target);
    await settle();
    expect([idle.taken, idle.answered()]).toEqual([true, true]);

    // A page that no longer answers leaves the request as it was: the shell does not wait.
    stop();
    expect(ask(target).taken).toBe(false);
  });
});
