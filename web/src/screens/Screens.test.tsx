import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { BUILT_IN_REGISTRATIONS } from '../service/client-registration';
import type { ApplicationSnapshot } from '../application/application-controller';
import { LocalDocumentStore } from '../documents/store';
import { DialogueExportError } from '../export/dialogue-export-error';
import type { LocalExporter } from '../export/local-exporter';
import type { SaveResult } from '../export/save-controller';
import {
  createNativeApplicationOwner,
  type NativeApplicationOwner,
  type OwnedController,
  type OwnerSnapshot,
} from '../owner/native-application-owner';
import { createAccountDossiersClient } from '../account/account-dossiers-client';
import { createAccountFilesClient } from '../account/account-files-client';
import { createFilesPort } from '../account/files-port';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix } from '../generated/build-constants';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import type { SyncJournalStorage } from '../sync/journal-storage';
import { SyncState } from '../sync/sync-state';
import { createFakeDossiersService } from '../testing/fake-dossiers-service';
import { installFakeFiles } from '../testing/fake-files';
import { handleService } from '../testing/fake-service';
import { createFakeClock, DEFAULT_WALL, settle, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createSharedStorage } from '../testing/fake-storage';
import { MemoryDocumentBackend } from '../testing/memory-document-backend';
import { INVITATION_KEY } from '../workspace/invitation';
import { PROFILE_KEY } from '../workspace/profile';
import { WORKSPACE_KEY } from '../workspace/workspace-storage';
import { ConfirmationModal } from './ConfirmationModal';
import { Screens } from './Screens';
import type { ScreensEnvironment } from './screens-environment';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const DAY_MS = 86_400_000;

interface Deferred<T> {
  readonly promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** A local exporter whose saves wait until the test settles them. */
function fakeExporter() {
  const saves: { text: string; answer: Deferred<SaveResult> }[] = [];
  let cancels = 0;
  const exporter: LocalExporter = {
    save(text) {
      const answer = deferred<SaveResult>();
      saves.push({ text, answer });
      return answer.promise;
    },
    cancel() {
      cancels += 1;
    },
    dispose() {},
  };
  return {
    exporter,
    saves,
    get cancels() {
      return cancels;
    },
  };
}

/** An owner holding a loaded controller whose snapshot the test sets. */
function fakeOwner() {
  let app: ApplicationSnapshot = {
    phase: 'anonymous',
    session: null,
    vault: 'not-selected',
    storagePending: false,
    runtime: null,
    accountDossiers: null,
    error: null,
  };
  const listeners = new Set<() => void>();
  const controller: OwnedController = {
    vaultAvailable: false,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => app,
    login: async () => {},
    logout: async () => null,
    retryDiscovery: async () => {},
    cancelLogin: () => {},
    dispose: () => {},
    restore: async () => false,
  };
  const snapshot: OwnerSnapshot = {
    phase: 'ready',
    controller,
    configured: true,
    loadingPending: false,
    choices: { dialogue: false, dossiers: false, files: true },
    choice: 'files',
    error: null,
  };
  const owner: NativeApplicationOwner = {
    subscribe: () => () => {},
    getSnapshot: () => snapshot,
    connect: async () => {},
    restore: async () => {},
    cancelConnect: () => {},
    resetConnection: () => {},
    suspend: () => {},
    dispose: () => {},
  };
  return {
    owner,
    set(patch: Partial<ApplicationSnapshot>) {
      app = { ...app, ...patch };
      for (const listener of [...listeners]) listener();
    },
  };
}

const SESSION = Object.freeze({ sessionId: '6f1c1c1e-3b1a-4c2d-9e8f-0a1b2c3d4e5f', expiresAt: DEFAULT_WALL + DAY_MS, persistence: 'memory' });
const ACCOUNT_CLIENT = Object.freeze({ sessionId: SESSION.sessionId, subjectId: null, dispose: () => {} });

interface Harness {
  /** While set, the workspace store's lock waits for it. */
  lockGate: Promise<void> | null;
  readonly clock: FakeClock;
  readonly storage: Storage;
  readonly exports: ReturnType<typeof fakeExporter>;
  readonly invoke: FakeInvoke | null;
  readonly environment: ScreensEnvironment;
}

function harness(options: { stored?: Record<string, string>; inShell?: boolean; withInvoke?: boolean } = {}): Harness {
  const clock = createFakeClock();
  const storage = createSharedStorage().window('page').storage;
  for (const [key, value] of Object.entries(options.stored ?? {})) storage.setItem(key, value);
  const exports = fakeExporter();
  const invoke = options.withInvoke === true ? createFakeInvoke() : null;
  const h = { lockGate: null as Promise<void> | null };
  const environment: ScreensEnvironment = {
    localStorage: storage,
    workspaceStorage: () => storage,
    workspaceLock: async (task) => {
      await h.lockGate;
      return task();
    },
    documents: new LocalDocumentStore({ backend: () => new MemoryDocumentBackend() }),
    clock,
    window,
    inShell: options.inShell ?? false,
    invoke: invoke?.invoke ?? null,
    createExporter: () => exports.exporter,
    createSync: () => new SyncState({ clock, openJournal: async () => null }),
  };
  return Object.assign(h, { clock, storage, exports, invoke, environment });
}

function localOwner(): NativeApplicationOwner {
  return createNativeApplicationOwner({ slots: BUILT_IN_REGISTRATIONS, platform: 'local' });
}

/** Renders as the page's start does: under React's strict mode, which mounts, unmounts and mounts again. */
function renderStrict(ui: React.ReactElement) {
  return render(<StrictMode>{ui}</StrictMode>);
}

async function show(h: Harness, owner: NativeApplicationOwner = localOwner()) {
  const view = renderStrict(<Screens owner={owner} environment={h.environment} />);
  await act(async () => settle());
  return view;
}

function workspaceWith(count: number): string {
  const dossiers = Array.from({ length: count }, (_, i) => ({
    id: `d-${i}`,
    title: `Dossier ${i}`,
    notes: '',
    preparation: null,
    updatedAt: '2025-06-01T10:00:00.000Z',
  }));
  return JSON.stringify({ version: 2, draft: { question: '', facts: '', goal: '', documents: '' }, preparation: null, dossiers });
}

function key(letter: string, modifiers: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = { ctrlKey: true }) {
  fireEvent.keyDown(window, { key: letter, ...modifiers });
}

const button = (name: string | RegExp) => screen.getByRole('button', { name, hidden: true });
const dialogTitled = (title: string) => screen.queryByRole('heading', { name: title, hidden: true });

afterEach(() => {
  cleanup();
});

describe('the start and the profile', () => {
  it.each([
    ['a stored profile', 'lawyer', 'desktop'],
    ['no stored profile', null, 'welcome'],
    ['an unknown stored value', 'juge', 'welcome'],
  ])('starts with %s on the %s', async (_, stored, expected) => {
    const h = harness({ stored: stored === null ? {} : { [PROFILE_KEY]: stored } });
    await show(h);
    expect(screen.queryByText('Vous êtes…') !== null).toBe(expected === 'welcome');
    expect(document.querySelector('.desktop') !== null).toBe(expected === 'desktop');
  });

  it.each([
    ['no session is configured', false],
    ['a session is configured', true],
  ])('says on the welcome when %s that Dialogue and Sources are not available', async (_, configured) => {
    await show(harness(), configured ? fakeOwner().owner : localOwner());
    const offline = screen.queryByText('Dialogue et Sources en ligne ne sont pas disponibles dans cette version.');
    expect(offline === null).toBe(configured);
  });

  it('keeps a chosen profile, then shows the welcome again over a desktop that stays mounted', async () => {
    const h = harness();
    await show(h);
    expect(screen.queryByText('Revenir à mon travail')).toBeNull();
    const cell = button('Étudiant');
    fireEvent.click(cell);
    expect(h.storage.getItem(PROFILE_KEY)).toBe('student');
    expect(screen.queryByText('Vous êtes…')).toBeNull();
    // The new-dossier window takes the student's category.
    key('n');
    expect((document.getElementById('new-category') as HTMLSelectElement).value).toBe('matiere');
    fireEvent.click(button('Fermer : Créer un dossier'));

    fireEvent.click(button('Compte et réglages : Étudiant'));
    fireEvent.click(button('Changer de profil'));
    const desktop = document.querySelector<HTMLElement>('.desktop');
    expect(desktop?.hidden).toBe(true);
    expect(button('Étudiant').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(button('Revenir à mon travail'));
    expect(document.querySelector('.desktop')).toBe(desktop);
    expect(desktop?.hidden).toBe(false);
  });

  it('makes one workspace store and one local exporter for the frame, though strict mode runs state initializers twice', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(1) } });
    const made = { stores: 0, exporters: 0 };
    const counted: ScreensEnvironment = {
      ...h.environment,
      workspaceStorage: () => {
        made.stores += 1;
        return h.environment.workspaceStorage();
      },
      createExporter: () => {
        made.exporters += 1;
        return h.environment.createExporter();
      },
    };
    await show({ ...h, environment: counted });
    expect(made).toEqual({ stores: 1, exporters: 1 });
  });

  it('says when the choice could not be kept, and keeps it for this window', async () => {
    const h = harness();
    h.storage.setItem = () => {
      throw new Error('full');
    };
    await show(h);
    fireEvent.click(button('Avocat'));
    expect(screen.getByText('Votre profil n’a pas pu être mémorisé. Vous pouvez continuer dans cette fenêtre.')).toBeTruthy();
    expect(button('Compte et réglages : Avocat')).toBeTruthy();
  });
});

