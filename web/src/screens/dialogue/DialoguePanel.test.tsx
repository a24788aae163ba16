import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAnswerExporter } from '../../export/answer-exporter';
import { createMacTextSaveBackend } from '../../export/text-save-backend';
import { createFakeClock, settle } from '../../testing/fake-clock';
import {
  createFakeDialogueClient,
  TEST_QUESTION,
  TEST_QUOTE,
  testCitation,
  testRequest,
  type FakeDialogueClient,
} from '../../testing/fake-dialogue-client';
import { createFakeInvoke } from '../../testing/fake-invoke';
import type { Citation } from '../../dialogue/dialogue-records';
import { createDialogueFlow, type DialogueFlow } from '../../dialogue/dialogue-flow';
import { revealTop } from '../../ui/reveal';
import { DialoguePanel, type DialoguePanelRuntime } from './DialoguePanel';

// The test DOM draws nothing and scrolls nothing: what the panel brings into view is recorded.
vi.mock('../../ui/reveal', () => ({ revealTop: vi.fn(), freePointer: vi.fn(), inView: () => true }));

afterEach(() => {
  cleanup();
  vi.mocked(revealTop).mockClear();
});

const SESSION = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';
const QUESTION = TEST_QUESTION.question;
const NO_ADDRESS = testCitation({ id: 'c2', title: 'Doctrine sans lien', sourceUrl: null });

