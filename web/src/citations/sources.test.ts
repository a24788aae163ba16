import { describe, expect, it } from 'vitest';
import { createDialogueFlow, type DialogueFlow, type DialogueFlowSnapshot } from '../dialogue/dialogue-flow';
import type { Citation } from '../dialogue/dialogue-records';
import {
  createFakeDialogueClient,
  TEST_QUESTION,
  TEST_QUOTE,
  testCitation,
  testRequest,
  type FakeDialogueClient,
} from '../testing/fake-dialogue-client';
import { openSourceItem, sourcesOf, SourcesPresentationError, type SourcesRuntime } from './sources';

const SESSION = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';
const FIRST = '11111111-1111-4111-8111-111111111111';
const SECOND = '22222222-2222-4222-8222-222222222222';

function snapshot(change: Partial<DialogueFlowSnapshot>): DialogueFlowSnapshot {
  return { phase: 'idle', busy: false, question: null, mode: null, quote: null, request: null, message: null, previous: [], ...change };
}

const NO_ADDRESS = testCitation({ id: 'c2', sourceUrl: null, canonicalReference: null });

/** A flow with one answered exchange whose citations are `citations`. */
async function answered(citations: readonly Citation[]): Promise<{ fake: FakeDialogueClient; flow: DialogueFlow }> {
  const fake = createFakeDialogueClient();
  const flow = createDialogueFlow({ client: fake.client });
  const quoted = flow.requestQuote(TEST_QUESTION);
  await fake.answer('quote', TEST_QUOTE);
  await quoted;
  const done = flow.acceptMaximum(TEST_QUOTE.maximumDebitMicroEur);
  await fake.answer('reserve', testRequest('reserved', { id: FIRST }));
  await fake.answer('dispatch', testRequest('completed', { id: FIRST, citations }));
  await done;
  return { fake, flow };
}

describe('sourcesOf', () => {
  it('groups the previous answers and the current one, with keys naming session, answer and place', () => {
    const model = sourcesOf(
      snapshot({
        phase: 'completed',
        question: 'Deuxième ?',
        mode: 'particulier',
        request: testRequest('completed', { id: SECOND, citations: [] }),
        previous: [{ question: 'Première ?', mode: 'particulier', request: testRequest('completed', { id: FIRST, citations: [testCitation(), NO_ADDRESS] }) }],
      }),
      SESSION,
    );
    expect(model).toMatchObject({ sessionId: SESSION, closed: false, awaitingResult: false, responseCount: 2, total: 2 });
    expect(model.groups.map((group) => [group.key, group.question, group.current, group.ordinal])).toEqual([
      [`${SESSION}:previous:1:${FIRST}`, 'Première ?', false, 1],
      [`${SESSION}:current:2:${SECOND}`, 'Deuxième ?', true, 2],
    ]);
    expect(model.groups[0]?.citations.map((item) => [item.key, item.canOpen])).toEqual([
      [`${SESSION}:previous:1:${FIRST}:0:c1`, true],
      [`${SESSION}:previous:1:${FIRST}:1:c2`, false],
    ]);
  });

  it.each([
    ['uncertain', null, true],
    ['checking', null, true],
    ['checking', testRequest('completed'), false],
    ['dispatching', testRequest('reserved'), true],
    ['reserving', null, true],
    ['reserved', testRequest('reserved'), true],
    ['failed', null, false],
    ['offer', null, false],
    ['completed', testRequest('completed'), false],
  ] as const)('in %s with %o is awaiting a result: %s', (phase, request, awaiting) => {
    expect(sourcesOf(snapshot({ phase, request, question: 'Q ?' }), SESSION).awaitingResult).toBe(awaiting);
  });

  it('shows nothing of a closed flow', () => {
    expect(sourcesOf(snapshot({ phase: 'closed' }), SESSION)).toEqual({
      sessionId: SESSION,
      closed: true,
      awaitingResult: false,
      responseCount: 0,
      total: 0,
      groups: [],
    });
  });
});

describe('openSourceItem', () => {
  function runtime(flow: DialogueFlow, opened: Citation[], answer: unknown = { status: 'system-request-accepted' }): SourcesRuntime {
    return {
      sessionId: SESSION,
      flow,
      openCitation: async (citation) => {
        opened.push(citation);
        return answer;
      },
    };
  }

  it('opens an item that still matches the dialogue field by field', async () => {
    const { flow } = await answered([testCitation()]);
    const opened: Citation[] = [];
    const item = sourcesOf(flow.getSnapshot(), SESSION).groups[0]?.citations[0];
    expect(item).toBeDefined();
    if (item === undefined) return;
    expect(await openSourceItem(runtime(flow, opened), item)).toEqual({ status: 'system-request-accepted' });
    expect(opened).toEqual([testCitation()]);
  });

  it.each([
    ['another session', (item: ReturnType<typeof itemOf>) => ({ ...item, sessionId: FIRST }), undefined],
    ['a changed title', (item: ReturnType<typeof itemOf>) => ({ ...item, citation: { ...item.citation, title: 'Autre' } }), undefined],
    ['another answer', (item: ReturnType<typeof itemOf>) => ({ ...item, requestId: SECOND }), undefined],
    ['an item without address', (item: ReturnType<typeof itemOf>) => ({ ...item, citation: NO_ADDRESS }), undefined],
    ['an answer other than accepted', (item: ReturnType<typeof itemOf>) => item, { status: 'maybe' }],
  ])('refuses %s', async (_, change, answer) => {
    const { flow } = await answered([testCitation(), NO_ADDRESS]);
    const opened: Citation[] = [];
    const item = change(itemOf(flow));
    await expect(openSourceItem(runtime(flow, opened, answer), item)).rejects.toBeInstanceOf(SourcesPresentationError);
    expect(opened).toHaveLength(answer === undefined ? 0 : 1);
  });

  it('refuses once the flow has closed', async () => {
    const { flow } = await answered([testCitation()]);
    const item = itemOf(flow);
    flow.dispose();
    await expect(openSourceItem(runtime(flow, []), item)).rejects.toBeInstanceOf(SourcesPresentationError);
  });
});

function itemOf(flow: DialogueFlow) {
  const item = sourcesOf(flow.getSnapshot(), SESSION).groups[0]?.citations[0];
  if (item === undefined) throw new Error('no item');
  return item;
}
