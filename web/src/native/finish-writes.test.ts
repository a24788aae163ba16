import { describe, expect, it } from 'vitest';
import { LocalDocumentStore, STORE_MESSAGES, type DocumentFile } from '../documents/store';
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
import { WritesInFlight } from '../lib/writes-in-flight';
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

/** A backend whose writes wait, once held, until the test releases them. */
class HeldBackend extends MemoryDocumentBackend {
  writing = false;
  #gate: Promise<void> | null = null;
  #release: () => void = () => undefined;
  hold(): void {
    this.#gate = new Promise<void>((resolve) => (this.#release = resolve));
  }
  release(): void {
    this.#gate = null;
    this.#release();
  }
  override async replace(documents: readonly LocalDocument[]): Promise<void> {
    this.writing = true;
    if (this.#gate !== null) await this.#gate;
    this.writing = false;
    return super.replace(documents);
  }
}

/** A backend whose first read never ends: the stored set being read at the page's start. */
class EndlessReadBackend extends MemoryDocumentBackend {
  override read(): Promise<LocalDocument[]> {
    return new Promise(() => undefined);
  }
}

const never = <T>(): Promise<T> => new Promise<T>(() => undefined);
const pdf = (bytes: () => Promise<ArrayBuffer>): DocumentFile => ({ name: 'annexes.pdf', size: 4, arrayBuffer: bytes });
const someBytes = async () => new Uint8Array([37, 80, 68, 70]).buffer;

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

describe('the answer to the shell’s request, with work under way that is no storage write', () => {
  type Extract = () => Promise<{ text: string; state: 'ready' }>;
  const extractedAtOnce: Extract = async () => ({ text: '', state: 'ready' });

  /** A store kept on the device and ready, with a register of writes of its own, answering on `target`. */
  async function readyStore(extract: Extract, backend = new HeldBackend()) {
    const writes = new WritesInFlight();
    const store = new LocalDocumentStore({ backend: () => backend, writes, loadExtract: async () => extract });
    await store.configure(['d-1'], 'device');
    const target = new EventTarget();
    answerFinishWrites(target, () => writes.stopAdditionsAndHandOver());
    return { store, backend, target };
  }

  it.each([
    ['reading the picked file', never<ArrayBuffer>, extractedAtOnce],
    ['extracting its text', someBytes, never as Extract],
  ])('comes at once while %s, and the addition is given up before its write', async (_step, bytes, extract) => {
    const { store, backend, target } = await readyStore(extract);
    const adding = store.add('d-1', pdf(bytes), new AbortController().signal);
    await settle();
    const request = ask(target);
    await settleUntil(request.answered);
    await expect(adding).rejects.toMatchObject({ name: 'AbortError', message: STORE_MESSAGES.addCancelled });
    expect([backend.replaced.length, store.list('d-1')]).toEqual([1, []]);
    // Work begun after the request gives way at once: the page is going.
    await expect(store.add('d-1', pdf(someBytes), new AbortController().signal)).rejects.toThrow(STORE_MESSAGES.addCancelled);
  });

  it('comes at once while the stored documents are read at the start', async () => {
    const writes = new WritesInFlight();
    const store = new LocalDocumentStore({ backend: () => new EndlessReadBackend([storedDocument('d-1')]), writes });
    void store.configure(['d-1'], 'device');
    const target = new EventTarget();
    answerFinishWrites(target, () => writes.stopAdditionsAndHandOver());
    await settle();
    await settleUntil(ask(target).answered);
  });

  it('waits for a removal queued behind an addition that gives way', async () => {
    const { store, backend, target } = await readyStore(never as Extract, new HeldBackend([storedDocument('d-1')]));
    const [kept] = store.list('d-1');
    const adding = store.add('d-1', pdf(someBytes), new AbortController().signal);
    backend.hold();
    const removing = store.remove('d-1', kept!.id);
    await settle();
    const request = ask(target);
    await expect(adding).rejects.toMatchObject({ name: 'AbortError' });
    await settleUntil(() => backend.writing);
    expect(request.answered()).toBe(false);
    backend.release();
    await removing;
    await settleUntil(request.answered);
    expect(backend.stored).toEqual([]);
  });

  it('waits for an addition whose write had begun', async () => {
    const { store, backend, target } = await readyStore(extractedAtOnce);
    backend.hold();
    const adding = store.add('d-1', pdf(someBytes), new AbortController().signal);
    await settleUntil(() => backend.writing);
    const request = ask(target);
    for (let turn = 0; turn < 5; turn += 1) await settle();
    expect(request.answered()).toBe(false);
    backend.release();
    const added = await adding;
    await settleUntil(request.answered);
    expect(store.list('d-1')).toEqual([added.document]);
  });
});