describe('the desktop', () => {
  it('switches sections, marks the current one and names the content area after it', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'magistrate' } });
    await show(h);
    const nav = screen.getByRole('navigation', { name: 'Navigation principale' });
    const content = document.getElementById('content') as HTMLElement;
    const sections = document.querySelector<HTMLElement>('.sections');
    expect(content.getAttribute('aria-label')).toBe('Dossiers');
    expect(sections?.hidden).toBe(true);

    fireEvent.click(within(nav).getByRole('button', { name: 'Dialogue' }));
    expect(within(nav).getByRole('button', { name: 'Dialogue' }).getAttribute('aria-current')).toBe('page');
    expect(within(nav).getByRole('button', { name: 'Dossiers' }).getAttribute('aria-current')).toBeNull();
    expect(content.getAttribute('aria-label')).toBe('Dialogue');
    expect(sections?.hidden).toBe(false);
    expect(screen.getByText('Préparez votre demande ou rassemblez vos notes par affaire.')).toBeTruthy();

    fireEvent.click(within(nav).getByRole('button', { name: 'Sources' }));
    expect(content.getAttribute('aria-label')).toBe('Sources');
    expect(screen.getByRole('heading', { name: 'Sources', hidden: true })).toBeTruthy();
  });

  it('carries the drag region on the toolbar, its brand and its centre, and no style attribute anywhere', async () => {
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer' } }));
    const marked = [...document.querySelectorAll('[data-zorvik-drag-region]')].map((element) => element.className);
    expect(marked).toEqual(['toolbar', 'toolbar__brand', 'toolbar__centre']);
    expect(document.querySelectorAll('[style]')).toHaveLength(0);
  });

  it('offers the account section and the pull only while an account dossiers client exists', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    const fake = fakeOwner();
    await show(h, fake.owner);
    const accountEntries = () => [
      screen.queryByRole('button', { name: 'Dossiers du compte' }),
      screen.queryByRole('button', { name: 'Récupérer du compte' }),
    ];
    expect(accountEntries()).toEqual([null, null]);

    await act(async () => fake.set({ phase: 'connected', session: SESSION as never, accountDossiers: ACCOUNT_CLIENT }));
    const [entry, pull] = accountEntries();
    expect((pull as HTMLButtonElement | null)?.disabled).toBe(true);
    fireEvent.click(entry as HTMLElement);
    expect(document.getElementById('content')?.getAttribute('aria-label')).toBe('Dossiers du compte');
    expect(screen.getByRole('button', { name: 'Compte et réglages : connecté' }).textContent).toBe('Compte connecté');

    // The client goes with its session: back to the Dossiers section.
    await act(async () => fake.set({ accountDossiers: null }));
    expect(accountEntries()).toEqual([null, null]);
    expect(document.getElementById('content')?.getAttribute('aria-label')).toBe('Dossiers');
  });

  it('lists and filters the local dossiers, counts them and selects one', async () => {
    const record = JSON.parse(workspaceWith(2)) as { dossiers: { title: string; reference?: string }[] };
    record.dossiers[0] = { ...record.dossiers[0], title: 'Bail commercial', reference: 'RG 24/117' } as never;
    record.dossiers[1] = { ...record.dossiers[1], title: '' } as never;
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: JSON.stringify(record) } }));
    const list = screen.getByRole('list', { name: 'Dossiers locaux' });
    expect(within(list).getAllByRole('button').map((entry) => entry.textContent)).toEqual(['Bail commercial', 'Dossier sans titre']);
    expect(screen.getByText('2 dossiers')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Rechercher un dossier'), { target: { value: 'rg 24' } });
    expect(within(screen.getByRole('list', { name: 'Dossiers locaux' })).getAllByRole('button')).toHaveLength(1);
    fireEvent.change(screen.getByLabelText('Rechercher un dossier'), { target: { value: 'vente' } });
    expect(screen.getByText('Aucun résultat.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Rechercher un dossier'), { target: { value: '' } });

    const untitled = () => within(screen.getByRole('list', { name: 'Dossiers locaux' })).getByRole('button', { name: 'Dossier sans titre' });
    fireEvent.click(untitled());
    expect(untitled().getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('region', { name: 'Documents du dossier' })).toBeTruthy();
  });

  it('clears the notice and moves the focus to the content area when a section or a dossier is chosen', async () => {
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer' } }));
    const content = document.getElementById('content') as HTMLElement;
    const nextFrame = () => act(async () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    const create = (title: string) => {
      key('n');
      fireEvent.change(document.getElementById('new-title') as HTMLElement, { target: { value: title } });
      fireEvent.click(button('Créer le dossier'));
    };
    create('Premier');
    expect(screen.getByText('Dossier créé.')).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: 'Navigation principale' });
    fireEvent.click(within(nav).getByRole('button', { name: 'Sources' }));
    expect(screen.queryByText('Dossier créé.')).toBeNull();
    expect(document.activeElement).not.toBe(content);
    await nextFrame();
    expect(document.activeElement).toBe(content);

    // A dossier of the list: the Dossiers section again, and the notice goes.
    create('Second');
    expect(screen.getByText('Dossier créé.')).toBeTruthy();
    const list = () => within(screen.getByRole('list', { name: 'Dossiers locaux' }));
    fireEvent.click(list().getByRole('button', { name: 'Premier' }));
    expect(list().getByRole('button', { name: 'Premier' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByText('Dossier créé.')).toBeNull();

    const skip = button('Aller au contenu');
    skip.focus();
    fireEvent.click(skip);
    expect(document.activeElement).toBe(content);
  });

  it('without dossiers invites to create the first one', async () => {
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer' } }));
    expect(screen.getByText('Aucun dossier.')).toBeTruthy();
    expect(screen.getByText('0 dossier')).toBeTruthy();
    expect(screen.getByText('Créez votre premier dossier')).toBeTruthy();
    const create = screen.getAllByRole('button', { name: 'Nouveau dossier' });
    fireEvent.click(create[create.length - 1] as HTMLElement);
    expect(dialogTitled('Créer un dossier')).not.toBeNull();
  });
});

