import { describe, expect, it, vi } from 'vitest';
import { MemoryPiecesRegister } from '../documents/memory-pieces';
import { createFakeClock, settle } from '../testing/fake-clock';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage, quotaError, type SharedStorage, type StorageWindow } from '../testing/fake-storage';
import { LocalWorkspaceStore } from './local-workspace-store';
import { PROFILE_KEY, PROFILE_NOT_SAVED_MESSAGE } from './profile';
import {
  bindWorkspaceWindow,
  DOCUMENTS_UNCONFIRMED_MESSAGE,
  NOTICES,
  WorkspaceController,
  type Retention,
  type WorkspaceDocuments,
} from './workspace-controller';
import {
  BLANK_TITLE_MESSAGE,
  defaultWorkspace,
  INVALID_DETAILS_MESSAGE,
  parseWorkspace,
  type LocalDossier,
  type WorkspaceRecord,
} from './workspace-record';
import { WORKSPACE_KEY, workspaceLock } from './workspace-storage';

const NO_DETAILS = { category: '', related: '', reference: '' };

class FakeDocuments implements WorkspaceDocuments {
  readonly calls: string[] = [];
  /** What the next configurations do; by default they succeed at once. */
  outcome: () => Promise<void> = () => Promise.resolve();
  suspend(): void {
    this.calls.push('suspend');
  }
  configure(ids: readonly string[], retention: Retention): Promise<void> {
    this.calls.push(`configure ${retention} [${ids.join(',')}]`);
    return this.outcome();
  }
}

function dossier(id: string, title = `Dossier ${id}`): LocalDossier {
  return { id, title, notes: '', preparation: null, updatedAt: '2025-06-01T08:00:00.000Z' };
}

function stored(record: Partial<WorkspaceRecord>): string {
  return JSON.stringify({ ...defaultWorkspace(), ...record });
}

interface Page {
  shared: SharedStorage;
  view: StorageWindow;
  documents: FakeDocuments;
  controller: WorkspaceController;
  cancelTextSave: ReturnType<typeof vi.fn>;
  showDossiers: ReturnType<typeof vi.fn>;
  focusQuestion: ReturnType<typeof vi.fn>;
}

function open(shared: SharedStorage, options: { window?: string; withLocks?: boolean } = {}): Page {
  const locks = createFakeLocks();
  const view = shared.window(options.window ?? 'page');
  const store = new LocalWorkspaceStore(view.storage, options.withLocks === false ? null : workspaceLock(locks.manager));
  const documents = new FakeDocuments();
  const cancelTextSave = vi.fn();
  const showDossiers = vi.fn();
  const focusQuestion = vi.fn();
  const controller = new WorkspaceController({
    store,
    pieces: new MemoryPiecesRegister(store.workspace),
    documents,
    profileStorage: view.storage,
    cancelTextSave,
    screens: { showDossiers, focusQuestion },
    clock: createFakeClock(),
  });
  return { shared, view, documents, controller, cancelTextSave, showDossiers, focusQuestion };
}

async function idle(page: Page): Promise<void> {
  for (let step = 0; step < 5; step += 1) {
    await page.controller.documentsSettled();
    await settle();
  }
}

function storedRecord(shared: SharedStorage): WorkspaceRecord | null {
  const text = shared.values.get(WORKSPACE_KEY);
  return text === undefined ? null : parseWorkspace(text);
}

