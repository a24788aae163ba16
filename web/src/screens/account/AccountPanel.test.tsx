import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ApplicationSnapshot } from '../../application/application-controller';
import type { LogoutOutcome } from '../../session/session-controller';
import { AccountPanel, type AccountPanelController } from './AccountPanel';
import { logoutText } from './account-panel-texts';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const SESSION = Object.freeze({ sessionId: '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e', expiresAt: 2e12, persistence: 'stored' as const });

function snapshotOf(change: Partial<ApplicationSnapshot>): ApplicationSnapshot {
  return Object.freeze({
    phase: 'anonymous',
    session: null,
    vault: 'not-selected',
    storagePending: false,
    runtime: null,
    accountDossiers: null,
    error: null,
    ...change,
  });
}

interface FakeController extends AccountPanelController {
  calls: string[];
  show(change: Partial<ApplicationSnapshot>): void;
  logoutAnswer: Promise<LogoutOutcome | null>;
}

function fakeController(vaultAvailable = true): FakeController {
  let snapshot = snapshotOf({});
  const listeners = new Set<() => void>();
  const controller: FakeController = {
    vaultAvailable,
    calls: [],
    logoutAnswer: Promise.resolve({ local: 'cleared', vault: 'cleared', remote: 'confirmed' }),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    show(change) {
      snapshot = snapshotOf(change);
      for (const listener of listeners) listener();
    },
    async login(persistence) {
      controller.calls.push(`login ${persistence ?? ''}`);
    },
    logout() {
      controller.calls.push('logout');
      return controller.logoutAnswer;
    },
    async retryDiscovery() {
      controller.calls.push('retry');
    },
    cancelLogin() {
      controller.calls.push('cancel');
    },
  };
  return controller;
}

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
});

async function render(controller: AccountPanelController, extra: { openAccountDeletion?: () => Promise<unknown>; onChangeConnection?: () => void } = {}) {
  await act(async () => root.render(<AccountPanel controller={controller} {...extra} />));
}

function text(): string {
  return (container.textContent ?? '').replace(/\s+/g, ' ');
}

/** Visible buttons and whether each is enabled. */
function buttons(): Record<string, boolean> {
  return Object.fromEntries(Array.from(container.querySelectorAll('button')).map((button) => [button.textContent, !button.disabled]));
}

function button(label: string): HTMLButtonElement {
  const found = Array.from(container.querySelectorAll('button')).find((b) => b.textContent === label);
  if (found === undefined) throw new Error(`no button ${label}`);
  return found;
}

async function click(label: string) {
  await act(async () => button(label).click());
}