describe('creating a dossier', () => {
  it('creates it with its details, selects it and says so', async () => {
    // A stored record: the work is kept on the device.
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(0) } });
    await show(h);
    fireEvent.click(screen.getByTitle('Nouveau dossier (Ctrl+N)'));
    expect((document.getElementById('new-category') as HTMLSelectElement).value).toBe('affaire');
    expect(document.activeElement?.id).toBe('new-title');
    fireEvent.change(document.getElementById('new-title') as HTMLElement, { target: { value: '  Succession Martin ' } });
    fireEvent.change(document.getElementById('new-reference') as HTMLElement, { target: { value: 'SM-2025' } });
    fireEvent.click(button('Créer le dossier'));
    await act(async () => settle());
    expect(dialogTitled('Créer un dossier')).toBeNull();
    expect(screen.getByText('Dossier créé.')).toBeTruthy();
    const list = screen.getByRole('list', { name: 'Dossiers locaux' });
    expect(within(list).getByRole('button', { name: 'Succession Martin' }).getAttribute('aria-pressed')).toBe('true');
    const stored = JSON.parse(h.storage.getItem(WORKSPACE_KEY) ?? '{}') as { dossiers: Record<string, unknown>[] };
    expect(stored.dossiers[0]).toMatchObject({ title: 'Succession Martin', category: 'affaire', reference: 'SM-2025', preparation: null });
  });

  it('from the preparation sheet, takes its question as title and joins the sheet', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'individual', [WORKSPACE_KEY]: workspaceWith(0) } });
    await show(h);
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: 'Dialogue' }));
    const question = `${'Mon propriétaire refuse de rendre le dépôt de garantie '.repeat(3)}`;
    fireEvent.change(screen.getByLabelText('Votre question ou votre situation'), { target: { value: question } });
    fireEvent.click(button(/Préparer ma question/));
    expect(screen.getByText('Votre fiche de préparation est prête. Elle reprend vos informations, sans analyse juridique.')).toBeTruthy();
    fireEvent.click(button('Créer un dossier'));
    expect((document.getElementById('new-title') as HTMLInputElement).value).toBe(Array.from(question.trim()).slice(0, 80).join(''));
    expect(screen.getByText('La dernière fiche de préparation sera jointe.')).toBeTruthy();
    fireEvent.click(button('Créer le dossier'));
    await act(async () => settle());
    const stored = JSON.parse(h.storage.getItem(WORKSPACE_KEY) ?? '{}') as { dossiers: { preparation: { question: string } | null }[] };
    expect(stored.dossiers[0]?.preparation?.question).toBe(question.trim());
    expect(document.getElementById('content')?.getAttribute('aria-label')).toBe('Dossiers');
  });

  it('at 200 dossiers says so over the button and leaves the window open, its controls in place', async () => {
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(200) } }));
    key('n');
    const form = document.querySelector('.modal--create form') as HTMLFormElement;
    const parts = () => [...form.children];
    const before = parts();
    fireEvent.change(document.getElementById('new-title') as HTMLElement, { target: { value: 'Encore un' } });
    fireEvent.click(button('Créer le dossier'));
    expect(dialogTitled('Créer un dossier')).not.toBeNull();
    const dialog = document.querySelector('.modal--create') as HTMLElement;
    const refusal = within(dialog).getByRole('alert', { hidden: true });
    expect(refusal.textContent).toBe('Vous avez atteint 200 dossiers. Exportez et supprimez un dossier pour en créer un autre.');
    // The form keeps what it held; the refusal passes between it and the
    // window's answer, which still submits the form.
    expect(parts()).toEqual(before);
    expect(refusal.closest('.modal__passing')).not.toBeNull();
    expect((button('Créer le dossier') as HTMLButtonElement).form).toBe(form);
    // Said once, in the window, not also as a notice over it.
    expect(screen.getAllByText(/^Vous avez atteint 200 dossiers/)).toEqual([refusal]);
  });
});