describe('WorkspaceController at start', () => {
  it('keeps a stored workspace on the device, upgrading it to version 2 before configuring the documents', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 1, dossiers: [dossier('a'), dossier('b')] }));
    const page = open(shared);
    expect(page.controller.snapshot.retention).toBe('device');
    expect(page.controller.snapshot.selectedDossierId).toBe('a');
    await idle(page);
    expect(storedRecord(shared)?.version).toBe(2);
    expect(page.controller.snapshot.record.version).toBe(2);
    expect(page.documents.calls).toEqual(['configure device [a,b]']);
    expect(page.controller.snapshot.documentsReady).toBe(true);
  });

  it('starts in "session" with nothing stored, and without Web Locks', async () => {
    const empty = open(createSharedStorage());
    expect(empty.controller.snapshot.retention).toBe('session');
    await idle(empty);
    expect(empty.documents.calls).toEqual(['configure session []']);

    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ dossiers: [dossier('a')] }));
    const unlocked = open(shared, { withLocks: false });
    expect(unlocked.controller.snapshot.protection).toBe('unsupported');
    expect(unlocked.controller.snapshot.retention).toBe('session');
    expect(unlocked.controller.snapshot.record.dossiers).toHaveLength(1);
    expect(unlocked.documents.calls).toEqual(['suspend']);
  });

  it('offers the raw text of a corrupt copy', () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, '{"version":3}');
    const { controller } = open(shared);
    expect(controller.snapshot.protection).toBe('corrupt');
    expect(controller.snapshot.rawCopy).toBe('{"version":3}');
  });
});

