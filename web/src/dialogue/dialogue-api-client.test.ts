import { beforeEach, describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix, dialogueTokenPrefix, refreshTokenPrefix, secretKeyPrefix, serviceAbbreviation } from '../generated/build-constants';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient, type NativeFetch } from '../native/native-http-client';
import type { NativeRequest } from '../native/native-request';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { handleService, requestOf, serviceRecord, type ServiceAnswer } from '../testing/fake-service';
import { createDialogueApiClient, type DialogueApiClient, type DialogueSessionSnapshot } from './dialogue-api-client';
import { DialogueApiError, SERVICE_ERROR_CODES } from './dialogue-api-error';

const SESSION = '5b0e8f2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b';
const REQUEST_ID = '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d';
const CONVERSATION = '2b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e';
const ACCESS = `${accessTokenPrefix}${'A'.repeat(43)}`;
const KEY = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const QUESTION = { question: 'Mon bail peut-il être résilié ?', mode: 'particulier', externalProcessingConsent: true } as const;
const LEGI = 'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';

function quoteAnswer(change: Record<string, unknown> = {}): unknown {
  return {
    contractVersion: '0.2-draft',
    quote: {
      kind: 'quote',
      allowed: true,
      maximumDebitMicroEur: 1_500_000,
      balanceMicroEur: 10_000_000,
      prepaidLimitMicroEur: null,
      controlUnits: 1,
      fairUseRefusal: null,
      controlUnitsRefusal: null,
      ...change,
    },
  };
}

function citation(change: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: 'legi-1',
    kind: 'legislation',
    title: 'Code civil, article 1103',
    sourceUrl: LEGI,
    canonicalReference: 'C. civ., art. 1103',
    sourceDate: null,
    retrievedAt: null,
    locator: null,
    excerpt: null,
    status: 'unverified',
    ...change,
  };
}

function requestAnswer(status: 'reserved' | 'dispatching' | 'unknown' | 'completed', change: Record<string, unknown> = {}): unknown {
  const completed = status === 'completed';
  return {
    contractVersion: '0.2-draft',
    request: {
      id: REQUEST_ID,
      conversationId: CONVERSATION,
      status,
      effect: { reserved: 'not_dispatched', dispatching: 'unconfirmed', unknown: 'unconfirmed', completed: 'response_recorded' }[status],
      createdAt: '2025-06-15T12:00:00.000Z',
      expiresAt: '2025-06-16T12:00:00.000Z',
      gatewayConversationId: completed ? 'c0ffee00-0000-1000-8000-000000000000' : null,
      result: completed ? { text: 'Oui, sous conditions.', citations: [citation()] } : null,
      ...change,
    },
  };
}

function errorAnswer(code: string, change: Record<string, unknown> = {}): unknown {
  return { contractVersion: '0.2-draft', error: { code, message: 'Refusé.', requestId: 'req_1', retryable: false, ...change } };
}

type Route = (request: NativeRequest) => ServiceAnswer | Promise<ServiceAnswer>;

let fake: FakeInvoke;
let clock: FakeClock;
let routes: Map<string, Route>;
let snapshot: DialogueSessionSnapshot | null;
let appFetch: NativeFetch;
let client: DialogueApiClient;

function route(key: string, answer: ServiceAnswer | Route): void {
  routes.set(key, typeof answer === 'function' ? answer : () => answer);
}

const QUOTES = 'POST /v1/app/dialogue/quotes';
const RESERVE = 'POST /v1/app/dialogue/requests';
const ITEM = `/v1/app/dialogue/requests/${REQUEST_ID}`;
const DISPATCH = `POST ${ITEM}/dispatch`;
const READ = `GET ${ITEM}`;
const RECOVER = `POST ${ITEM}/recover`;

beforeEach(() => {
  fake = createFakeInvoke();
  clock = createFakeClock();
  routes = new Map();
  route(QUOTES, { status: 200, json: quoteAnswer() });
  route(RESERVE, { status: 202, json: requestAnswer('reserved') });
  route(DISPATCH, { status: 200, json: requestAnswer('completed') });
  route(READ, { status: 200, json: requestAnswer('completed') });
  route(RECOVER, { status: 202, json: requestAnswer('reserved') });
  handleService(fake, (request) => {
    const answer = routes.get(`${request.method} ${request.path}`);
    if (answer === undefined) throw new Error(`no route ${request.method} ${request.path}`);
    return answer(request);
  });
  snapshot = { sessionId: SESSION, accessToken: { value: ACCESS, audience: appEndpointProfile.apiBase } };
  appFetch = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock }).appFetch;
  client = createDialogueApiClient({ appFetch, getSessionSnapshot: () => snapshot, sessionId: SESSION, clock });
});

