import { describe, expect, it } from 'vitest';
import { settle } from '../testing/fake-clock';
import {
  createFakeDialogueClient,
  TEST_QUESTION,
  TEST_QUOTE,
  testRequest,
  type FakeDialogueClient,
} from '../testing/fake-dialogue-client';
import {
  createDialogueFlow,
  DialogueFlowError,
  EXECUTION_UNCONFIRMED,
  QUOTE_UNCONFIRMED,
  RESERVATION_UNCONFIRMED,
  type DialogueFlow,
} from './dialogue-flow';
import type { DialogueRequest } from './dialogue-records';
import { tooLongText } from '../screens/dialogue/dialogue-panel-texts';
import { formatMicroEur } from './quote-amount';

const BODY = TEST_QUESTION;
const QUOTE = TEST_QUOTE;
const request = (status: DialogueRequest['status']) => testRequest(status);
type Fake = FakeDialogueClient;

function flowWith() {
  const fake = createFakeDialogueClient();
  const flow = createDialogueFlow({ client: fake.client, newKey: () => '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d' });
  const phases: string[] = [];
  flow.subscribe(() => {
    const { phase, busy } = flow.getSnapshot();
    const entry = `${phase}${busy ? '*' : ''}`;
    if (phases.at(-1) !== entry) phases.push(entry);
  });
  return { fake, flow, phases };
}

async function toOffer(fake: Fake, flow: DialogueFlow) {
  const done = flow.requestQuote(BODY);
  await fake.answer('quote', QUOTE);
  await done;
}

/** Drives a fresh flow into a state; each arrangement ends not busy. */
const STATES: Record<string, (fake: Fake, flow: DialogueFlow) => Promise<void>> = {
  idle: async () => {},
  failed: async (fake, flow) => {
    const done = flow.requestQuote(BODY);
    await fake.fail('quote');
    await done;
  },
  offer: toOffer,
  reserved: async (fake, flow) => {
    await toOffer(fake, flow);
    const done = flow.acceptMaximum(2_500_000);
    await fake.fail('reserve');
    await done;
    const found = flow.findReservation();
    await fake.answer('reserve', request('reserved'));
    await found;
  },
  'uncertain without request': async (fake, flow) => {
    await toOffer(fake, flow);
    const done = flow.acceptMaximum(2_500_000);
    await fake.fail('reserve');
    await done;
  },
  'uncertain with request': async (fake, flow) => {
    await toOffer(fake, flow);
    const done = flow.acceptMaximum(2_500_000);
    await fake.answer('reserve', request('reserved'));
    await fake.answer('dispatch', request('unknown'));
    await done;
  },
  completed: async (fake, flow) => {
    await toOffer(fake, flow);
    const done = flow.acceptMaximum(2_500_000);
    await fake.answer('reserve', request('reserved'));
    await fake.answer('dispatch', request('completed'));
    await done;
  },
  busy: async (_, flow) => {
    void flow.requestQuote(BODY);
  },
  closed: async (_, flow) => flow.dispose(),
};

const ACTIONS: Record<string, (flow: DialogueFlow) => Promise<void>> = {
  requestQuote: (flow) => flow.requestQuote(BODY),
  acceptMaximum: (flow) => flow.acceptMaximum(2_500_000),
  findReservation: (flow) => flow.findReservation(),
  startReserved: (flow) => flow.startReserved(),
  checkRequest: (flow) => flow.checkRequest(),
  newQuestion: (flow) => flow.newQuestion(),
};

const ALLOWED: Record<string, string[]> = {
  idle: ['requestQuote'],
  failed: ['requestQuote'],
  offer: ['requestQuote', 'acceptMaximum'],
  reserved: ['startReserved', 'checkRequest'],
  'uncertain without request': ['findReservation'],
  'uncertain with request': ['checkRequest'],
  completed: ['checkRequest', 'newQuestion'],
  busy: [],
  closed: [],
};