describe('the Dialogue section', () => {
  it('follows the profile, folds the preparation sheet and exports it under its own name', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'organization' } });
    await show(h);
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: 'Dialogue' }));
    expect(screen.getByRole('heading', { name: 'Sur quoi souhaitez-vous travailler ?', hidden: true })).toBeTruthy();
    expect(screen.getByText('Cet espace est individuel. Le partage d’équipe et la gestion des accès ne sont pas disponibles.')).toBeTruthy();
    expect(screen.queryByText('Votre fiche de préparation')).toBeNull();

    fireEvent.change(screen.getByLabelText('Votre question ou votre situation'), { target: { value: 'Un salarié conteste son licenciement.' } });
    fireEvent.click(button(/Préparer ma question/));
    const help = 'Cette fiche est un instantané de votre dernière préparation. Après une modification de la question, préparez-la à nouveau.';
    const toggle = button('Réduire');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText(help)).toBeTruthy();
    fireEvent.click(toggle);
    expect([toggle.textContent, toggle.getAttribute('aria-expanded')]).toEqual(['Lire la fiche', 'false']);
    expect(screen.queryByText(help)).toBeNull();
    expect(document.querySelector('.sheet__text')).toBeNull();

    fireEvent.click(button('Exporter en texte'));
    const text = h.exports.saves[0]?.text ?? '';
    expect(text.split('\n').slice(0, 4)).toEqual([
      'ZORVIK - Fiche de préparation',
      'Préparation personnelle. Aucune analyse juridique ni recherche de sources effectuée.',
      '',
      'Votre question',
    ]);
    await act(async () => h.exports.saves[0]?.answer.reject(new DialogueExportError('unavailable', 'unknown')));
    expect((screen.getByLabelText('zorvik-fiche-de-preparation.txt') as HTMLTextAreaElement).value).toBe(text);
  });
});

describe('keyboard shortcuts', () => {
  it('opens the new-dossier window with Ctrl+N only when nothing covers the desktop', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    await show(h);
    for (const modifiers of [{ ctrlKey: true, shiftKey: true }, { ctrlKey: true, altKey: true }, {}]) {
      key('n', modifiers);
      expect(dialogTitled('Créer un dossier')).toBeNull();
    }

    fireEvent.click(button('Réglages'));
    key('n');
    expect(dialogTitled('Créer un dossier')).toBeNull();
    fireEvent.click(button('Fermer : Compte et réglages'));

    fireEvent.click(button('Compte et réglages : Avocat'));
    fireEvent.click(button('Changer de profil'));
    key('n');
    expect(dialogTitled('Créer un dossier')).toBeNull();
    fireEvent.click(button('Revenir à mon travail'));

    key('N', { metaKey: true });
    expect(dialogTitled('Créer un dossier')).not.toBeNull();
  });

  it('goes to the dossier search with Ctrl+F in the Dossiers section only', async () => {
    await show(harness({ stored: { [PROFILE_KEY]: 'lawyer' } }));
    key('f');
    expect(document.activeElement?.id).toBe('dossier-search');
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: 'Dialogue' }));
    (document.activeElement as HTMLElement | null)?.blur();
    key('f');
    expect(document.activeElement?.id).not.toBe('dossier-search');
  });
});

describe('windows', () => {
  it('closes with Escape and gives the focus back, but not while a deletion runs', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(3) } });
    await show(h);
    const opener = button('Réglages');
    opener.focus();
    fireEvent.click(opener);
    const settings = document.querySelector('.modal--settings') as HTMLElement;
    fireEvent.keyDown(settings, { key: 'Escape' });
    expect(dialogTitled('Compte et réglages')).toBeNull();
    expect(document.activeElement).toBe(opener);

    // Erasing everything: the store waits for its lock, so the deletion runs on.
    fireEvent.click(opener);
    fireEvent.click(button('Effacer questions et dossiers locaux'));
    expect(dialogTitled('Compte et réglages')).toBeNull();
    const confirm = document.querySelector('.modal--confirm') as HTMLElement;
    expect(within(confirm).getByText(/Vos questions, fiches de préparation et dossiers locaux seront effacés/)).toBeTruthy();
    const gate = deferred<void>();
    h.lockGate = gate.promise;
    fireEvent.click(within(confirm).getByRole('button', { name: 'Effacer mon travail local', hidden: true }));
    await act(async () => settle());
    expect(within(confirm).getByRole('status').textContent).toBe('Effacement en cours…');
    const close = within(confirm).getByRole('button', { name: 'Fermer : Effacer votre travail local ?', hidden: true }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    fireEvent.keyDown(confirm, { key: 'Escape' });
    fireEvent(confirm, new Event('cancel', { cancelable: true }));
    expect(dialogTitled('Effacer votre travail local ?')).not.toBeNull();

    await act(async () => {
      gate.resolve();
      await settle();
    });
    expect(dialogTitled('Effacer votre travail local ?')).toBeNull();
    expect(h.storage.getItem(WORKSPACE_KEY)).toBeNull();
    expect(h.storage.getItem(PROFILE_KEY)).toBe('lawyer');
    expect(screen.getByText('Vos questions et dossiers ont été effacés de cet espace. Les exports déjà enregistrés restent sous votre contrôle.')).toBeTruthy();
  });
});

