// A dialogue client whose requests wait until the test answers them, in
// order, for the flow and the panels built over it.
//
//   const fake = createFakeDialogueClient();
//   const flow = createDialogueFlow({ client: fake.client });
//   void flow.requestQuote(body);
//   await fake.answer('quote', QUOTE);            // the oldest waiting request must be a quote
//   await fake.fail('reserve');                   // a network failure
//
// An abort of a request's signal rejects it as the real client does
// ("aborted"); prepareQuestion and acceptQuote check what the real client
// checks before sending anything.
import { expect } from 'vitest';
import { DialogueApiError } from '../dialogue/dialogue-api-error';
import type { FlowClient } from '../dialogue/dialogue-flow';
import { checkQuestionBody, type Citation, type DialogueRequest, type QuestionBody, type Quote } from '../dialogue/dialogue-records';
import { settle } from './fake-clock';

export type DialogueOperation = 'quote' | 'reserve' | 'dispatch' | 'read' | 'recover';

export const TEST_QUESTION: QuestionBody = Object.freeze({
  question: 'Mon bail peut-il être résilié ?',
  mode: 'particulier',
  externalProcessingConsent: true,
});

export const TEST_QUOTE: Quote = Object.freeze({
  kind: 'quote',
  allowed: true,
  maximumDebitMicroEur: 2_500_000,
  balanceMicroEur: 10_000_000,
  prepaidLimitMicroEur: null,
  controlUnits: 1,
  fairUseRefusal: null,
  controlUnitsRefusal: null,
});

export const TEST_LEGISLATION_URL = 'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';

export function testCitation(change: Partial<Citation> = {}): Citation {
  return Object.freeze({
    id: 'c1',
    kind: 'legislation',
    title: 'Code civil, article 1240',
    sourceUrl: TEST_LEGISLATION_URL,
    canonicalReference: 'C. civ., art. 1240',
    sourceDate: null,
    retrievedAt: null,
    locator: null,
    excerpt: null,
    status: 'unverified',
    ...change,
  });
}

const EFFECTS = {
  reserved: 'not_dispatched',
  dispatching: 'unconfirmed',
  unknown: 'unconfirmed',
  completed: 'response_recorded',
} as const;

/** A request as the client answers it; a completed one carries `citations` (one by default). */
export function testRequest(
  status: DialogueRequest['status'],
  options: { id?: string; text?: string; citations?: readonly Citation[] } = {},
): DialogueRequest {
  const completed = status === 'completed';
  return Object.freeze({
    id: options.id ?? '5b1d7e0a-8c3f-4a2b-9e6d-1f0a2b3c4d5e',
    conversationId: '0c9e8d7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f',
    status,
    effect: EFFECTS[status],
    createdAt: '2025-03-01T10:00:00.000Z',
    expiresAt: '2025-03-02T10:00:00.000Z',
    gatewayConversationId: completed ? '7d6c5b4a-3f2e-1d0c-9b8a-7f6e5d4c3b2a' : null,
    result: completed
      ? Object.freeze({ text: options.text ?? 'Oui.', citations: Object.freeze([...(options.citations ?? [testCitation()])]) })
      : null,
  });
}

interface Pending {
  readonly operation: DialogueOperation;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeDialogueClient {
  readonly client: FlowClient;
  /** The operations asked, in order. */
  readonly asked: readonly DialogueOperation[];
  readonly disposed: boolean;
  /** Answers the oldest waiting request, which must be `operation`. */
  answer(operation: DialogueOperation, value: unknown): Promise<void>;
  /** Fails the oldest waiting request, which must be `operation`, as a network failure. */
  fail(operation: DialogueOperation): Promise<void>;
}

export function createFakeDialogueClient(): FakeDialogueClient {
  const pending: Pending[] = [];
  const asked: DialogueOperation[] = [];
  let disposed = false;
  const call = (operation: DialogueOperation) => (_: unknown, options?: { signal?: AbortSignal }) =>
    new Promise((resolve, reject) => {
      asked.push(operation);
      pending.push({ operation, resolve, reject });
      options?.signal?.addEventListener('abort', () => reject(new DialogueApiError('aborted', 'unknown')), { once: true });
    });
  const client = {
    prepareQuestion(body: QuestionBody, key: string) {
      if (checkQuestionBody(body) === null) throw new DialogueApiError('invalid_input', 'not-submitted');
      return Object.freeze({ idempotencyKey: key });
    },
    quote: call('quote'),
    acceptQuote(_: unknown, quote: Quote, amount: number) {
      if (!quote.allowed || amount !== quote.maximumDebitMicroEur) throw new DialogueApiError('invalid_input', 'not-submitted');
      return Object.freeze({ idempotencyKey: 'k' });
    },
    reserve: call('reserve'),
    dispatch: call('dispatch'),
    read: call('read'),
    recover: call('recover'),
    dispose() {
      disposed = true;
    },
  } as unknown as FlowClient;

  async function settleNext(operation: DialogueOperation, settleIt: (next: Pending) => void): Promise<void> {
    await settle();
    const next = pending.shift();
    expect(next?.operation).toBe(operation);
    if (next !== undefined) settleIt(next);
    await settle();
  }

  return {
    client,
    asked,
    get disposed() {
      return disposed;
    },
    answer: (operation, value) => settleNext(operation, (next) => next.resolve(value)),
    fail: (operation) => settleNext(operation, (next) => next.reject(new DialogueApiError('network_unavailable', 'unknown'))),
  };
}