const sent = (command = 'request_zorvik_app') => fake.callsTo(command).map(requestOf);

async function failure(promise: Promise<unknown>): Promise<Pick<DialogueApiError, 'code' | 'serverEffect' | 'status'>> {
  const error: unknown = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(DialogueApiError);
  const { code, serverEffect, status } = error as DialogueApiError;
  return { code, serverEffect, status };
}

async function reserved() {
  const prepared = client.prepareQuestion(QUESTION, KEY);
  const quote = await client.quote(prepared);
  const accepted = client.acceptQuote(prepared, quote, quote.maximumDebitMicroEur);
  await client.reserve(accepted);
  return { prepared, quote, accepted };
}

describe('the exchange', () => {
  it('quotes, reserves with the same key and the accepted maximum, dispatches with its longer limit, then reads', async () => {
    const { accepted } = await reserved();
    const answer = await client.dispatch(accepted);
    expect(answer.result?.citations[0]?.sourceUrl).toBe(LEGI);
    expect((await client.read(accepted)).status).toBe('completed');

    const [quote, reserve, dispatch, read] = sent();
    const question = JSON.stringify(QUESTION);
    expect(quote).toMatchObject({ method: 'POST', body: question, idempotencyKey: KEY, authorization: `Bearer ${ACCESS}`, timeoutMs: 30_000 });
    expect(reserve).toMatchObject({ body: `${question.slice(0, -1)},"acceptedMaximumDebitMicroEur":1500000}`, idempotencyKey: KEY });
    expect(dispatch).toMatchObject({ path: `${ITEM}/dispatch`, body: '{}', timeoutMs: 120_000 });
    expect(dispatch).not.toHaveProperty('idempotencyKey');
    expect(read).toMatchObject({ method: 'GET', path: ITEM, timeoutMs: 30_000 });
    expect(read).not.toHaveProperty('body');
  });

  it('dispatches a request at most once', async () => {
    const { accepted } = await reserved();
    fake.hold('request_zorvik_app');
    const first = client.dispatch(accepted);
    await settle();
    // While the first dispatch runs, and after it succeeded: refused without a request.
    expect(await failure(client.dispatch(accepted))).toEqual({ code: 'already_dispatched', serverEffect: 'not-submitted', status: null });
    fake.pending('request_zorvik_app')[0]!.resolve(serviceRecord(requestOf(fake.calls.at(-1)!), { status: 200, json: requestAnswer('completed') }));
    await first;
    expect((await failure(client.dispatch(accepted))).code).toBe('already_dispatched');
    expect(sent().filter((r) => r.path.endsWith('/dispatch'))).toHaveLength(1);
  });

  it('lets a dispatch that never left the page be tried again, but not one that may have been received', async () => {
    const { accepted } = await reserved();
    snapshot = null;
    expect(await failure(client.dispatch(accepted))).toEqual({ code: 'session_changed', serverEffect: 'not-submitted', status: null });
    snapshot = { sessionId: SESSION, accessToken: { value: ACCESS, audience: appEndpointProfile.apiBase } };
    fake.rejectOnce('request_zorvik_app', 'NATIVE_HTTP_UNAVAILABLE');
    expect(await failure(client.dispatch(accepted))).toEqual({ code: 'network_unavailable', serverEffect: 'unknown', status: null });
    expect((await failure(client.dispatch(accepted))).code).toBe('already_dispatched');
    expect(sent().filter((r) => r.path.endsWith('/dispatch'))).toHaveLength(1);
  });

  it('refuses to dispatch a request seen in any status but "reserved", or not yet reserved', async () => {
    const prepared = client.prepareQuestion(QUESTION, KEY);
    const quote = await client.quote(prepared);
    const accepted = client.acceptQuote(prepared, quote, quote.maximumDebitMicroEur);
    expect((await failure(client.dispatch(accepted))).code).toBe('invalid_input');
    expect((await failure(client.read(accepted))).code).toBe('invalid_input');
    route(RESERVE, { status: 202, json: requestAnswer('unknown') });
    await client.reserve(accepted);
    expect((await failure(client.dispatch(accepted))).code).toBe('already_dispatched');
  });

  it('accepts only the maximum of a quote of the same question, and reuses the acceptance', async () => {
    const prepared = client.prepareQuestion(QUESTION, KEY);
    const other = client.prepareQuestion(QUESTION, `${KEY}x`);
    const quote = await client.quote(prepared);
    for (const accept of [
      () => client.acceptQuote(other, quote, 1_500_000),
      () => client.acceptQuote(prepared, quote, 1_500_001),
      () => client.acceptQuote(prepared, quote, 1_500_000.5),
      () => client.acceptQuote(prepared, { ...quote }, 1_500_000),
    ]) {
      expect(accept).toThrow(expect.objectContaining({ code: 'invalid_input' }));
    }
    const accepted = client.acceptQuote(prepared, quote, 1_500_000);
    expect(client.acceptQuote(prepared, quote, 1_500_000)).toBe(accepted);

    route(QUOTES, { status: 200, json: quoteAnswer({ maximumDebitMicroEur: 2_000_000 }) });
    const requote = await client.quote(prepared);
    expect(() => client.acceptQuote(prepared, requote, 2_000_000)).toThrow(expect.objectContaining({ code: 'invalid_input' }));

    route(QUOTES, { status: 200, json: quoteAnswer({ allowed: false }) });
    const refused = await client.quote(other);
    expect(() => client.acceptQuote(other, refused, 1_500_000)).toThrow(expect.objectContaining({ code: 'invalid_input' }));
  });

  it.each([
    ['a blank question', { ...QUESTION, question: ' \n ' }, KEY],
    ['a question of 4001 characters', { ...QUESTION, question: 'x'.repeat(4001) }, KEY],
    ['another mode', { ...QUESTION, mode: 'expert' }, KEY],
    ['no consent', { ...QUESTION, externalProcessingConsent: false }, KEY],
    ['an extra key', { ...QUESTION, draft: true }, KEY],
    ['a key of 15 characters', QUESTION, 'k'.repeat(15)],
  ])('refuses to prepare %s', (_, body, key) => {
    expect(() => client.prepareQuestion(body as never, key)).toThrow(expect.objectContaining({ code: 'invalid_input', serverEffect: 'not-submitted' }));
  });
});

