import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createDialogueFlow, type DialogueFlow } from '../../dialogue/dialogue-flow';
import type { Citation } from '../../dialogue/dialogue-records';
import { settle } from '../../testing/fake-clock';
import {
  createFakeDialogueClient,
  TEST_QUESTION,
  TEST_QUOTE,
  testCitation,
  testRequest,
  type FakeDialogueClient,
} from '../../testing/fake-dialogue-client';
import type { SourcesRuntime } from '../../citations/sources';
import { SourcesPanel } from './SourcesPanel';

afterEach(cleanup);

const SESSION = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';
const NO_ADDRESS = testCitation({ id: 'c2', title: 'Commentaire', sourceUrl: null, canonicalReference: null });
const IDS = ['11111111-1111-4111-8111-111111111111', '22222222-2222-4222-8222-222222222222'];

async function exchange(fake: FakeDialogueClient, flow: DialogueFlow, id: string, citations: readonly Citation[]) {
  const quoted = flow.requestQuote(TEST_QUESTION);
  await fake.answer('quote', TEST_QUOTE);
  await quoted;
  const done = flow.acceptMaximum(TEST_QUOTE.maximumDebitMicroEur);
  await fake.answer('reserve', testRequest('reserved', { id }));
  await fake.answer('dispatch', testRequest('completed', { id, citations }));
  await done;
}

function runtimeOf(flow: DialogueFlow) {
  const opened: Citation[] = [];
  const answers: ((ok: boolean) => void)[] = [];
  const runtime: SourcesRuntime = {
    sessionId: SESSION,
    flow,
    openCitation: (citation) => {
      opened.push(citation);
      return new Promise((resolve, reject) => {
        answers.push((ok) => (ok ? resolve({ status: 'system-request-accepted' }) : reject(new Error('refused'))));
      });
    },
  };
  return { runtime, opened, answers };
}

const texts = () => Array.from(document.querySelectorAll('h3, p, summary, dt, dd')).map((node) => node.textContent);