describe('keeping the work', () => {
  it.each([
    [
      'in the shell',
      true,
      'Notes et documents sont chiffrés sur cet ordinateur.',
      'Les PDF et TXT admissibles sont chiffrés sur le serveur lors de leur synchronisation. Les champs du dossier restent accessibles au service. Les autres pièces restent sur cet appareil.',
    ],
    ['outside it', false, 'Notes et documents sont enregistrés sur cet appareil sans chiffrement.', null],
  ])('%s, says how the device keeps it; the toolbar shows where the work goes and when it is being written', async (_, inShell, deviceText, serverNote) => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' }, inShell });
    await show(h);
    const indicator = screen.getByTitle('Compte et conservation');
    expect(indicator.textContent).toBe('Cette session');
    fireEvent.click(indicator);
    const dialog = document.querySelector('.modal--settings') as HTMLElement;
    expect(within(dialog).getByText('Avocat')).toBeTruthy();
    const choices = () => [...dialog.querySelectorAll<HTMLButtonElement>('.retention-choice')];
    expect(choices().map((choice) => [choice.textContent, choice.getAttribute('aria-pressed')])).toEqual([
      ['Dans cette fenêtreLe travail reste en mémoire pendant cette ouverture.', 'true'],
      [`Sur cet appareil${deviceText}`, 'false'],
    ]);
    expect(within(dialog).queryByText(/Les PDF et TXT admissibles/)?.textContent ?? null).toBe(serverNote);

    // The write waits for the store: the choices wait, the one pressed keeping the focus, and the
    // toolbar says it is writing.
    const gate = deferred<void>();
    h.lockGate = gate.promise;
    (choices()[1] as HTMLButtonElement).focus();
    fireEvent.click(choices()[1] as HTMLButtonElement);
    await act(async () => settle());
    expect(choices().map((choice) => choice.getAttribute('aria-disabled'))).toEqual(['true', 'true']);
    expect(document.activeElement).toBe(choices()[1]);
    fireEvent.click(choices()[0] as HTMLButtonElement);
    expect(indicator.textContent).toBe('Enregistrement…');
    await act(async () => {
      gate.resolve();
      await settle();
    });
    expect(choices().map((choice) => [choice.getAttribute('aria-disabled'), choice.getAttribute('aria-pressed')])).toEqual([
      [null, 'false'],
      [null, 'true'],
    ]);
    expect(indicator.textContent).toBe('Sur cet appareil');
  });
});

describe('deleting local work', () => {
  it.each([
    ['"all"', 'all', '', false, 'Vos questions, fiches de préparation et dossiers locaux seront effacés de cet espace et de son stockage local. Votre choix de profil est conservé.'],
    ['"all" with a protected copy', 'all', '', true, 'Seul le travail local ouvert dans cette fenêtre sera effacé. La copie enregistrée protégée reste intacte. Votre choix de profil est conservé.'],
    ['a dossier', 'dossier', 'Bail', false, 'Le dossier local « Bail » et ses documents seront retirés de cet espace.'],
    ['an untitled dossier', 'dossier', '', false, 'Le dossier local « Sans titre » et ses documents seront retirés de cet espace.'],
    ['a dossier with a protected copy', 'dossier', 'Bail', true, 'Le dossier « Bail » sera retiré de cette fenêtre. La copie enregistrée protégée et ses documents resteront intacts.'],
  ] as const)('asks before erasing %s', (_, kind, title, protectedCopy, text) => {
    render(<ConfirmationModal kind={kind} dossierTitle={title} protectedCopy={protectedCopy} busy={false} onConfirm={() => {}} onClose={() => {}} />);
    const dialog = document.querySelector('.modal--confirm') as HTMLElement;
    const heard = [...dialog.querySelectorAll('h2, p, button')].filter((element) => element.closest('[aria-hidden="true"]') === null);
    expect(heard.map((element) => element.textContent)).toEqual([
      kind === 'all' ? 'Effacer votre travail local ?' : 'Supprimer ce dossier local ?',
      'Fermer',
      text,
      'Les fichiers d’origine choisis et les exports déjà enregistrés ne seront pas effacés. Les dossiers du compte sont distincts.',
      // The line of "Effacement en cours…", over the answers, empty while nothing runs.
      '',
      'Annuler',
      kind === 'all' ? 'Effacer mon travail local' : 'Supprimer le dossier local',
    ]);
  });

  it('removes the selected dossier once confirmed, and nothing when cancelled', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(2) } });
    await show(h);
    const list = () => within(screen.getByRole('list', { name: 'Dossiers locaux' }));
    fireEvent.click(list().getByRole('button', { name: 'Dossier 1' }));
    fireEvent.click(button('Informations du dossier'));
    fireEvent.click(button('Supprimer le dossier'));
    fireEvent.click(button('Annuler'));
    expect(dialogTitled('Supprimer ce dossier local ?')).toBeNull();
    expect(screen.getByText('2 dossiers')).toBeTruthy();

    fireEvent.click(button('Supprimer le dossier'));
    const confirm = document.querySelector('.modal--confirm') as HTMLElement;
    expect(within(confirm).getByText('Le dossier local « Dossier 1 » et ses documents seront retirés de cet espace.')).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(confirm).getByRole('button', { name: 'Supprimer le dossier local', hidden: true }));
      await settle();
    });
    expect(dialogTitled('Supprimer ce dossier local ?')).toBeNull();
    expect(list().getAllByRole('button').map((entry) => entry.textContent)).toEqual(['Dossier 0']);
    expect(screen.getByText('1 dossier')).toBeTruthy();
    expect(screen.getByText('Choisissez un dossier')).toBeTruthy();
    const stored = JSON.parse(h.storage.getItem(WORKSPACE_KEY) ?? '{}') as { dossiers: { id: string }[] };
    expect(stored.dossiers.map((dossier) => dossier.id)).toEqual(['d-0']);
  });
});