describe('service errors', () => {
  const pairs = Array.from(SERVICE_ERROR_CODES, ([status, codes]) => codes.map((code) => [status, code] as const)).flat();

  it.each(pairs)('%i %s fails with that code: "unknown" after a POST, "rejected" after a GET', async (status, code) => {
    const { accepted } = await reserved();
    route(RECOVER, { status, json: errorAnswer(code) });
    route(READ, { status, json: errorAnswer(code) });
    expect(await failure(client.recover(accepted))).toEqual({ code, serverEffect: 'unknown', status });
    expect(await failure(client.read(accepted))).toEqual({ code, serverEffect: 'rejected', status });
  });

  it('gives the expiry and dispatch codes their own messages', () => {
    expect(new DialogueApiError('request_expired', 'rejected', 410).message).toBe('La conservation de cette demande a expiré.');
    expect(new DialogueApiError('idempotency_conflict', 'unknown', 409).message).toBe('La réponse du service n’a pas pu être confirmée.');
  });

  it.each([
    ['a code not allowed with its status', 409, errorAnswer('not_found')],
    ['an unknown status', 418, errorAnswer('invalid_request')],
    ['retryable true', 503, errorAnswer('temporarily_unavailable', { retryable: true })],
    ['an extra key', 404, errorAnswer('not_found', { detail: 'x' })],
    ['a blank message', 404, errorAnswer('not_found', { message: ' ' })],
    ['another contract', 404, { ...(errorAnswer('not_found') as object), contractVersion: '0.1-draft' }],
    ['a redirect status', 302, quoteAnswer()],
  ])('takes %s as a contract failure', async (_, status, json) => {
    const prepared = client.prepareQuestion(QUESTION, KEY);
    route(QUOTES, { status, json });
    if (status === 302) {
      // The native side never delivers a 3xx; a fetch that did is refused all the same.
      const redirecting = createDialogueApiClient({
        appFetch: async () => ({ status: 302, url: '', redirected: false, headers: new Headers({ 'content-type': 'application/json' }), body: null }) as unknown as Response,
        getSessionSnapshot: () => snapshot,
        sessionId: SESSION,
        clock,
      });
      expect(await failure(redirecting.quote(redirecting.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'invalid_response', serverEffect: 'unknown', status: null });
      return;
    }
    expect(await failure(client.quote(prepared))).toEqual({ code: 'invalid_response', serverEffect: 'unknown', status: null });
  });
});

describe('answers', () => {
  const tail43 = 'Ab_-'.repeat(11).slice(0, 43);
  it.each([
    ['an access token in a refusal code', quoteAnswer({ allowed: false, fairUseRefusal: { code: `${accessTokenPrefix}${tail43}` } })],
    ['a refresh token anywhere', quoteAnswer({ fairUseRefusal: { code: `x ${refreshTokenPrefix}${tail43} y` } })],
    ['a secret key', quoteAnswer({ fairUseRefusal: { code: `${secretKeyPrefix}${tail43}` } })],
    ['a dialogue token in capitals', quoteAnswer({ fairUseRefusal: { code: `${dialogueTokenPrefix.toUpperCase()}${'AB'.repeat(32)}` } })],
    ['a plan key', quoteAnswer({ fairUseRefusal: { code: `${serviceAbbreviation}_pro_${'0'.repeat(64)}` } })],
    ['an extra key', quoteAnswer({ discount: 0 })],
    ['a negative amount', quoteAnswer({ maximumDebitMicroEur: -1 })],
    ['an amount as text', quoteAnswer({ balanceMicroEur: '10' })],
    ['a refusal with an extra key', quoteAnswer({ fairUseRefusal: { code: 'x', detail: 1 } })],
    ['a control-units refusal missing a count', quoteAnswer({ controlUnitsRefusal: { code: 'x', requestedControlUnits: 1 } })],
  ])('refuses a quote with %s', async (_, json) => {
    route(QUOTES, { status: 200, json });
    expect(await failure(client.quote(client.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'invalid_response', serverEffect: 'unknown', status: null });
  });

  it('accepts token-like texts that are not token-shaped', async () => {
    route(QUOTES, { status: 200, json: quoteAnswer({ fairUseRefusal: { code: `${accessTokenPrefix}${'a'.repeat(42)}` } }) });
    expect((await client.quote(client.prepareQuestion(QUESTION, KEY))).fairUseRefusal).not.toBeNull();
  });

  const request = (change: Record<string, unknown>, status: 'reserved' | 'completed' = 'completed') => requestAnswer(status, change);
  const result = (change: Record<string, unknown>) => ({ text: 'Oui.', citations: [citation()], ...change });
  it.each([
    ['"completed" with status 202', 202, requestAnswer('completed')],
    ['"reserved" with status 200', 200, requestAnswer('reserved')],
    ['an effect that does not match the status', 200, request({ effect: 'unconfirmed' })],
    ['an unknown status', 202, request({ status: 'queued', effect: 'unconfirmed' }, 'reserved')],
    ['an expiry not after its creation', 200, request({ expiresAt: '2025-06-15T12:00:00.000Z' })],
    ['a date that is not real', 200, request({ createdAt: '2025-02-30T12:00:00.000Z' })],
    ['a date without milliseconds', 200, request({ createdAt: '2025-06-15T12:00:00Z' })],
    ['an upper-case id', 200, request({ id: REQUEST_ID.toUpperCase() })],
    ['a gateway conversation while reserved', 202, request({ gatewayConversationId: CONVERSATION }, 'reserved')],
    ['a result while reserved', 202, request({ result: result({}) }, 'reserved')],
    ['no result when completed', 200, request({ result: null })],
    ['a blank answer', 200, request({ result: result({ text: '  ' }) })],
    ['an answer of 200,001 characters', 200, request({ result: result({ text: 'x'.repeat(200_001) }) })],
    ['two citations with one id', 200, request({ result: result({ citations: [citation(), citation()] }) })],
    ['65 citations', 200, request({ result: result({ citations: Array.from({ length: 65 }, (_, i) => citation({ id: `c${i}` })) }) })],
    ['a citation source outside the legislation site', 200, request({ result: result({ citations: [citation({ sourceUrl: 'https://example.org/LEGIARTI000032041571' })] }) })],
    ['a citation with an excerpt', 200, request({ result: result({ citations: [citation({ excerpt: 'texte' })] }) })],
    ['a verified citation', 200, request({ result: result({ citations: [citation({ status: 'verified' })] }) })],
    ['a dialogue token in the answer', 200, request({ result: result({ text: `voir ${dialogueTokenPrefix}${'a1'.repeat(32)}` }) })],
  ])('refuses a request answer with %s', async (_, status, json) => {
    const { accepted } = await reserved();
    route(DISPATCH, { status, json });
    expect(await failure(client.dispatch(accepted))).toEqual({ code: 'invalid_response', serverEffect: 'unknown', status: null });
  });

  it('refuses an answer about another request than the reservation', async () => {
    const { accepted } = await reserved();
    route(RECOVER, { status: 202, json: requestAnswer('reserved', { conversationId: '3c4d5e6f-7a8b-4c0d-9e2f-3a4b5c6d7e8f' }) });
    expect((await failure(client.recover(accepted))).code).toBe('invalid_response');
  });
});

describe('session, time and aborts', () => {
  it.each([
    ['another session', () => ({ sessionId: '6c1f9a3b-0d2e-4f4a-9b8c-7d6e5f4a3b2c', accessToken: { value: ACCESS, audience: appEndpointProfile.apiBase } })],
    ['another audience', () => ({ sessionId: SESSION, accessToken: { value: ACCESS, audience: `${appEndpointProfile.apiBase}/` } })],
    ['a malformed token', () => ({ sessionId: SESSION, accessToken: { value: `${ACCESS}=`, audience: appEndpointProfile.apiBase } })],
    ['no session', () => null],
    ['a snapshot that throws', () => {
      throw new Error('session_expired');
    }],
  ])('refuses to send with %s', async (_, current) => {
    const session = createDialogueApiClient({ appFetch, getSessionSnapshot: current as () => DialogueSessionSnapshot, sessionId: SESSION, clock });
    expect(await failure(session.quote(session.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'session_changed', serverEffect: 'not-submitted', status: null });
    expect(fake.calls).toHaveLength(0);
  });

  it('fails "session_changed" with an unknown effect when the session changes while a POST runs', async () => {
    route(QUOTES, () => {
      snapshot = { ...snapshot!, sessionId: '6c1f9a3b-0d2e-4f4a-9b8c-7d6e5f4a3b2c' };
      return { status: 200, json: quoteAnswer() };
    });
    expect(await failure(client.quote(client.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'session_changed', serverEffect: 'unknown', status: null });
  });

  it.each([
    ['an abort', async (controller: AbortController) => controller.abort(), 'aborted'],
    // The quote's native limit (30 s) ends it before the client's own (120 s).
    ['the native time limit', async () => clock.advance(30_000), 'network_unavailable'],
    ['disposal', async () => client.dispose(), 'session_changed'],
  ] as const)('ends a running request on %s, and the native request with it', async (_, stop, code) => {
    fake.hold('request_zorvik_app');
    const controller = new AbortController();
    const quoting = failure(client.quote(client.prepareQuestion(QUESTION, KEY), { signal: controller.signal }));
    await settle();
    await stop(controller);
    expect(await quoting).toEqual({ code, serverEffect: 'unknown', status: null });
    expect(fake.callsTo('cancel_zorvik_http')).toHaveLength(1);
  });

  it('times out after its own shorter limit, and refuses everything once disposed', async () => {
    const quick = createDialogueApiClient({ appFetch, getSessionSnapshot: () => snapshot, sessionId: SESSION, clock, timeoutMs: 1_000 });
    fake.hold('request_zorvik_app');
    const reading = failure(quick.quote(quick.prepareQuestion(QUESTION, KEY)));
    await clock.advance(1_000);
    expect((await reading).code).toBe('timeout');

    client.dispose();
    expect(await failure(client.quote(client.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'session_changed', serverEffect: 'not-submitted', status: null });
  });

  it('fails "timeout" on a clock that cannot be read, or that goes back while the answer is read', async () => {
    clock.nextMonotonicReadings(Number.NaN);
    expect(await failure(client.quote(client.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'timeout', serverEffect: 'not-submitted', status: null });
    expect(fake.calls).toHaveLength(0);

    route(QUOTES, () => {
      // Two good readings for the native client's own checks, then one going back.
      const now = clock.monotonicNow();
      clock.nextMonotonicReadings(now, now, now - 1);
      return { status: 200, json: quoteAnswer() };
    });
    expect(await failure(client.quote(client.prepareQuestion(QUESTION, KEY)))).toEqual({ code: 'timeout', serverEffect: 'unknown', status: null });
  });

  it('accepts a response with an empty url or exactly the expected one, and nothing else', async () => {
    const answer = (url: string, redirected = false) =>
      createDialogueApiClient({
        appFetch: async () => {
          const response = new Response(JSON.stringify(quoteAnswer()), { status: 200, headers: { 'content-type': 'application/json' } });
          return Object.defineProperties(response, { url: { value: url }, redirected: { value: redirected } });
        },
        getSessionSnapshot: () => snapshot,
        sessionId: SESSION,
        clock,
      });
    for (const url of ['', `${appEndpointProfile.apiBase}/dialogue/quotes`]) {
      const c = answer(url);
      await expect(c.quote(c.prepareQuestion(QUESTION, KEY))).resolves.toMatchObject({ kind: 'quote' });
    }
    for (const [url, redirected] of [[`${appEndpointProfile.apiBase}/dialogue/quotes/`, false], ['', true]] as const) {
      const c = answer(url, redirected);
      expect((await failure(c.quote(c.prepareQuestion(QUESTION, KEY)))).code).toBe('invalid_response');
    }
  });
});
