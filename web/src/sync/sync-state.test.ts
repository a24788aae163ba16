import { describe, expect, it } from 'vitest';
import { createAccountDossiersClient } from '../account/account-dossiers-client';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix } from '../generated/build-constants';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { testDataKey } from '../testing/data-key';
import { createFakeDossiersService } from '../testing/fake-dossiers-service';
import { createFakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { handleService } from '../testing/fake-service';
import { createSharedStorage } from '../testing/fake-storage';
import type { LocalDossier } from '../workspace/workspace-record';
import type { SyncDossiersClient } from './dossier-sync-engine';
import { openSyncJournalStorage, type SyncJournalStorage } from './journal-storage';
import { SyncState, type SyncContext } from './sync-state';
import { createFakeClock, settle, settleUntil } from '../testing/fake-clock';

const SUBJECT = '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';

function client(list: () => Promise<never[]> = () => Promise.resolve([])): SyncDossiersClient {
  const refuse = () => {
    throw new Error('not used');
  };
  return { subjectId: SUBJECT, list, get: refuse, prepareCreate: refuse, prepareUpdate: refuse, submit: refuse };
}

const journal: SyncJournalStorage = { initial: null, replace: () => Promise.resolve() };

function context(change: Partial<SyncContext> = {}): SyncContext {
  return {
    client: client(),
    files: null,
    documents: { list: () => [], add: () => Promise.reject(new Error()) },
    side: { getLocal: () => null, applyLocal: () => false, createLocal: () => false },
    retention: 'device',
    protection: null,
    inShell: true,
    ...change,
  };
}

function setup(openJournal: () => Promise<SyncJournalStorage | null> = () => Promise.resolve(journal)) {
  const clock = createFakeClock();
  let opened = 0;
  const state = new SyncState({
    clock,
    openJournal: () => {
      opened += 1;
      return openJournal();
    },
  });
  return { clock, state, opened: () => opened };
}

describe('the engine the screens hold', () => {
  it('exists only with an account client, on the device, unprotected, in the shell; made again only when they change', async () => {
    const { state, opened } = setup();
    for (const change of [{ client: null }, { retention: 'session' as const }, { protection: 'conflict' as const }, { inShell: false }]) {
      await state.configure(context(change));
      expect(state.snapshot.ready, JSON.stringify(change)).toBe(false);
    }
    const same = context();
    await state.configure(same);
    await state.configure({ ...same, documents: same.documents });
    expect([state.snapshot.ready, opened()]).toEqual([true, 1]);
    expect(state.canSynchronize(true)).toBe(true);
    expect(state.canSynchronize(false)).toBe(false);
    await state.configure({ ...same, retention: 'session' });
    expect(state.snapshot.ready).toBe(false);
  });

  it('shows the alert of an engine that cannot be made, and ignores a slower, older making', async () => {
    const failing = setup(() => Promise.resolve(null));
    await failing.state.configure(context());
    expect(failing.state.snapshot).toEqual({ ready: false, busy: false, message: { text: 'Synchronisation indisponible sur cet appareil.', alert: true } });

    let release: (storage: SyncJournalStorage) => void = () => {};
    const slow = setup(() => new Promise((resolve) => (release = resolve)));
    const older = slow.state.configure(context());
    await slow.state.configure(context({ client: null }));
    release(journal);
    await older;
    expect(slow.state.snapshot.ready).toBe(false);
  });
});

describe('an engine made again while the previous one works', () => {
  it('starts from the journal the previous one wrote last, so its own writes are not refused as changed elsewhere', async () => {
    const clock = createFakeClock();
    const native = createFakeInvoke();
    const service = createFakeDossiersService({ now: () => clock.wallNow() });
    handleService(native, service.handler);
    const http = createMacNativeHttpClient(createMacNativeHttpBridge(native.invoke), { clock });
    // Each session has its own account client; the sync state makes an engine per client.
    const sessionClient = () => {
      const sessionId = crypto.randomUUID();
      const accessToken = { value: `${accessTokenPrefix}${'A'.repeat(43)}`, audience: appEndpointProfile.apiBase };
      return createAccountDossiersClient({
        fetch: http.appFetch,
        getSessionSnapshot: () => ({ sessionId, accessToken }),
        expectedSessionId: sessionId,
        subjectId: SUBJECT,
        clock,
      });
    };
    const shared = createSharedStorage();
    const key = await testDataKey();
    const locks = createFakeLocks();
    const state = new SyncState({
      clock,
      now: () => clock.wallNow(),
      openJournal: () => openSyncJournalStorage({ protectedMode: true, key, storage: shared.window('page').storage, locks: locks.manager }),
    });
    const local: LocalDossier = { id: 'local-1', title: 'Bail', notes: '', preparation: null, updatedAt: '2025-06-01T08:00:00.000Z' };
    const side = { getLocal: (id: string) => (id === local.id ? local : null), applyLocal: () => true, createLocal: () => false };

    // The first session's engine sends the dossier; its answer is held.
    const first = sessionClient();
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const slowFirst: SyncDossiersClient = {
      subjectId: first.subjectId,
      list: () => first.list(),
      get: (id) => first.get(id),
      prepareCreate: (fields, idempotencyKey) => first.prepareCreate(fields, idempotencyKey),
      prepareUpdate: (id, fields, etag, idempotencyKey) => first.prepareUpdate(id, fields, etag, idempotencyKey),
      submit: async (handle) => {
        await held;
        return first.submit(handle);
      },
    };
    await state.configure(context({ client: slowFirst, side }));
    const sending = state.synchronize(local.id);
    await settleUntil(() => locks.snapshot().held.length === 0 && shared.values.has('zorvik.sync.encrypted.v1'));

    // A renewal: a new client, a new engine, while the first still waits for its answer.
    const renewed = state.configure(context({ client: sessionClient(), side }));
    await settle();
    release();
    await sending;
    await renewed;
    expect(state.snapshot.ready).toBe(true);
    await state.synchronize(local.id);
    // Linked and compared: only the documents are left out, as no files client was given.
    expect(state.snapshot.message?.text).toBe('Synchronisation partielle. Les pièces du compte ne sont pas accessibles pour cette session.');
    expect(service.records()).toHaveLength(1);
  });
});

describe('operations and their messages', () => {
  it('reads "Récupération des dossiers…" while a pull runs, then a notice that goes after 5 s', async () => {
    let answer: (records: never[]) => void = () => {};
    const { state, clock } = setup();
    await state.configure(context({ client: client(() => new Promise((resolve) => (answer = resolve))) }));
    const pulling = state.pull();
    expect(state.snapshot).toMatchObject({ busy: true, message: { text: 'Récupération des dossiers…', alert: false } });
    expect(state.canPull(true)).toBe(false);
    await state.synchronize('ignored while busy');
    answer([]);
    await pulling;
    expect(state.snapshot).toMatchObject({ busy: false, message: { text: '0 dossier(s) récupéré(s), 0 déjà lié(s).', alert: false } });
    await clock.advance(4_999);
    expect(state.snapshot.message).not.toBeNull();
    await clock.advance(1);
    expect(state.snapshot.message).toBeNull();
  });

  it('keeps an alert until it is dismissed', async () => {
    const { state, clock } = setup();
    await state.configure(context());
    const running = state.synchronize('gone');
    expect(state.snapshot.message).toEqual({ text: 'Synchronisation…', alert: false });
    await running;
    await settle();
    expect(state.snapshot.message).toEqual({ text: 'Le dossier local n’est plus disponible.', alert: true });
    await clock.advance(60_000);
    expect(state.snapshot.message?.alert).toBe(true);
    state.dismiss();
    expect(state.snapshot.message).toBeNull();
  });
});