describe('notices', () => {
  it('go after four seconds, and a newer one starts the delay again', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    await show(h);
    const create = (title: string) => {
      key('n');
      fireEvent.change(document.getElementById('new-title') as HTMLElement, { target: { value: title } });
      fireEvent.click(button('Créer le dossier'));
    };
    create('Premier');
    await act(async () => h.clock.advance(3_000));
    create('Second');
    await act(async () => h.clock.advance(3_000));
    expect(screen.getByText('Dossier créé.')).toBeTruthy();
    await act(async () => h.clock.advance(1_000));
    expect(screen.queryByText('Dossier créé.')).toBeNull();
  });
});

describe('local exports', () => {
  it('says a save was confirmed, and on a failure offers the text in a window that replaces the settings', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(1) } });
    await show(h);
    fireEvent.click(button('Réglages'));
    fireEvent.click(button('Exporter tout en texte'));
    expect(screen.getByText('Enregistrement en cours.', { exact: false })).toBeTruthy();
    // A second export while one runs is ignored.
    fireEvent.click(button('Exporter tout en texte'));
    expect(h.exports.saves).toHaveLength(1);
    await act(async () => h.exports.saves[0]?.answer.resolve({ status: 'saved', bytesWritten: 10 }));
    expect(screen.getAllByText('Votre fichier texte a été enregistré.').length).toBeGreaterThan(0);

    fireEvent.click(button('Exporter tout en texte'));
    const text = h.exports.saves[1]?.text ?? '';
    expect(text.startsWith('ZORVIK - Export de votre espace local')).toBe(true);
    await act(async () => h.exports.saves[1]?.answer.reject(new DialogueExportError('unavailable', 'unknown')));
    expect(dialogTitled('Compte et réglages')).toBeNull();
    expect(dialogTitled('Votre texte à exporter')).not.toBeNull();
    expect((screen.getByLabelText('zorvik-espace-local.txt') as HTMLTextAreaElement).value).toBe(text);
    expect(screen.getByText('L’enregistrement n’est pas confirmé. Vérifiez votre destination ; le texte reste disponible pour être copié.')).toBeTruthy();
  });

  it('shows the notice over the settings window, never in its body, and the messages go back to the desktop when it closes', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(1) } });
    await show(h);
    fireEvent.click(button('Réglages'));
    const dialog = document.querySelector('.modal--settings') as HTMLElement;
    const body = () => [...dialog.querySelectorAll('.modal__body > *')].map((block) => `${block.className}:${block.textContent}`);
    const shown = body();
    fireEvent.click(button('Exporter tout en texte'));
    await act(async () => h.exports.saves[0]?.answer.resolve({ status: 'saved', bytesWritten: 10 }));
    const notice = screen.getByText('Votre fichier texte a été enregistré.');
    // Inside the window, so above it and usable, but floating: the buttons under it never move.
    expect(dialog.contains(notice)).toBe(true);
    expect(notice.closest('.messages')?.className).toBe('messages messages--over-window');
    expect(body()).toEqual(shown);
    await act(async () => h.clock.advance(4_000));
    expect(screen.queryByText('Votre fichier texte a été enregistré.')).toBeNull();
    expect(body()).toEqual(shown);

    fireEvent.click(button('Fermer : Compte et réglages'));
    await act(async () => settle());
    expect(document.querySelector('.messages')?.className).toBe('messages');
    expect(document.querySelector('.messages')?.closest('#content')).not.toBeNull();
  });

  it('interrupts a running save from the messages', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    await show(h);
    fireEvent.click(button('Réglages'));
    fireEvent.click(button('Exporter tout en texte'));
    fireEvent.click(button('Fermer : Compte et réglages'));
    fireEvent.click(button('Interrompre'));
    expect(h.exports.cancels).toBe(1);
  });
});

describe('an unreadable stored copy', () => {
  it('is named on the welcome and on the desktop, and its raw text can be exported unchanged', async () => {
    const raw = '{"version":3,"draft":';
    const h = harness({ stored: { [WORKSPACE_KEY]: raw } });
    await show(h);
    const message = /Une copie enregistrée ne peut pas être lue/;
    expect(screen.getByRole('alert').textContent).toMatch(message);
    fireEvent.click(button('Particulier'));
    fireEvent.click(button('Exporter la copie brute'));
    expect(h.exports.saves.map((save) => save.text)).toEqual([raw]);
    await act(async () => h.exports.saves[0]?.answer.reject(new DialogueExportError('unavailable', 'unknown')));
    expect((screen.getByLabelText('zorvik-copie-brute-a-recuperer.txt') as HTMLTextAreaElement).value).toBe(raw);
    // The retention cannot change while the copy is protected.
    fireEvent.click(button('Fermer : Votre texte à exporter'));
    fireEvent.click(button('Réglages'));
    const choices = [...document.querySelectorAll<HTMLButtonElement>('.retention-choice')];
    expect(choices.map((choice) => choice.disabled)).toEqual([true, true]);
    expect(h.storage.getItem(WORKSPACE_KEY)).toBe(raw);
  });
});