describe('SourcesPanel', () => {
  it.each([
    [true, 'Session ouverte', 'Aucun Dialogue connecté n’est disponible pour afficher les citations de cette session.'],
    [
      false,
      'Vos sources dans ZORVIK',
      'Les références citées dans les réponses de votre session connectée seront rassemblées ici. Vous pouvez continuer à préparer vos questions sans compte.',
    ],
  ])('without a runtime (connected: %s) shows its texts under a decorative preview', (connected, heading, text) => {
    const { container } = render(<SourcesPanel runtime={null} connected={connected} />);
    expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    const preview = container.querySelector('[aria-hidden="true"]');
    expect(preview?.textContent).toBe(
      'CodesCode civil · article 1240ArrêtsCour de cassation · chambre civileDoctrineCommentaire · revue juridique',
    );
  });

  it('follows the dialogue: nothing yet, awaiting, answers without citation, closed', async () => {
    const fake = createFakeDialogueClient();
    const flow = createDialogueFlow({ client: fake.client });
    const { runtime } = runtimeOf(flow);
    render(<SourcesPanel runtime={runtime} connected />);
    expect(screen.getByRole('heading', { name: 'Sources des réponses' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Aucune citation reçue pour le moment' })).toBeTruthy();

    await act(async () => {
      const quoted = flow.requestQuote(TEST_QUESTION);
      await fake.answer('quote', TEST_QUOTE);
      await quoted;
      void flow.acceptMaximum(TEST_QUOTE.maximumDebitMicroEur);
      await fake.fail('reserve');
    });
    expect(
      screen.getByText('Une demande reste à confirmer dans Dialogue. Cet écran conserve les citations déjà reçues et ne relance aucune analyse.'),
    ).toBeTruthy();

    await act(async () => {
      void flow.findReservation();
      await fake.answer('reserve', testRequest('completed', { citations: [] }));
    });
    expect(screen.getByRole('heading', { name: 'Réponses reçues sans citation' })).toBeTruthy();
    expect(screen.queryByText(/Une demande reste à confirmer/)).toBeNull();

    await act(async () => flow.dispose());
    expect(screen.getByRole('heading', { name: 'Session fermée' })).toBeTruthy();
    expect(screen.getByText('Les citations de cette session ne sont plus affichées.')).toBeTruthy();
  });

  it('lists the citations by answer, the current one unfolded', async () => {
    const fake = createFakeDialogueClient();
    const flow = createDialogueFlow({ client: fake.client });
    await exchange(fake, flow, IDS[0] as string, [testCitation(), NO_ADDRESS]);
    await flow.newQuestion();
    await exchange(fake, flow, IDS[1] as string, [testCitation({ id: 'c9', title: 'Code du travail' })]);
    const { runtime } = runtimeOf(flow);
    const { container } = render(<SourcesPanel runtime={runtime} connected />);

    expect(screen.getByText('3 citations reçues dans 2 réponses.')).toBeTruthy();
    const groups = Array.from(container.querySelectorAll('details'));
    expect(groups.map((group) => [group.querySelector('summary')?.textContent, group.open])).toEqual([
      ['Analyse précédente 1 (2 citations)', false],
      ['Analyse courante (1 citation)', true],
    ]);
    const [withAddress, without] = Array.from(groups[0]?.querySelectorAll('li') ?? []);
    expect(within(withAddress as HTMLElement).getByText('Code civil, article 1240')).toBeTruthy();
    expect(Array.from((withAddress as HTMLElement).querySelectorAll('p, dt, dd')).map((node) => node.textContent)).toEqual([
      'Code civil, article 1240',
      'Référence non vérifiée',
      'Identifiant reçu',
      'c1',
      'Référence reçue',
      'C. civ., art. 1240',
      'Destination reçue',
      'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571',
    ]);
    expect(within(without as HTMLElement).getByText('Aucune destination fournie.')).toBeTruthy();
    const buttons = screen.getAllByRole('button', { name: 'Ouvrir la source' }) as HTMLButtonElement[];
    expect(buttons.map((button) => button.disabled)).toEqual([false, true, false]);
    expect(texts()).not.toContain('Cette destination ne permet pas une ouverture contrôlée.');
  });

  it('marks an address it may not open, and says when an answer has no citation', async () => {
    const fake = createFakeDialogueClient();
    const flow = createDialogueFlow({ client: fake.client });
    const plain = 'http://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';
    await exchange(fake, flow, IDS[0] as string, [testCitation({ sourceUrl: plain })]);
    await flow.newQuestion();
    await exchange(fake, flow, IDS[1] as string, []);
    const { container } = render(<SourcesPanel runtime={runtimeOf(flow).runtime} connected />);

    expect(screen.getByText('1 citation reçue dans 2 réponses.')).toBeTruthy();
    const [previous, current] = Array.from(container.querySelectorAll('details'));
    expect(within(previous as HTMLElement).getByText(plain)).toBeTruthy();
    expect(within(previous as HTMLElement).getByText('Cette destination ne permet pas une ouverture contrôlée.')).toBeTruthy();
    expect((within(previous as HTMLElement).getByRole('button', { name: 'Ouvrir la source' }) as HTMLButtonElement).disabled).toBe(true);
    expect(current?.querySelector('summary')?.textContent).toBe('Analyse courante (0 citation)');
    expect(within(current as HTMLElement).getByText('Cette réponse ne contient aucune citation.')).toBeTruthy();
  });

  it('opens one source at a time and tells what the device answered', async () => {
    const fake = createFakeDialogueClient();
    const flow = createDialogueFlow({ client: fake.client });
    await exchange(fake, flow, IDS[0] as string, [testCitation(), testCitation({ id: 'c3', title: 'Code pénal' })]);
    const first = runtimeOf(flow);
    const view = render(<SourcesPanel runtime={first.runtime} connected />);
    const buttons = () => screen.getAllByRole('button', { name: 'Ouvrir la source' }) as HTMLButtonElement[];

    await act(async () => {
      buttons()[1]?.focus();
      fireEvent.click(buttons()[1] as HTMLButtonElement);
      await settle();
    });
    expect(first.opened.map((citation) => citation.id)).toEqual(['c3']);
    // Both wait, the one pressed keeping the focus; a press meanwhile opens nothing.
    expect(buttons().map((button) => button.getAttribute('aria-disabled'))).toEqual(['true', 'true']);
    expect(document.activeElement).toBe(buttons()[1]);
    await act(async () => {
      fireEvent.click(buttons()[0] as HTMLButtonElement);
      await settle();
    });
    expect(first.opened.map((citation) => citation.id)).toEqual(['c3']);
    expect(screen.getByText('Ouverture demandée…')).toBeTruthy();
    await act(async () => {
      first.answers[0]?.(true);
      await settle();
    });
    expect(
      screen.getByText('L’ouverture de la source a été demandée à votre appareil. Cette demande ne confirme pas une lecture ou une vérification.'),
    ).toBeTruthy();
    expect(buttons().map((button) => button.disabled || button.getAttribute('aria-disabled') === 'true')).toEqual([false, false]);

    await act(async () => {
      fireEvent.click(buttons()[0] as HTMLButtonElement);
      await settle();
      first.answers[1]?.(false);
      await settle();
    });
    expect(screen.getByText('L’ouverture de cette source n’a pas pu être confirmée.')).toBeTruthy();

    // A new session's runtime starts without the notice or a running opening.
    await act(async () => {
      fireEvent.click(buttons()[0] as HTMLButtonElement);
      await settle();
    });
    const second = runtimeOf(flow);
    view.rerender(<SourcesPanel runtime={second.runtime} connected />);
    expect(screen.queryByText('Ouverture demandée…')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('');
    expect(buttons().map((button) => button.disabled || button.getAttribute('aria-disabled') === 'true')).toEqual([false, false]);
    await act(async () => {
      first.answers[2]?.(true);
      await settle();
    });
    expect(screen.getByRole('status').textContent).toBe('');
  });
});
