import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { NativeApplicationOwner, OwnerSnapshot } from '../../owner/native-application-owner';
import { SessionPanel } from './SessionPanel';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const RESTING: OwnerSnapshot = Object.freeze({
  phase: 'available',
  controller: null,
  configured: true,
  loadingPending: false,
  choices: { dialogue: false, dossiers: false, files: true },
  choice: null,
  error: null,
});

interface Stub {
  owner: NativeApplicationOwner;
  asked: string[];
}

function stubOwner(snapshot: OwnerSnapshot): Stub {
  const asked: string[] = [];
  const owner: NativeApplicationOwner = {
    subscribe: () => () => {},
    getSnapshot: () => snapshot,
    connect: async (slot) => void asked.push(`connect ${slot}`),
    restore: async () => {},
    cancelConnect: () => void asked.push('cancel'),
    resetConnection: () => void asked.push('reset'),
    suspend: () => {},
    dispose: () => {},
  };
  return { owner, asked };
}

async function show(snapshot: OwnerSnapshot) {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  const stub = stubOwner(snapshot);
  await act(async () => root.render(<SessionPanel owner={stub.owner} />));
  const buttons = Array.from(container.querySelectorAll('button'));
  return {
    stub,
    lines: Array.from(container.querySelectorAll('h2, p'), (element) => element.textContent),
    buttons: buttons.map((button) => `${button.textContent}${button.disabled ? ' (disabled)' : ''}`),
    click: async (label: string) => {
      await act(async () => buttons.find((button) => button.textContent === label)?.click());
    },
    unmount: () => act(async () => root.unmount()),
  };
}

describe('SessionPanel without a loaded application', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  const FILES_HELP = 'Accès à Dialogue, aux dossiers et aux pièces du compte.';
  it.each([
    ['resting, files offered', {}, ['Vous n’êtes pas connecté.', FILES_HELP], ['Se connecter']],
    [
      'resting, dossiers offered',
      { choices: { dialogue: true, dossiers: true } },
      ['Vous n’êtes pas connecté.', 'Accès à Dialogue et aux dossiers du compte.'],
      ['Se connecter'],
    ],
    ['resting, dialogue only', { choices: { dialogue: true, dossiers: false } }, ['Vous n’êtes pas connecté.', 'Accès à Dialogue.'], ['Se connecter']],
    ['loading', { phase: 'loading', loadingPending: true }, ['Connexion en cours…', FILES_HELP], ['Se connecter (disabled)', 'Annuler']],
    ['cancelled', { phase: 'unavailable', error: 'cancelled' }, ['Connexion interrompue.'], ['Se connecter']],
    [
      'timed out, still winding down',
      { phase: 'unavailable', error: 'timeout', loadingPending: true },
      ['Connexion indisponible.', 'Une connexion précédente est en cours de fermeture.'],
      ['Se connecter (disabled)'],
    ],
    ['a failed load', { phase: 'unavailable', error: 'unavailable' }, ['Connexion indisponible.'], ['Se connecter']],
    [
      'misconfigured',
      { phase: 'unavailable', error: 'configuration', configured: false, choices: { dialogue: false, dossiers: false, files: false } },
      ['Connexion indisponible.'],
      [],
    ],
    ['closed', { phase: 'closed' }, ['Rouvrez cette fenêtre pour vous connecter.'], []],
    ['suspended', { phase: 'suspended' }, ['Rouvrez cette fenêtre pour vous connecter.'], []],
  ] as const)('%s', async (_, change, lines, buttons) => {
    const shown = await show({ ...RESTING, ...change } as OwnerSnapshot);
    expect(shown.lines).toEqual(['Votre session ZORVIK', ...lines]);
    expect(shown.buttons).toEqual(buttons);
    await shown.unmount();
  });

  it('shows no section in phase "local"', async () => {
    const shown = await show({ ...RESTING, phase: 'local', configured: false, choices: { dialogue: false, dossiers: false } });
    expect(shown.lines).toEqual([]);
    expect(shown.buttons).toEqual([]);
    await shown.unmount();
  });

  it('connects the first offered slot and cancels a load', async () => {
    const resting = await show({ ...RESTING, choices: { dialogue: true, dossiers: true, files: true } });
    await resting.click('Se connecter');
    expect(resting.stub.asked).toEqual(['connect files']);
    await resting.unmount();

    const loading = await show({ ...RESTING, phase: 'loading', loadingPending: true });
    await loading.click('Annuler');
    expect(loading.stub.asked).toEqual(['cancel']);
    await loading.unmount();
  });
});