/** Renders the panel over a flow, after `before` has driven it (unrendered, so quickly). */
async function setup(before: (fake: FakeDialogueClient, flow: DialogueFlow) => Promise<void> = async () => {}) {
  const fake = createFakeDialogueClient();
  const flow = createDialogueFlow({ client: fake.client });
  await before(fake, flow);
  const invoke = createFakeInvoke();
  const clock = createFakeClock();
  const session = { sessionId: SESSION, expiresAt: clock.wallNow() + 3_600_000 };
  const exporter = createAnswerExporter({
    flow,
    backend: createMacTextSaveBackend(invoke.invoke),
    session,
    getSessionSnapshot: () => session,
    checkSession: () => {},
    clock,
  });
  const opened: Citation[] = [];
  let answerOpening: (ok: boolean) => void = () => {};
  const runtime: DialoguePanelRuntime = {
    sessionId: SESSION,
    flow,
    exporter,
    openCitation: (citation) => {
      opened.push(citation);
      return new Promise((resolve, reject) => {
        answerOpening = (ok) => (ok ? resolve({ status: 'system-request-accepted' }) : reject(new Error('no')));
      });
    },
  };
  const view = render(<DialoguePanel question={QUESTION} runtime={runtime} configured />);
  const rerender = (question: string) => view.rerender(<DialoguePanel question={question} runtime={runtime} configured />);
  return { fake, flow, runtime, opened, rerender, answerOpening: (ok: boolean) => answerOpening(ok) };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
/** The steps the panel shows, in their order. */
const order = () => [...document.querySelectorAll('.dialogue-panel > [class^="dialogue-panel__"]')].map((step) => step.className);
const query = (name: string) => screen.queryByRole('button', { name });

async function step(action: () => unknown) {
  await act(async () => {
    await action();
    await settle();
  });
}

async function toOffer(fake: FakeDialogueClient) {
  await step(() => fireEvent.click(screen.getByRole('checkbox')));
  await step(() => fireEvent.click(button('Obtenir un devis')));
  await step(() => fake.answer('quote', TEST_QUOTE));
}

async function toCompleted(fake: FakeDialogueClient, citations: readonly Citation[] = [testCitation(), NO_ADDRESS]) {
  await toOffer(fake);
  await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
  await step(() => fake.answer('reserve', testRequest('reserved')));
  expect(screen.getByText('Analyse en cours…')).toBeTruthy();
  await step(() => fake.answer('dispatch', testRequest('completed', { text: 'Oui, sous conditions.', citations })));
}

describe('DialoguePanel', () => {
  it.each([
    [true, 'Connectez-vous à votre compte ZORVIK dans Réglages pour obtenir une réponse sourcée. Sans compte, vous pouvez préparer et exporter votre demande et ajouter des pièces dans Dossiers.'],
    [false, 'L’analyse en ligne n’est pas disponible dans cette version. Vous pouvez préparer et exporter votre demande, rassembler vos notes et ajouter des pièces dans Dossiers.'],
  ])('without a runtime (configured: %s) says where an answer comes from', (configured, text) => {
    render(<DialoguePanel question={QUESTION} runtime={null} configured={configured} />);
    expect(screen.getByRole('heading', { name: 'Réponse et analyse juridique' })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryAllByRole('button')).toHaveLength(0);
  });

  it('asks for consent and a question the service accepts before a quote', async () => {
    const { rerender } = await setup();
    expect(
      screen.getByText(
        'Votre question sera transmise au service ZORVIK pour établir un devis. L’analyse par les prestataires IA commencera après votre accord sur le plafond.',
      ),
    ).toBeTruthy();
    expect(button('Obtenir un devis').disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('J’accepte le traitement externe de cette question pour obtenir une réponse.'));
    expect(button('Obtenir un devis').disabled).toBe(false);

    // A changed question clears the consent; one over 4000 characters cannot be sent.
    await step(() => rerender('q'.repeat(4001)));
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(
      screen.getByText(
        'La question contient 4 001 caractères. Le service en accepte 4 000. Votre copie locale est conservée : réduisez la question que vous souhaitez transmettre.',
      ),
    ).toBeTruthy();
    expect(button('Obtenir un devis').disabled).toBe(true);
    await step(() => rerender('   '));
    fireEvent.click(screen.getByRole('checkbox'));
    expect(button('Obtenir un devis').disabled).toBe(true);

    // Characters are counted as the service counts them, in UTF-16 units.
    await step(() => rerender('𝄞'.repeat(2000)));
    fireEvent.click(screen.getByRole('checkbox'));
    expect(button('Obtenir un devis').disabled).toBe(false);
    await step(() => rerender('𝄞'.repeat(2001)));
    fireEvent.click(screen.getByRole('checkbox'));
    expect(screen.getByText(/^La question contient 4 002 caractères\./)).toBeTruthy();
    expect(button('Obtenir un devis').disabled).toBe(true);
  });

  it('shows the wait with its interruption under the steps in place, which ends it not busy', async () => {
    const { fake, flow } = await setup();
    await step(() => fireEvent.click(screen.getByRole('checkbox')));
    await step(() => fireEvent.click(button('Obtenir un devis')));
    expect(screen.getByText('Établissement du devis…')).toBeTruthy();
    expect(screen.getByText('Interrompre l’attente ne confirme pas l’annulation du traitement serveur.')).toBeTruthy();
    // The button pressed stays where it was, off while the quote is asked, keeping the focus.
    expect(button('Obtenir un devis').getAttribute('aria-disabled')).toBe('true');
    await step(() => fireEvent.click(button('Obtenir un devis')));
    expect(fake.asked).toEqual(['quote']);
    expect(order()).toEqual(['dialogue-panel__quote', 'dialogue-panel__wait']);
    await step(() => fireEvent.click(button('Interrompre l’attente')));
    expect(flow.getSnapshot()).toMatchObject({ phase: 'failed', busy: false });
    expect(screen.getByText('Le devis n’a pas pu être confirmé.')).toBeTruthy();
    expect(query('Interrompre l’attente')).toBeNull();
    expect(button('Obtenir un devis').getAttribute('aria-disabled')).toBeNull();
  });

  it('keeps the quote and the offer in place, their buttons off, while the accepted analysis runs', async () => {
    const { fake } = await setup();
    await toOffer(fake);
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    expect(order()).toEqual(['dialogue-panel__quote', 'dialogue-panel__offer', 'dialogue-panel__wait']);
    expect(screen.getByText('Plafond de cette analyse : 2,50 €')).toBeTruthy();
    expect(button('Accepter ce plafond et lancer l’analyse').getAttribute('aria-disabled')).toBe('true');
    expect(button('Obtenir un devis').getAttribute('aria-disabled')).toBe('true');
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    expect(fake.asked).toEqual(['quote', 'reserve']);
    await step(() => fake.answer('reserve', testRequest('reserved')));
    expect(screen.getByText('Analyse en cours…')).toBeTruthy();
    expect(order()).toEqual(['dialogue-panel__quote', 'dialogue-panel__offer', 'dialogue-panel__wait']);
    await step(() => fake.answer('dispatch', testRequest('completed', { text: 'Oui.', citations: [testCitation()] })));
    expect(order()).toEqual(['dialogue-panel__result', 'dialogue-panel__actions']);
  });

  it('offers the ceiling only for the question that was quoted', async () => {
    const { fake, rerender } = await setup();
    await toOffer(fake);
    expect(screen.getByText('Plafond de cette analyse : 2,50 €')).toBeTruthy();
    expect(button('Accepter ce plafond et lancer l’analyse').disabled).toBe(false);
    await step(() => rerender(`${QUESTION} Depuis quand ?`));
    expect(query('Accepter ce plafond et lancer l’analyse')).toBeNull();
    expect(screen.getByText('La question ou son cadre a changé. Obtenez un nouveau devis avant de poursuivre.')).toBeTruthy();
  });

  it('says when a quote does not allow the analysis', async () => {
    const { fake } = await setup();
    await step(() => fireEvent.click(screen.getByRole('checkbox')));
    await step(() => fireEvent.click(button('Obtenir un devis')));
    await step(() => fake.answer('quote', { ...TEST_QUOTE, allowed: false }));
    expect(screen.getByText('Ce devis ne permet pas de lancer l’analyse avec votre accès actuel.')).toBeTruthy();
    expect(query('Accepter ce plafond et lancer l’analyse')).toBeNull();
  });

  it('shows the answer, its sources and its export, and opens a source', async () => {
    const { fake, opened, answerOpening } = await setup();
    await toCompleted(fake);
    expect(screen.getByRole('heading', { name: 'Réponse à votre question' })).toBeTruthy();
    expect(screen.getByText('Question transmise')).toBeTruthy();
    expect(screen.getByText(QUESTION)).toBeTruthy();
    expect(screen.getByText('Oui, sous conditions.')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Sources citées' })).toBeTruthy();
    expect(screen.getAllByText('Référence à contrôler')).toHaveLength(2);
    const [open, noAddress] = screen.getAllByRole('button', { name: 'Ouvrir la source' }) as HTMLButtonElement[];
    expect([open?.disabled, noAddress?.disabled]).toEqual([false, true]);
    expect(button('Enregistrer la réponse et ses sources (.txt)').disabled).toBe(false);
    expect(button('Nouvelle question').disabled).toBe(false);

    await step(() => fireEvent.click(open as HTMLButtonElement));
    expect(opened).toEqual([testCitation()]);
    expect(screen.getAllByRole('button', { name: 'Ouvrir la source' })[0]?.getAttribute('aria-disabled')).toBe('true');
    await step(() => answerOpening(true));
    expect(screen.getByText('L’ouverture de la source a été demandée à votre appareil.')).toBeTruthy();
    await step(() => fireEvent.click(screen.getAllByRole('button', { name: 'Ouvrir la source' })[0] as HTMLButtonElement));
    await step(() => answerOpening(false));
    expect(screen.getByText('L’ouverture de cette source n’a pas pu être confirmée.')).toBeTruthy();

    // A new question starts without the consent given for the last one.
    await step(() => fireEvent.click(button('Nouvelle question')));
    expect(screen.queryByRole('heading', { name: 'Réponse à votre question' })).toBeNull();
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    expect(button('Obtenir un devis').disabled).toBe(true);
    expect(screen.getByText('Analyses précédentes (1)')).toBeTruthy();
  });

  it('draws every control of every step as a bar of the visual system', async () => {
    const { fake } = await setup();
    const unstyled = () =>
      screen.queryAllByRole('button').filter((control) => !control.classList.contains('button')).map((control) => control.textContent);
    const seen: string[] = [];
    const look = () => {
      seen.push(...screen.queryAllByRole('button').map((control) => control.textContent ?? ''));
      expect(unstyled()).toEqual([]);
    };
    look();
    await step(() => fireEvent.click(screen.getByRole('checkbox')));
    await step(() => fireEvent.click(button('Obtenir un devis')));
    look();
    await step(() => fake.answer('quote', TEST_QUOTE));
    look();
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    await step(() => fake.fail('reserve'));
    look();
    await step(() => fireEvent.click(button('Retrouver la demande')));
    await step(() => fake.answer('reserve', testRequest('reserved')));
    look();
    await step(() => fireEvent.click(button('Lancer l’analyse au plafond accepté')));
    await step(() => fake.answer('dispatch', testRequest('completed', { text: 'Oui.', citations: [testCitation()] })));
    look();
    expect(new Set(seen)).toEqual(
      new Set([
        'Obtenir un devis',
        'Interrompre l’attente',
        'Accepter ce plafond et lancer l’analyse',
        'Retrouver la demande',
        'Lancer l’analyse au plafond accepté',
        'Ouvrir la source',
        'Enregistrer la réponse et ses sources (.txt)',
        'Nouvelle question',
      ]),
    );
  });

  it('brings each new step into view with the focus, the wait with its moving mark', async () => {
    const scrolled = () => vi.mocked(revealTop).mock.calls.map(([element]) => element.className);
    {
      const { fake } = await setup();
      expect(scrolled()).toEqual([]);
      const focused = () => document.activeElement as HTMLElement;

      await step(() => fireEvent.click(screen.getByRole('checkbox')));
      await step(() => fireEvent.click(button('Obtenir un devis')));
      expect(focused().className).toBe('dialogue-panel__wait');
      expect(focused().querySelector('[role="status"] .activity-mark[aria-hidden="true"]')).not.toBeNull();
      expect(focused().textContent).toContain('Établissement du devis…');

      await step(() => fake.answer('quote', TEST_QUOTE));
      expect(focused().className).toBe('dialogue-panel__offer');
      expect(focused().textContent).toMatch(/^Plafond de cette analyse/);
      expect(document.querySelector('.activity-mark')).toBeNull();

      await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
      await step(() => fake.answer('reserve', testRequest('reserved')));
      expect(focused().className).toBe('dialogue-panel__wait');
      expect(focused().textContent).toContain('Analyse en cours…');

      await step(() => fake.answer('dispatch', testRequest('completed', { text: 'Oui, sous conditions.', citations: [testCitation()] })));
      expect(focused()).toBe(screen.getByRole('article', { name: 'Réponse à votre question' }));
      expect(scrolled()).toEqual(['dialogue-panel__wait', 'dialogue-panel__offer', 'dialogue-panel__wait', 'dialogue-panel__result']);

      // A new question brings its consent back into view.
      vi.mocked(revealTop).mockClear();
      await step(() => fireEvent.click(button('Nouvelle question')));
      expect(focused().className).toBe('dialogue-panel__quote');
      expect(scrolled()).toEqual(['dialogue-panel__quote']);
    }
  });

  it('offers the look-ups of an uncertain or reserved exchange', async () => {
    const { fake } = await setup();
    await toOffer(fake);
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    expect(screen.getByText('Enregistrement de votre demande…')).toBeTruthy();
    await step(() => fake.fail('reserve'));
    expect(screen.getByText('L’enregistrement n’a pas été confirmé. Consultez cette demande pour retrouver son état.')).toBeTruthy();
    expect(query('Consulter l’état')).toBeNull();
    await step(() => fireEvent.click(button('Retrouver la demande')));
    expect(screen.getByText('Consultation de votre demande…')).toBeTruthy();
    await step(() => fake.answer('reserve', testRequest('reserved')));
    expect(screen.getByText('Votre demande est enregistrée. L’analyse n’a pas encore été lancée.')).toBeTruthy();
    await step(() => fireEvent.click(button('Lancer l’analyse au plafond accepté')));
    await step(() => fake.answer('dispatch', testRequest('unknown')));
    expect(
      screen.getByText('L’exécution et son résultat ne sont pas confirmés. Consultez cette demande avant toute nouvelle analyse.'),
    ).toBeTruthy();
    expect(query('Retrouver la demande')).toBeNull();
    await step(() => fireEvent.click(button('Rechercher le résultat')));
    expect(fake.asked.at(-1)).toBe('recover');
  });

  it('shows the flow message and a refused action after every control, where their coming moves none', async () => {
    const { fake } = await setup();
    const panel = screen.getByRole('region', { name: 'Réponse et analyse juridique' });
    const controls = () => [...panel.querySelectorAll('button, input, summary')];
    const messages = () => [...panel.querySelectorAll('.dialogue-panel__message, .dialogue-panel__warning')];
    const afterEveryControl = (count: number) => {
      expect(messages()).toHaveLength(count);
      // The messages are the panel's last parts: nothing comes after them.
      expect([...panel.children].slice(-count)).toEqual(messages());
      for (const control of controls()) {
        for (const message of messages()) {
          expect(control.compareDocumentPosition(message) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
        }
      }
    };
    await toOffer(fake);

    // An acceptance the client refuses: the offer stays, the warning comes
    // after it and its button keeps its place in the panel.
    const accept = fake.client.acceptQuote;
    fake.client.acceptQuote = () => {
      throw new Error('refused');
    };
    const before = controls();
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    expect(screen.getByRole('alert').textContent).toBe('Cette action n’est plus disponible. Consultez l’état de votre demande.');
    expect(controls()).toEqual(before);
    afterEveryControl(1);
    fake.client.acceptQuote = accept;

    // An unconfirmed reservation: the flow's message comes after the look-up.
    await step(() => fireEvent.click(button('Accepter ce plafond et lancer l’analyse')));
    await step(() => fake.fail('reserve'));
    expect(screen.getByText('L’enregistrement n’a pas été confirmé. Consultez cette demande pour retrouver son état.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    afterEveryControl(1);
    expect(button('Retrouver la demande').compareDocumentPosition(messages()[0] as Node) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('keeps previous answers and stops new questions at 64', async () => {
    await setup(async (fake, flow) => {
      for (let exchange = 0; exchange < 64; exchange += 1) {
        await completedExchange(fake, flow);
        await flow.newQuestion();
      }
      await completedExchange(fake, flow);
    });
    expect(screen.getByText('Analyses précédentes (64)')).toBeTruthy();
    expect(button('Nouvelle question').disabled).toBe(true);
    expect(
      screen.getByText(
        'Cette session conserve déjà 64 analyses précédentes. Conservez vos résultats avant de fermer ou de changer de session.',
      ),
    ).toBeTruthy();
  });
});

async function completedExchange(fake: FakeDialogueClient, flow: DialogueFlow) {
  const quoted = flow.requestQuote(TEST_QUESTION);
  await fake.answer('quote', TEST_QUOTE);
  await quoted;
  const done = flow.acceptMaximum(TEST_QUOTE.maximumDebitMicroEur);
  await fake.answer('reserve', testRequest('reserved'));
  await fake.answer('dispatch', testRequest('completed'));
  await done;
}