describe('WorkspaceController changes', () => {
  it('stores every change in "device", in order, and none in "session"', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2 }));
    const page = open(shared);
    await idle(page);
    expect(page.controller.editDraft('question', 'un')).toBe(true);
    expect(page.controller.snapshot.pendingWrites).toBe(1);
    expect(page.controller.editDraft('question', 'deux')).toBe(true);
    await idle(page);
    expect(page.controller.snapshot.pendingWrites).toBe(0);
    expect(storedRecord(shared)?.draft.question).toBe('deux');

    await page.controller.setRetention('session');
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
    expect(page.controller.snapshot.notice).toBe(NOTICES.storedCopyErased);
    page.controller.editDraft('question', 'trois');
    await idle(page);
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);

    await page.controller.setRetention('device');
    expect(page.controller.snapshot.notice).toBe(NOTICES.storedOnDevice);
    expect(storedRecord(shared)?.draft.question).toBe('trois');
  });

  it('refuses ordinary changes while a retention switch runs, but lets forced ones through', async () => {
    const page = open(createSharedStorage());
    await idle(page);
    const switching = page.controller.setRetention('device');
    expect(page.controller.snapshot.persisting).toBe(true);
    expect(page.controller.editDraft('goal', 'refusé')).toBe(false);
    expect(page.controller.snapshot.notice).toBe(NOTICES.busy);
    const record = page.controller.snapshot.record;
    expect(page.controller.applyChange({ ...record, draft: { ...record.draft, goal: 'forcé' } }, true)).toBe(true);
    await switching;
    expect(page.controller.snapshot.persisting).toBe(false);
    expect(page.controller.snapshot.record.draft.goal).toBe('forcé');
  });

  it('after a switch to "device" on a fresh start, takes the next change at once: the record is written once, already upgraded', async () => {
    const shared = createSharedStorage();
    const page = open(shared);
    await idle(page);
    expect(page.controller.snapshot.record.version).toBe(1);
    const writes = vi.spyOn(page.view.storage, 'setItem');
    await page.controller.setRetention('device');
    expect(page.controller.createDossier('Tout de suite', false, NO_DETAILS)).toBe(true);
    expect(page.controller.snapshot.record.version).toBe(2);
    await idle(page);
    expect(page.controller.snapshot.notice).toBe(NOTICES.dossierCreated);
    expect(writes.mock.calls.filter(([key]) => key === WORKSPACE_KEY)).toHaveLength(2);
    expect(storedRecord(shared)?.dossiers.map((entry) => entry.title)).toEqual(['Tout de suite']);
    expect(page.documents.calls.at(-1)).toMatch(/^configure device \[/);
  });

  it('after a failed write keeps the work in memory, drops to "session" and stops the documents', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2 }));
    const page = open(shared);
    await idle(page);
    const before = shared.values.get(WORKSPACE_KEY);
    page.view.failWith('setItem', quotaError());
    page.controller.editDraft('question', 'trop');
    await idle(page);
    const { snapshot } = page.controller;
    expect(snapshot.protection).toBe('failure');
    expect(snapshot.retention).toBe('session');
    expect(snapshot.record.draft.question).toBe('trop');
    expect(page.documents.calls).toContain('suspend');
    expect(shared.values.get(WORKSPACE_KEY)).toBe(before);
    page.view.failWith('setItem', null);
    page.controller.editDraft('question', 'encore');
    await idle(page);
    expect(shared.values.get(WORKSPACE_KEY)).toBe(before);
  });

  it('prepares a sheet from the draft, or asks for the question', () => {
    const page = open(createSharedStorage());
    expect(page.controller.prepare()).toBe(false);
    expect(page.controller.snapshot.notice).toBe(NOTICES.blankQuestion);
    expect(page.focusQuestion).toHaveBeenCalledOnce();
    page.controller.editDraft('question', '  Mon bail  ');
    expect(page.controller.prepare()).toBe(true);
    expect(page.controller.snapshot.record.preparation?.question).toBe('Mon bail');
    expect(page.controller.snapshot.sheetExpanded).toBe(true);
    expect(page.controller.snapshot.notice).toBe(NOTICES.sheetReady);
  });

  it('creates a dossier first in the list, with the sheet when asked, and selects it', () => {
    const page = open(createSharedStorage());
    page.controller.editDraft('question', 'Bail');
    page.controller.prepare();
    expect(page.controller.createDossier('  Premier ', false, NO_DETAILS)).toBe(true);
    expect(page.controller.createDossier('Second', true, { category: 'client', related: ' M. Roy ', reference: '' })).toBe(true);
    const [second, first] = page.controller.snapshot.record.dossiers;
    expect(first).toMatchObject({ title: 'Premier', preparation: null });
    expect(first).not.toHaveProperty('category');
    expect(second).toMatchObject({ title: 'Second', category: 'client', related: 'M. Roy' });
    expect(second?.preparation?.question).toBe('Bail');
    expect(second).not.toHaveProperty('reference');
    expect(page.controller.snapshot.selectedDossierId).toBe(second?.id);
    expect(page.showDossiers).toHaveBeenCalledTimes(2);
    expect(page.controller.snapshot.notice).toBe(NOTICES.dossierCreated);
  });

  it.each([
    ['a blank title', '  ', NO_DETAILS, BLANK_TITLE_MESSAGE],
    ['an unknown category', 'Titre', { ...NO_DETAILS, category: 'famille' }, INVALID_DETAILS_MESSAGE],
    ['a related text of 201 characters', 'Titre', { ...NO_DETAILS, related: 'x'.repeat(201) }, INVALID_DETAILS_MESSAGE],
  ])('refuses a dossier with %s, telling why', (_, title, details, message) => {
    const page = open(createSharedStorage());
    expect(page.controller.createDossier(title, false, details)).toBe(false);
    expect(page.controller.snapshot.notice).toBe(message);
    expect(page.controller.snapshot.record.dossiers).toHaveLength(0);
  });

  it('stops at 200 dossiers', () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ dossiers: Array.from({ length: 200 }, (_, index) => dossier(`d${index}`)) }));
    const page = open(shared);
    expect(page.controller.createDossier('Un de plus', false, NO_DETAILS)).toBe(false);
    expect(page.controller.snapshot.notice).toBe(NOTICES.dossierLimit);
    expect(page.controller.snapshot.record.dossiers).toHaveLength(200);
  });

  it('edits one field of a dossier still in the list and dates the change', () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ dossiers: [{ ...dossier('a'), category: 'affaire', related: 'X' }] }));
    const { controller } = open(shared);
    const target = controller.snapshot.record.dossiers[0] as LocalDossier;
    expect(controller.editDossier(target, 'notes', 'Notes')).toBe(true);
    expect(controller.snapshot.record.dossiers[0]).toMatchObject({ notes: 'Notes', updatedAt: '2025-06-15T12:00:00.000Z' });
    expect(controller.editDossier(target, 'category', 'famille')).toBe(false);
    expect(controller.editDossier(target, 'category', '')).toBe(true);
    expect(controller.snapshot.record.dossiers[0]).not.toHaveProperty('category');
    expect(controller.snapshot.record.dossiers[0]).toHaveProperty('related', 'X');
    expect(controller.editDossier(dossier('gone'), 'title', 'T')).toBe(false);
  });
});