describe('account panel', () => {
  it('shows each phase with the actions it allows', async () => {
    const controller = fakeController();
    await render(controller, { openAccountDeletion: async () => true, onChangeConnection: () => {} });
    const cases: Array<[Partial<ApplicationSnapshot>, string, Record<string, boolean>]> = [
      [{ phase: 'anonymous' }, 'Non connecté', { 'Se connecter': true, 'Changer la connexion': true }],
      [{ phase: 'connecting' }, 'Connexion en cours…', { 'Se connecter': false, 'Changer la connexion': false, Annuler: true }],
      [{ phase: 'anonymous', storagePending: true }, 'Non connecté', { 'Se connecter': false, 'Changer la connexion': true }],
      [{ phase: 'anonymous', vault: 'failed', error: 'storage_busy' }, 'Le nettoyage du coffre doit être confirmé avant une nouvelle connexion.',
        { 'Se connecter': true, 'Changer la connexion': true, 'Réessayer le nettoyage du coffre': true }],
      [{ phase: 'discovering', session: SESSION }, 'Vérification du compte…', { 'Se déconnecter': true, 'Supprimer mon compte': true }],
      [{ phase: 'connected', session: SESSION }, 'Connecté', { 'Se déconnecter': true, 'Supprimer mon compte': true }],
      [{ phase: 'unavailable', session: SESSION, error: 'service_unavailable' }, 'Services du compte indisponibles.',
        { Réessayer: true, 'Se déconnecter': true, 'Supprimer mon compte': true }],
      [{ phase: 'closing', session: SESSION }, 'Déconnexion en cours…', { 'Se déconnecter': false, 'Supprimer mon compte': false }],
      [{ phase: 'closed' }, 'Session fermée.', {}],
    ];
    // The error and the notice come after the buttons in either state, so that none of the
    // buttons moves as they come and go; signed in, the deletion's help line comes before
    // the buttons, so that the sign-in button never shows where the sign-out button was.
    const follows = (first: Element | null, second: Element | null) =>
      first !== null && second !== null && Boolean(first.compareDocumentPosition(second) & Node.DOCUMENT_POSITION_FOLLOWING);
    for (const [change, shown, expected] of cases) {
      await act(async () => controller.show(change));
      expect(text(), shown).toContain(shown);
      expect(buttons(), shown).toEqual(expected);
      const actions = container.querySelector('.account-panel__actions');
      const lines = container.querySelector('.account-panel__lines');
      expect([...(lines?.children ?? [])].map((line) => line.getAttribute('role')), shown).toEqual(['alert', 'status']);
      if (actions !== null) expect(follows(actions, lines), shown).toBe(true);
      if (change.session !== undefined) expect(follows(container.querySelector('.account-panel__help'), actions), shown).toBe(true);
    }
    await act(async () => controller.show({ phase: 'unavailable', session: SESSION, error: 'service_unavailable' }));
    expect(text()).toContain('Cette opération n’a pas pu être confirmée.');
    expect(text()).toContain('Connexion conservée dans le coffre de cet appareil.');
    expect(text()).toContain('Vos dossiers locaux restent sur cet ordinateur.');
  });

  it('signs in with the vault unless the user unticks it, and without a vault in memory', async () => {
    const controller = fakeController();
    await render(controller);
    const box = container.querySelector('input[type="checkbox"]') as HTMLInputElement;
    expect(box.checked).toBe(true);
    await click('Se connecter');
    await act(async () => box.click());
    await click('Se connecter');
    expect(controller.calls).toEqual(['login vault', 'login memory']);
    expect(text()).not.toContain('Changer la connexion');

    await act(async () => root.render(<AccountPanel controller={fakeController(false)} />));
    const disabled = container.querySelector('input[type="checkbox"]') as HTMLInputElement;
    expect([disabled.checked, disabled.disabled]).toEqual([false, true]);
  });

  it('reports what a logout confirmed', async () => {
    const outcomes: Array<[LogoutOutcome, string]> = [
      [{ local: 'cleared', vault: 'cleared', remote: 'confirmed' }, 'Déconnexion confirmée.'],
      [{ local: 'cleared', vault: 'not-selected', remote: 'not-requested' }, 'Session locale fermée.'],
      [{ local: 'cleared', vault: 'cleared', remote: 'unknown' }, 'La révocation auprès du compte n’a pas été confirmée.'],
      [{ local: 'cleared', vault: 'unknown', remote: 'confirmed' }, 'L’effacement de la connexion sur cet appareil n’a pas été confirmé.'],
      [{ local: 'cleared', vault: 'failed', remote: 'unknown' },
        'La révocation auprès du compte n’a pas été confirmée. L’effacement de la connexion sur cet appareil n’a pas été confirmé.'],
    ];
    for (const [outcome, expected] of outcomes) expect(logoutText(outcome)).toBe(expected);

    const controller = fakeController();
    await render(controller);
    await act(async () => controller.show({ phase: 'connected', session: SESSION }));
    controller.logoutAnswer = Promise.resolve(outcomes[4]![0]);
    await click('Se déconnecter');
    expect(container.querySelector('[role="status"]')?.textContent).toBe(outcomes[4]![1]);
    controller.logoutAnswer = Promise.reject(new Error('x'));
    controller.logoutAnswer.catch(() => {});
    await click('Se déconnecter');
    expect(container.querySelector('[role="status"]')?.textContent).toBe('La déconnexion n’a pas pu être confirmée.');
  });

  it('opens the account deletion page or says where to find it', async () => {
    const controller = fakeController();
    let answer: Promise<unknown> = Promise.resolve(true);
    await render(controller, { openAccountDeletion: () => answer });
    await act(async () => controller.show({ phase: 'connected', session: SESSION }));
    await click('Supprimer mon compte');
    expect(container.querySelector('[role="status"]')?.textContent).toBe('La page de suppression s’est ouverte dans votre navigateur.');
    answer = Promise.reject(new Error('ACCOUNT_PAGE_UNAVAILABLE'));
    answer.catch(() => {});
    await click('Supprimer mon compte');
    expect(container.querySelector('[role="status"]')?.textContent).toBe(
      'La page n’a pas pu s’ouvrir. Rendez-vous sur api.zorvik.example/compte/supprimer.',
    );
    expect(container.querySelectorAll('[style]')).toHaveLength(0);
  });
});