describe('page hide', () => {
  it('closes the fallback window and ends the exporter; a return from the back-forward cache makes a new one', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    let made = 0;
    const make = h.environment.createExporter;
    (h.environment as { createExporter: () => LocalExporter }).createExporter = () => {
      made += 1;
      return make();
    };
    await show(h);
    fireEvent.click(button('Réglages'));
    fireEvent.click(button('Exporter tout en texte'));
    await act(async () => h.exports.saves[0]?.answer.reject(new DialogueExportError('unavailable', 'unknown')));
    expect(dialogTitled('Votre texte à exporter')).not.toBeNull();
    const hide = new Event('pagehide');
    Object.defineProperty(hide, 'persisted', { value: true });
    await act(async () => void window.dispatchEvent(hide));
    expect(dialogTitled('Votre texte à exporter')).toBeNull();
    const shown = new Event('pageshow');
    Object.defineProperty(shown, 'persisted', { value: true });
    await act(async () => void window.dispatchEvent(shown));
    expect(made).toBe(2);
  });
});

describe('the sibling application', () => {
  async function connectedDesktop(stored: Record<string, string> = {}) {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer', ...stored }, withInvoke: true });
    const fake = fakeOwner();
    await show(h, fake.owner);
    await act(async () => fake.set({ phase: 'connected', session: SESSION as never }));
    return { h, fake };
  }
  const invitation = () => screen.queryByRole('complementary', { name: 'L’app Les Tessil' });

  it.each([
    ['nothing stored', null, true],
    ['"plus tard" six days ago', `plus-tard:${DEFAULT_WALL - 6 * DAY_MS}`, false],
    ['"plus tard" seven days ago', `plus-tard:${DEFAULT_WALL - 7 * DAY_MS}`, true],
    ['"plus tard" in the future', `plus-tard:${DEFAULT_WALL + DAY_MS}`, true],
    ['"masquee"', 'masquee', false],
    ['an unreadable state', 'plus-tard:hier', true],
  ])('with %s, is offered 600 ms after a session connects: %s', async (_, state, offered) => {
    const { h } = await connectedDesktop(state === null ? {} : { [INVITATION_KEY]: state });
    await act(async () => h.clock.advance(599));
    expect(invitation()).toBeNull();
    await act(async () => h.clock.advance(1));
    expect(invitation() !== null).toBe(offered);
    // In the content area's foot, beside the messages: the view above it is shorter, and it lies
    // over nothing.
    if (offered) expect(invitation()?.parentElement?.className).toBe('content__foot');
  });

  it('never shows over the control with the focus or under the pointer, and steps aside when the focus goes under it', async () => {
    // Where things lie: the card at the view's bottom left, "Réglages" under it, the
    // sidebar's search field clear of it; everything else far away.
    const CARD = { x: 260, y: 470, width: 350, height: 300 };
    const UNDER = { x: 300, y: 600, width: 80, height: 32 };
    const CLEAR = { x: 20, y: 100, width: 200, height: 40 };
    const boxes = new Map<string, { x: number; y: number; width: number; height: number }>();
    const real = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      if (this.classList.contains('tessil-invitation')) return DOMRect.fromRect(CARD);
      const box = boxes.get(this.textContent ?? '') ?? boxes.get(this.id);
      return DOMRect.fromRect(box ?? { x: -1000, y: -1000, width: 0, height: 0 });
    };
    try {
      const { h } = await connectedDesktop();
      boxes.set('Réglages', UNDER);
      boxes.set('dossier-search', CLEAR);
      const look = () => act(async () => new Promise((resolve) => setTimeout(resolve, 400)));
      const waiting = () => document.querySelector('.tessil-invitation--waiting') !== null;

      button('Réglages').focus();
      await act(async () => h.clock.advance(600));
      await look();
      // Offered, laid out where it would show, but unseen and out of reach.
      expect([invitation(), waiting()]).toEqual([null, true]);
      (document.getElementById('dossier-search') as HTMLElement).focus();
      await look();
      expect([invitation() !== null, waiting()]).toEqual([true, false]);

      // Shown, it keeps the pointer that comes onto it, but gives way to the focus.
      fireEvent.pointerMove(window, { clientX: 400, clientY: 560 });
      await look();
      expect(invitation()).not.toBeNull();
      button('Réglages').focus();
      await look();
      expect(waiting()).toBe(true);
      // Back, it waits for the pointer resting in its place to leave it.
      (document.getElementById('dossier-search') as HTMLElement).focus();
      await look();
      expect(waiting()).toBe(true);
      fireEvent.pointerMove(window, { clientX: 900, clientY: 200 });
      await look();
      expect([invitation() !== null, waiting()]).toEqual([true, false]);
      // Shown, Escape answers it.
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(h.storage.getItem(INVITATION_KEY)).toBe(`plus-tard:${DEFAULT_WALL + 600}`);
    } finally {
      Element.prototype.getBoundingClientRect = real;
    }
  });

  it('waits while a window covers the work, and goes for good when the session ends', async () => {
    const { h, fake } = await connectedDesktop();
    fireEvent.click(button('Réglages'));
    await act(async () => h.clock.advance(5_000));
    expect(invitation()).toBeNull();
    fireEvent.click(button('Fermer : Compte et réglages'));
    await act(async () => h.clock.advance(600));
    expect(invitation()).not.toBeNull();
    await act(async () => fake.set({ session: null, phase: 'anonymous' }));
    expect(invitation()).toBeNull();
    await act(async () => fake.set({ session: SESSION as never, phase: 'connected' }));
    await act(async () => h.clock.advance(5_000));
    expect(invitation()).toBeNull();
  });

  it.each([
    ['Plus tard', `plus-tard:${DEFAULT_WALL + 600}`],
    ['Fermer et proposer plus tard', `plus-tard:${DEFAULT_WALL + 600}`],
    ['Escape', `plus-tard:${DEFAULT_WALL + 600}`],
    ['Ne plus proposer', 'masquee'],
  ])('%s closes the card and stores %s', async (action, stored) => {
    const { h } = await connectedDesktop();
    await act(async () => h.clock.advance(600));
    if (action === 'Escape') fireEvent.keyDown(window, { key: 'Escape' });
    else fireEvent.click(button(action));
    expect(invitation()).toBeNull();
    expect(h.storage.getItem(INVITATION_KEY)).toBe(stored);
  });

  it('opens the store page; a failure says where to go, and the next attempt clears it', async () => {
    const { h } = await connectedDesktop();
    const fake = h.invoke as FakeInvoke;
    await act(async () => h.clock.advance(600));
    fake.rejectOnce('open_tessil_app', 'TESSIL_APP_UNAVAILABLE');
    await act(async () => fireEvent.click(button('Voir dans l’App Store')));
    await act(async () => settle());
    const failure = 'L’App Store n’a pas pu s’ouvrir. Cherchez « Les Tessil » ou rendez-vous sur https://apps.apple.com/fr/app/les-tessil/id6450000000';
    expect(screen.getAllByText(failure).length).toBeGreaterThan(0);
    expect(invitation()).not.toBeNull();
    // Said under the card's buttons, so none of them moves when it comes.
    expect(invitation()?.lastElementChild?.textContent).toBe(failure);

    fake.resolveOnce('open_tessil_app', true);
    await act(async () => fireEvent.click(button('Voir dans l’App Store')));
    expect(screen.queryAllByText(failure)).toHaveLength(0);
    await act(async () => settle());
    expect(invitation()).toBeNull();
    expect(h.storage.getItem(INVITATION_KEY)).toBe('masquee');
    expect(fake.callsTo('open_tessil_app').map((call) => call.args)).toEqual([{}, {}]);

    fake.resolveOnce('open_tessil_app', true);
    await act(async () => fireEvent.click(button(/L’app Les Tessil/)));
    expect(fake.callsTo('open_tessil_app')).toHaveLength(3);
  });

  it('has no link and no invitation outside the shell', async () => {
    const h = harness({ stored: { [PROFILE_KEY]: 'lawyer' } });
    const fake = fakeOwner();
    await show(h, fake.owner);
    await act(async () => fake.set({ phase: 'connected', session: SESSION as never }));
    await act(async () => h.clock.advance(5_000));
    expect(screen.queryByText('L’app Les Tessil')).toBeNull();
  });
});