describe('WorkspaceController deletions', () => {
  it('deletes a dossier from the stored copy first, then from the window', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('a'), dossier('b')] }));
    const page = open(shared);
    await idle(page);
    await page.controller.deleteDossier(dossier('a'));
    expect(page.cancelTextSave).toHaveBeenCalled();
    expect(storedRecord(shared)?.dossiers.map((entry) => entry.id)).toEqual(['b']);
    expect(page.controller.snapshot.record.dossiers.map((entry) => entry.id)).toEqual(['b']);
    expect(page.controller.snapshot.selectedDossierId).toBeNull();
    expect(page.controller.snapshot.notice).toBe(NOTICES.dossierRemoved);
    expect(page.controller.snapshot.clearing).toBe(false);
  });

  it('keeps the dossier open when its deletion could not be stored', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('a')] }));
    const page = open(shared);
    await idle(page);
    page.view.failWith('setItem', quotaError());
    await page.controller.deleteDossier(dossier('a'));
    expect(page.controller.snapshot.notice).toBe(NOTICES.deletionUnconfirmed);
    expect(page.controller.snapshot.record.dossiers).toHaveLength(1);
    expect(storedRecord(shared)?.dossiers).toHaveLength(1);
    expect(page.controller.snapshot.retention).toBe('session');
  });

  it('clears everything but the profile', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('a')] }));
    shared.set(PROFILE_KEY, 'lawyer');
    const page = open(shared);
    await idle(page);
    await page.controller.clearAll();
    const { snapshot } = page.controller;
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
    expect(shared.values.get(PROFILE_KEY)).toBe('lawyer');
    expect(snapshot.profile).toBe('lawyer');
    expect(snapshot.record).toEqual({ ...defaultWorkspace(), version: 2 });
    expect(snapshot.retention).toBe('session');
    expect(snapshot.notice).toBe(NOTICES.cleared);
  });

  it('under a protection state clears the window only, leaving the stored copy', async () => {
    const shared = createSharedStorage();
    const text = stored({ version: 2, dossiers: [dossier('a')] });
    shared.set(WORKSPACE_KEY, text);
    const page = open(shared);
    const unbind = bindWorkspaceWindow(page.view.events, page.controller);
    shared.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('z')] }));
    await settle();
    expect(page.controller.snapshot.protection).toBe('conflict');
    await page.controller.clearAll();
    expect(page.controller.snapshot.record.dossiers).toEqual([]);
    expect(page.controller.snapshot.notice).toBe(NOTICES.clearedProtected);
    expect(storedRecord(shared)?.dossiers.map((entry) => entry.id)).toEqual(['z']);
    unbind();
  });

  it('a deletion during a retention switch ends with the stored copy the switch announces', async () => {
    // Switching to "session": the erasure announced must hold, the deleted dossier is not written back.
    const erasing = createSharedStorage();
    erasing.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('a'), dossier('b')] }));
    const toSession = open(erasing);
    await idle(toSession);
    const switchingOff = toSession.controller.setRetention('session');
    const deletingA = toSession.controller.deleteDossier(dossier('a'));
    await Promise.all([switchingOff, deletingA]);
    await idle(toSession);
    expect(toSession.controller.snapshot.retention).toBe('session');
    expect(toSession.controller.snapshot.record.dossiers.map((entry) => entry.id)).toEqual(['b']);
    expect(erasing.values.has(WORKSPACE_KEY)).toBe(false);

    // Switching to "device": the copy stored must not bring the deleted dossier back at the next start.
    const keeping = createSharedStorage();
    const toDevice = open(keeping);
    await idle(toDevice);
    toDevice.controller.createDossier('Premier', false, NO_DETAILS);
    toDevice.controller.createDossier('Second', false, NO_DETAILS);
    const [second, first] = toDevice.controller.snapshot.record.dossiers;
    const switchingOn = toDevice.controller.setRetention('device');
    const deletingFirst = toDevice.controller.deleteDossier(first as LocalDossier);
    await Promise.all([switchingOn, deletingFirst]);
    await idle(toDevice);
    expect(toDevice.controller.snapshot.retention).toBe('device');
    expect(toDevice.controller.snapshot.record.dossiers.map((entry) => entry.id)).toEqual([second?.id]);
    expect(storedRecord(keeping)?.dossiers.map((entry) => entry.id)).toEqual([second?.id]);
  });

  it('a clearing during the writes of a switch to "device" or of the start leaves nothing stored', async () => {
    // The switch writes the record and then the documents follow; a deletion
    // during the switch is followed by a second write. Nothing may land after
    // the erasure.
    const cases = [
      { waitForSwitch: true, deleteDuringSwitch: false },
      { waitForSwitch: false, deleteDuringSwitch: false },
      { waitForSwitch: false, deleteDuringSwitch: true },
    ];
    for (const { waitForSwitch, deleteDuringSwitch } of cases) {
      const shared = createSharedStorage();
      const page = open(shared);
      await idle(page);
      if (deleteDuringSwitch) page.controller.createDossier('Premier', false, NO_DETAILS);
      const switching = page.controller.setRetention('device');
      if (deleteDuringSwitch) await page.controller.deleteDossier(page.controller.snapshot.record.dossiers[0] as LocalDossier);
      if (waitForSwitch) await switching;
      const clearing = page.controller.clearAll();
      await Promise.all([switching, clearing]);
      await idle(page);
      expect(page.controller.snapshot.retention).toBe('session');
      expect(page.controller.snapshot.notice).toBe(NOTICES.cleared);
      expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
      expect(open(shared, { window: 'next' }).controller.snapshot.retention).toBe('session');
    }

    // The same for the upgrade a version 1 copy gets at start.
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 1, dossiers: [dossier('a')] }));
    const page = open(shared);
    await page.controller.clearAll();
    await idle(page);
    expect(page.controller.snapshot.notice).toBe(NOTICES.cleared);
    expect(shared.values.has(WORKSPACE_KEY)).toBe(false);
  });

  it('keeps the work open when the stored copy could not be erased', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2, dossiers: [dossier('a')] }));
    const page = open(shared);
    await idle(page);
    page.view.failWith('removeItem', quotaError());
    await page.controller.clearAll();
    expect(page.controller.snapshot.notice).toBe(NOTICES.clearUnconfirmed);
    expect(page.controller.snapshot.record.dossiers).toHaveLength(1);
    expect(shared.values.has(WORKSPACE_KEY)).toBe(true);
  });
});

