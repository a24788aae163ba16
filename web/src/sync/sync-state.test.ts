import { describe, expect, it } from 'vitest';
import type { SyncDossiersClient } from './dossier-sync-engine';
import type { SyncJournalStorage } from './journal-storage';
import { SyncState, type SyncContext } from './sync-state';
import { createFakeClock, settle } from '../testing/fake-clock';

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