describe('synchronising the selected dossier', () => {
  it('reports the outcome, a conflict as an alert naming the field, and synchronises once the account’s version is taken', async () => {
    const h = harness({ inShell: true, stored: { [PROFILE_KEY]: 'lawyer', [WORKSPACE_KEY]: workspaceWith(1) } });
    const journal: SyncJournalStorage = { initial: null, replace: async () => {} };
    const environment = { ...h.environment, createSync: () => new SyncState({ clock: h.clock, openJournal: async () => journal, now: () => h.clock.wallNow() }) };

    // The account's clients over the in-memory dossiers service and files.
    const native = createFakeInvoke();
    const service = createFakeDossiersService({ now: () => h.clock.wallNow() });
    handleService(native, service.handler);
    installFakeFiles(native, { now: () => h.clock.wallNow() });
    const accessToken = { value: `${accessTokenPrefix}${'A'.repeat(43)}`, audience: appEndpointProfile.apiBase };
    const http = createMacNativeHttpClient(createMacNativeHttpBridge(native.invoke), { clock: h.clock });
    const accountDossiers = createAccountDossiersClient({
      fetch: http.appFetch,
      getSessionSnapshot: () => ({ sessionId: SESSION.sessionId, accessToken }),
      expectedSessionId: SESSION.sessionId,
      subjectId: '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d',
      clock: h.clock,
    });
    const accountFiles = createAccountFilesClient({
      backend: createFilesPort(native.invoke),
      sessionId: SESSION.sessionId,
      expiresAt: SESSION.expiresAt,
      getSnapshot: () => ({ sessionId: SESSION.sessionId, expiresAt: SESSION.expiresAt, accessToken }),
      clock: h.clock,
    });

    const fake = fakeOwner();
    renderStrict(<Screens owner={fake.owner} environment={environment} />);
    await act(async () => settle());
    fireEvent.click(within(screen.getByRole('list', { name: 'Dossiers locaux' })).getByRole('button', { name: 'Dossier 0' }));
    expect(screen.queryByRole('button', { name: 'Synchroniser' })).toBeNull();
    await act(async () => fake.set({ phase: 'connected', session: SESSION as never, accountDossiers: accountDossiers as never, accountFiles: accountFiles as never }));
    await act(async () => settle());
    expect((screen.getByText('Récupérer du compte').closest('button') as HTMLButtonElement).disabled).toBe(false);

    const synchronise = async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Synchroniser' }));
      await act(async () => settleUntil(() => screen.queryByRole('button', { name: 'Synchroniser' }) !== null, 5_000));
    };
    const rename = (title: string) => {
      fireEvent.click(screen.getByTitle('Renommer le dossier'));
      const field = screen.getByRole('textbox', { name: 'Nom du dossier' });
      fireEvent.change(field, { target: { value: title } });
      fireEvent.keyDown(field, { key: 'Enter' });
    };
    const synchronised = 'Dossier synchronisé. 0 pièce(s) envoyée(s), 0 reçue(s), 0 restée(s) sur cet appareil.';

    await synchronise();
    // A notice, not an alert: it goes after five seconds.
    expect(screen.getByText(synchronised).closest('[role]')?.getAttribute('role')).toBe('status');
    const [record] = service.records();
    expect(record?.dossier.title).toBe('Dossier 0');

    service.edit(record!.dossier.id, { title: 'Version du compte' });
    rename('Version locale');
    await synchronise();
    expect(screen.getByRole('alert').textContent).toBe('Modifications concurrentes : titre.');
    expect(service.records()[0]?.dossier.title).toBe('Version du compte');

    rename('Version du compte');
    await synchronise();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText(synchronised)).toBeTruthy();
    expect(service.received.filter((request) => request.method === 'PUT')).toHaveLength(0);
    await act(async () => h.clock.advance(5_000));
    expect(screen.queryByText(synchronised)).toBeNull();
  });
});