describe('DialogueFlow actions by phase', () => {
  const cases = Object.keys(STATES).flatMap((state) => Object.keys(ACTIONS).map((action) => [state, action] as const));

  it.each(cases)('in %s, %s', async (state, action) => {
    const { fake, flow } = flowWith();
    await STATES[state]?.(fake, flow);
    const expectedPhase = state.startsWith('uncertain') ? 'uncertain' : state === 'busy' ? 'quoting' : state;
    expect(flow.getSnapshot().phase).toBe(expectedPhase);
    const before = flow.getSnapshot();
    const outcome = await Promise.race([
      (ACTIONS[action] as (f: DialogueFlow) => Promise<void>)(flow).then(
        () => 'resolved',
        (error: unknown) => (error instanceof DialogueFlowError ? 'refused' : error),
      ),
      settle().then(() => 'running'),
    ]);
    if (ALLOWED[state]?.includes(action) === true) {
      expect(outcome).not.toBe('refused');
    } else {
      expect(outcome).toBe('refused');
      expect(flow.getSnapshot()).toBe(before);
    }
  });
});

describe('DialogueFlow', () => {
  it('goes from the quote to the answer, reserving and dispatching once', async () => {
    const { fake, flow, phases } = flowWith();
    await toOffer(fake, flow);
    expect(flow.getSnapshot()).toMatchObject({ phase: 'offer', busy: false, question: BODY.question, mode: 'particulier', quote: QUOTE });
    const done = flow.acceptMaximum(2_500_000);
    await fake.answer('reserve', request('reserved'));
    await fake.answer('dispatch', request('completed'));
    await done;
    expect(phases).toEqual(['quoting*', 'offer*', 'offer', 'reserving*', 'reserved*', 'dispatching*', 'completed*', 'completed']);
    expect(fake.asked).toEqual(['quote', 'reserve', 'dispatch']);
    expect(flow.getSnapshot().request?.result?.text).toBe('Oui.');
  });

  it('fails a quote, and refuses a bad question at once without changing anything', async () => {
    const { fake, flow } = flowWith();
    const done = flow.requestQuote(BODY);
    await fake.fail('quote');
    await done;
    expect(flow.getSnapshot()).toMatchObject({ phase: 'failed', busy: false, message: QUOTE_UNCONFIRMED });
    const before = flow.getSnapshot();
    await expect(flow.requestQuote({ ...BODY, question: 'x'.repeat(4001) })).rejects.toMatchObject({ code: 'invalid_input' });
    await expect(flow.requestQuote({ ...BODY, externalProcessingConsent: false as true })).rejects.toMatchObject({ code: 'invalid_input' });
    expect(flow.getSnapshot()).toBe(before);
    expect(fake.asked).toEqual(['quote']);
  });

  it('refuses a maximum the quote does not state at once, and still accepts the right one', async () => {
    const { fake, flow } = flowWith();
    await toOffer(fake, flow);
    const before = flow.getSnapshot();
    await expect(flow.acceptMaximum(2_500_001)).rejects.toMatchObject({ code: 'invalid_input' });
    expect(flow.getSnapshot()).toBe(before);
    expect(fake.asked).toEqual(['quote']);
    const done = flow.acceptMaximum(2_500_000);
    await fake.answer('reserve', request('reserved'));
    await fake.answer('dispatch', request('completed'));
    await done;
    expect(flow.getSnapshot().phase).toBe('completed');
  });

  it.each([
    ['checkRequest finds it still reserved', (flow: DialogueFlow) => flow.checkRequest(), 'read', request('reserved'), 'reserved', null],
    ['startReserved completes it', (flow: DialogueFlow) => flow.startReserved(), 'dispatch', request('completed'), 'completed', null],
    ['startReserved leaves it dispatching', (flow: DialogueFlow) => flow.startReserved(), 'dispatch', request('dispatching'), 'uncertain', EXECUTION_UNCONFIRMED],
    ['startReserved fails', (flow: DialogueFlow) => flow.startReserved(), 'dispatch', null, 'uncertain', EXECUTION_UNCONFIRMED],
  ] as const)('from a reserved request, %s', async (_, action, operation, answer, phase, message) => {
    const { fake, flow } = flowWith();
    await STATES.reserved?.(fake, flow);
    const done = action(flow);
    if (answer === null) await fake.fail(operation);
    else await fake.answer(operation, answer);
    await done;
    expect(flow.getSnapshot()).toMatchObject({ phase, busy: false, message });
  });

  it('leaves a failed reservation uncertain, and finds it reserved again', async () => {
    const { fake, flow } = flowWith();
    await toOffer(fake, flow);
    const done = flow.acceptMaximum(2_500_000);
    await fake.fail('reserve');
    await done;
    expect(flow.getSnapshot()).toMatchObject({ phase: 'uncertain', busy: false, request: null, message: RESERVATION_UNCONFIRMED });
    const found = flow.findReservation();
    await fake.answer('reserve', request('reserved'));
    await found;
    expect(flow.getSnapshot()).toMatchObject({ phase: 'reserved', message: null });
  });

  it.each([
    ['read', false],
    ['recover', true],
  ] as const)('keeps an uncertain exchange uncertain when %s finds it reserved', async (operation, recover) => {
    const { fake, flow } = flowWith();
    await STATES['uncertain with request']?.(fake, flow);
    const check = flow.checkRequest(recover);
    expect(flow.getSnapshot().phase).toBe('checking');
    await fake.answer(operation, request('reserved'));
    await check;
    expect(flow.getSnapshot()).toMatchObject({ phase: 'uncertain', busy: false, message: EXECUTION_UNCONFIRMED });
    const again = flow.checkRequest();
    await fake.answer('read', request('completed'));
    await again;
    expect(flow.getSnapshot().phase).toBe('completed');
  });

  it.each([
    ['a quote', async (_: Fake, flow: DialogueFlow) => void flow.requestQuote(BODY), 'failed', QUOTE_UNCONFIRMED],
    [
      'a dispatch',
      async (fake: Fake, flow: DialogueFlow) => {
        await toOffer(fake, flow);
        void flow.acceptMaximum(2_500_000);
        await fake.answer('reserve', request('reserved'));
      },
      'uncertain',
      EXECUTION_UNCONFIRMED,
    ],
    [
      'a reservation',
      async (fake: Fake, flow: DialogueFlow) => {
        await toOffer(fake, flow);
        void flow.acceptMaximum(2_500_000);
      },
      'uncertain',
      RESERVATION_UNCONFIRMED,
    ],
  ])('ends the wait for %s on "Interrompre l’attente", not busy', async (_, arrange, phase, message) => {
    const { fake, flow } = flowWith();
    await arrange(fake, flow);
    await settle();
    expect(flow.getSnapshot().busy).toBe(true);
    flow.cancelWaiting();
    await settle();
    expect(flow.getSnapshot()).toMatchObject({ phase, busy: false, message });
  });

  it('keeps 64 previous exchanges at most', async () => {
    const { fake, flow } = flowWith();
    for (let exchange = 1; exchange <= 64; exchange += 1) {
      await STATES.completed?.(fake, flow);
      await flow.newQuestion();
      expect(flow.getSnapshot()).toMatchObject({ phase: 'idle', question: null, quote: null, request: null });
      expect(flow.getSnapshot().previous).toHaveLength(exchange);
    }
    await STATES.completed?.(fake, flow);
    await expect(flow.newQuestion()).rejects.toBeInstanceOf(DialogueFlowError);
    expect(flow.getSnapshot().previous[0]).toEqual({ question: BODY.question, mode: 'particulier', request: request('completed') });
  });

  it('closes silently during an action: everything reset, client disposed, subscribers dropped', async () => {
    const { fake, flow, phases } = flowWith();
    await STATES.completed?.(fake, flow);
    await flow.newQuestion();
    void flow.requestQuote(BODY);
    await settle();
    flow.dispose();
    await settle();
    expect(flow.getSnapshot()).toEqual({
      phase: 'closed',
      busy: false,
      question: null,
      mode: null,
      quote: null,
      request: null,
      message: null,
      previous: [],
    });
    expect(fake.disposed).toBe(true);
    expect(phases.at(-1)).toBe('closed');
    flow.dispose();
    expect(phases.at(-1)).toBe('closed');
  });
});

describe('formatMicroEur', () => {
  const normal = (text: string) => text.replace(/\s/g, ' ');
  it.each([
    [2_500_000, '2,50 €'],
    [1_234_567, '1,234567 €'],
    [0, '0,00 €'],
    [1, '0,000001 €'],
    [1_234_500_000, '1 234,50 €'],
    [-1, 'Le montant du devis est invalide.'],
    [1.5, 'Le montant du devis est invalide.'],
    [Number.MAX_SAFE_INTEGER + 1, 'Le montant du devis est invalide.'],
  ])('shows %d as %s', (amount, text) => {
    expect(normal(formatMicroEur(amount))).toBe(text);
  });

  it('keeps the French format’s narrow space between thousands and no-break space before the sign', () => {
    expect(formatMicroEur(1_234_567_890)).toBe('1\u202f234,56789\u00a0€');
    expect(tooLongText(12_345)).toContain('contient 12\u202f345 caractères. Le service en accepte 4 000.');
  });
});