describe('WorkspaceController and the rest of the page', () => {
  it('another window\'s write sets "conflict" here; later changes stay in memory', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2 }));
    const here = open(shared, { window: 'here' });
    const there = open(shared, { window: 'there' });
    const unbind = bindWorkspaceWindow(here.view.events, here.controller);
    await idle(here);
    await idle(there);
    there.controller.editDraft('question', 'écrit ailleurs');
    await idle(there);
    await settle();
    expect(here.controller.snapshot.protection).toBe('conflict');
    expect(here.controller.snapshot.retention).toBe('session');
    expect(here.documents.calls.at(-1)).toBe('suspend');
    here.controller.editDraft('question', 'écrit ici');
    await idle(here);
    expect(storedRecord(shared)?.draft.question).toBe('écrit ailleurs');
    expect(here.controller.snapshot.record.draft.question).toBe('écrit ici');
    unbind();
  });

  it('ignores storage events of other keys', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 2 }));
    const page = open(shared);
    const unbind = bindWorkspaceWindow(page.view.events, page.controller);
    shared.set(PROFILE_KEY, 'student');
    await settle();
    expect(page.controller.snapshot.protection).toBeNull();
    unbind();
  });

  it('refuses every change once the page was hidden for good, and resumes after a back-forward return', () => {
    const page = open(createSharedStorage());
    const target = new EventTarget();
    const unbind = bindWorkspaceWindow(target, page.controller);
    target.dispatchEvent(Object.assign(new Event('pagehide'), { persisted: true }));
    target.dispatchEvent(Object.assign(new Event('pageshow'), { persisted: true }));
    expect(page.cancelTextSave).toHaveBeenCalledOnce();
    expect(page.controller.editDraft('question', 'après retour')).toBe(true);
    target.dispatchEvent(Object.assign(new Event('pagehide'), { persisted: false }));
    expect(page.controller.editDraft('question', 'trop tard')).toBe(false);
    expect(page.controller.snapshot.notice).toBe(NOTICES.spaceClosed);
    unbind();
  });

  it('counts only the newest documents run, and reports a failed one', async () => {
    const page = open(createSharedStorage());
    await idle(page);
    let finishFirst!: () => void;
    page.documents.outcome = () => new Promise<void>((resolve) => (finishFirst = resolve));
    page.controller.createDossier('Un', false, NO_DETAILS);
    await settle();
    const first = finishFirst;
    page.documents.outcome = () => Promise.reject(new Error('disk'));
    page.controller.createDossier('Deux', false, NO_DETAILS);
    await settle();
    first();
    await idle(page);
    expect(page.controller.snapshot.documentsReady).toBe(false);
    expect(page.controller.snapshot.documentsError).toBe(DOCUMENTS_UNCONFIRMED_MESSAGE);
    // A successful configuration clears it.
    page.documents.outcome = () => Promise.resolve();
    page.controller.createDossier('Trois', false, NO_DETAILS);
    await idle(page);
    expect(page.controller.snapshot.documentsReady).toBe(true);
    expect(page.controller.snapshot.documentsError).toBe('');
  });

  it('tells its subscribers at once that a change restarted the documents, each time with a new snapshot', async () => {
    const page = open(createSharedStorage());
    page.documents.outcome = () => Promise.reject(new Error('disk'));
    await idle(page);
    expect(page.controller.snapshot.documentsError).toBe(DOCUMENTS_UNCONFIRMED_MESSAGE);
    const seen: { documents: string; snapshot: object }[] = [];
    page.controller.subscribe(() => {
      const { snapshot } = page.controller;
      const documents = snapshot.documentsReady ? 'ready' : snapshot.documentsError === '' ? 'waiting' : 'failed';
      seen.push({ documents, snapshot });
    });
    page.documents.outcome = () => Promise.resolve();
    page.controller.createDossier('Un', false, NO_DETAILS);
    // The first word of the change already shows the documents waiting, not the old failure.
    expect(seen[0]?.documents).toBe('waiting');
    await idle(page);
    expect(seen.map((told) => told.documents).filter((documents, index, all) => documents !== all[index - 1])).toEqual(['waiting', 'ready']);
    expect(new Set(seen.map((told) => told.snapshot)).size).toBe(seen.length);
  });

  it('shares one version upgrade between callers', async () => {
    const shared = createSharedStorage();
    shared.set(WORKSPACE_KEY, stored({ version: 1 }));
    const page = open(shared);
    const writes: string[] = [];
    page.shared.window('observer').events.addEventListener('storage', () => writes.push('write'));
    const [one, two] = await Promise.all([page.controller.upgradeVersion(), page.controller.upgradeVersion()]);
    await idle(page);
    await settle();
    expect([one, two]).toEqual([true, true]);
    expect(writes).toEqual(['write']);
    expect(await page.controller.upgradeVersion()).toBe(true);
  });

  it('keeps the chosen profile for the window even when it cannot be stored', () => {
    const page = open(createSharedStorage());
    page.controller.chooseProfile('student');
    expect(page.shared.values.get(PROFILE_KEY)).toBe('student');
    expect(page.controller.snapshot.error).toBe('');
    page.view.failWith('setItem', quotaError());
    page.controller.chooseProfile('lawyer');
    expect(page.controller.snapshot.profile).toBe('lawyer');
    expect(page.controller.snapshot.error).toBe(PROFILE_NOT_SAVED_MESSAGE);
  });
});
