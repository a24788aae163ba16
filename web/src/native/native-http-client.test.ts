import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deriveEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix, clientId, refreshTokenPrefix, serviceOrigin } from '../generated/build-constants';
import { encodeBase64 } from '../lib/base64';
import { fakeBase64Engine, installFakeBase64Engine } from '../testing/fake-base64-engine';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { requestOf, serviceRecord } from '../testing/fake-service';
import { createMacNativeHttpBridge, type MacNativeHttpBridge } from './http-bridge';
import { createMacNativeHttpClient, type NativeHttpClient } from './native-http-client';
import { NativeHttpError } from './native-http-error';
import type { NativeFetchInit } from './native-request';

const API = `${serviceOrigin}/v1/app`;
const ACCESS = `${accessTokenPrefix}${'a'.repeat(43)}`;
const REFRESH = `${refreshTokenPrefix}${'r'.repeat(43)}`;
const ID = '0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f';
const KEY = 'k'.repeat(16);
const TAG = `"qda1-${'0'.repeat(64)}"`;
const SETTINGS = { credentials: 'omit', redirect: 'error', cache: 'no-store', referrerPolicy: 'no-referrer' } as const;

function get(extra: Partial<NativeFetchInit> = {}): NativeFetchInit {
  return { method: 'GET', headers: { accept: 'application/json', authorization: `Bearer ${ACCESS}` }, ...SETTINGS, ...extra };
}

function post(body: string, headers: Record<string, string> = {}, extra: Partial<NativeFetchInit> = {}): NativeFetchInit {
  return {
    method: 'POST',
    headers: { accept: 'application/json', authorization: `Bearer ${ACCESS}`, 'content-type': 'application/json', ...headers },
    body,
    ...SETTINGS,
    ...extra,
  };
}

function form(body: string, extra: Partial<NativeFetchInit> = {}): NativeFetchInit {
  return {
    method: 'POST',
    headers: { accept: 'application/json', 'content-type': 'application/x-www-form-urlencoded' },
    body,
    ...SETTINGS,
    ...extra,
  };
}

const REFRESH_FORM = `grant_type=refresh_token&client_id=${clientId}&resource=${encodeURIComponent(API)}&refresh_token=${REFRESH}`;

let fake: FakeInvoke;
let clock: FakeClock;
let bridge: MacNativeHttpBridge;
let http: NativeHttpClient;
let ids: number;

function nextId(): string {
  ids += 1;
  return `00000000-0000-4000-8000-${ids.toString(16).padStart(12, '0')}`;
}

beforeEach(() => {
  fake = createFakeInvoke();
  clock = createFakeClock();
  bridge = createMacNativeHttpBridge(fake.invoke);
  ids = 0;
  http = createMacNativeHttpClient(bridge, { clock, newRequestId: nextId });
});

async function failure(promise: Promise<unknown>): Promise<{ code: string; serverEffect: string }> {
  const error: unknown = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(NativeHttpError);
  const { code, serverEffect } = error as NativeHttpError;
  return { code, serverEffect };
}

function answerJson(status: number, json: unknown): void {
  fake.answerOnce('request_zorvik_app', (args) => serviceRecord(args.input as never, { status, json }));
}

describe('requests sent to the native side', () => {
  it.each([
    ['GET /me', 'app', `${API}/me`, get(), { timeoutMs: 30_000 }],
    ['POST quotes', 'app', `${API}/dialogue/quotes`, post('{"q":1}', { 'idempotency-key': KEY }), { timeoutMs: 30_000, idempotencyKey: KEY, body: '{"q":1}' }],
    ['POST dispatch', 'app', `${API}/dialogue/requests/${ID}/dispatch`, post('{}'), { timeoutMs: 120_000, body: '{}' }],
    ['POST recover', 'app', `${API}/dialogue/requests/${ID}/recover`, post('{}'), { timeoutMs: 30_000, body: '{}' }],
    [
      'PUT dossier',
      'app',
      `${API}/dossiers/${ID}`,
      { ...post('{}', { 'idempotency-key': KEY, 'if-match': TAG }), method: 'PUT' },
      { timeoutMs: 30_000, idempotencyKey: KEY, ifMatch: TAG, body: '{}' },
    ],
    ['token refresh', 'token', `${API}/oauth/token`, form(REFRESH_FORM), { timeoutMs: 30_000, body: REFRESH_FORM }],
    ['revoke', 'token', `${API}/oauth/revoke`, form(`client_id=${clientId}&token=${ACCESS}`), { timeoutMs: 30_000 }],
  ] as const)('%s: a NativeRequest with its route limit and expiry', async (_, mode, url, init, expected) => {
    const command = mode === 'app' ? 'request_zorvik_app' : 'exchange_zorvik_token';
    fake.hold(command);
    void (mode === 'app' ? http.appFetch(url, init) : http.tokenFetch(url, init)).catch(() => {});
    await settle();
    const [call] = fake.callsTo(command);
    const request = requestOf(call!);
    expect(request).toMatchObject({ path: url.slice(serviceOrigin.length), method: init.method, requestId: '00000000-0000-4000-8000-000000000001', ...expected });
    expect(request.expiresAt).toBe(clock.wallNow() + expected.timeoutMs);
    expect(Object.keys(request)).toEqual(
      ['path', 'method', 'authorization', 'idempotencyKey', 'ifMatch', 'body', 'timeoutMs', 'requestId', 'expiresAt'].filter((k) => k in request),
    );
    expect('authorization' in request).toBe(mode === 'app');
  });

  it("takes the client's own limit when it is shorter than the route's", async () => {
    const short = createMacNativeHttpClient(bridge, { clock, newRequestId: nextId, timeoutMs: 5_000 });
    fake.hold('request_zorvik_app');
    void short.appFetch(`${API}/dialogue/requests/${ID}/dispatch`, post('{}')).catch(() => {});
    await settle();
    expect(requestOf(fake.calls[0]!)).toMatchObject({ timeoutMs: 5_000, expiresAt: clock.wallNow() + 5_000 });
  });

  const tokenBody8193 = `grant_type=refresh_token&client_id=${clientId}&resource=${encodeURIComponent(API)}&refresh_token=${REFRESH}&x=`;
  it.each([
    ['an 8,193-byte token body', 'token', `${API}/oauth/token`, form(tokenBody8193.padEnd(8193, 'x'))],
    ['a form naming client_id twice', 'token', `${API}/oauth/revoke`, form(`client_id=${clientId}&client_id=${clientId}&token=${ACCESS}`)],
    ['a form with an empty piece', 'token', `${API}/oauth/revoke`, form(`client_id=${clientId}&&token=${ACCESS}`)],
    ['a refresh form whose resource ends in "/"', 'token', `${API}/oauth/token`, form(REFRESH_FORM.replace(encodeURIComponent(API), encodeURIComponent(API + '/')))],
    ['a token request with an authorization header', 'token', `${API}/oauth/token`, form(REFRESH_FORM, { headers: { accept: 'application/json', 'content-type': 'application/x-www-form-urlencoded', authorization: `Bearer ${ACCESS}` } })],
    ['an app path in token mode', 'token', `${API}/me`, form(REFRESH_FORM)],
    ['a JSON body that is an array', 'app', `${API}/dialogue/quotes`, post('[]', { 'idempotency-key': KEY })],
    ['a header value of 129 characters', 'app', `${API}/dialogue/quotes`, post('{}', { 'idempotency-key': KEY.padEnd(129, 'k') })],
    ['a 20,001-byte dialogue body', 'app', `${API}/dialogue/quotes`, post(`{"q":"${'é'.repeat(9_996)}x"}`, { 'idempotency-key': KEY })],
    ['a body with a lone surrogate', 'app', `${API}/dialogue/quotes`, post('{"q":"\ud800"}', { 'idempotency-key': KEY })],
    ['a quote without an idempotency key', 'app', `${API}/dialogue/quotes`, post('{}')],
    ['an idempotency key of 15 characters', 'app', `${API}/dialogue/quotes`, post('{}', { 'idempotency-key': 'k'.repeat(15) })],
    ['a GET with a body', 'app', `${API}/me`, get({ body: '{}' })],
    ['a GET of the quotes collection', 'app', `${API}/dialogue/quotes`, get()],
    ['an upper-case request identifier', 'app', `${API}/dialogue/requests/${ID.toUpperCase()}`, get()],
    ['a trailing slash', 'app', `${API}/me/`, get()],
    ['a query', 'app', `${API}/me?x=1`, get()],
    ['another origin', 'app', `https://api.zorvik.example.org/v1/app/me`, get()],
    ['a space in the address', 'app', `${API}/me `, get()],
    ['an address of 257 characters', 'app', `${API}/dossiers/${'a'.repeat(257 - API.length - 10)}`, get()],
    ['a bearer that is not an access token', 'app', `${API}/me`, get({ headers: { accept: 'application/json', authorization: `Bearer ${REFRESH}` } })],
    ['no accept header', 'app', `${API}/me`, get({ headers: { authorization: `Bearer ${ACCESS}` } })],
    ['the same header in two cases', 'app', `${API}/me`, get({ headers: [['accept', 'application/json'], ['Accept', 'application/json'], ['authorization', `Bearer ${ACCESS}`]] })],
    ['an unexpected header', 'app', `${API}/me`, get({ headers: { accept: 'application/json', authorization: `Bearer ${ACCESS}`, 'x-extra': '1' } })],
    ['a PUT without if-match', 'app', `${API}/dossiers/${ID}`, { ...post('{}', { 'idempotency-key': KEY }), method: 'PUT' }],
    ['cookies allowed', 'app', `${API}/me`, get({ credentials: 'include' as 'omit' })],
    ['redirects followed', 'app', `${API}/me`, { ...get(), redirect: undefined } as unknown as NativeFetchInit],
    ['a key fetch knows but we do not take', 'app', `${API}/me`, { ...get(), mode: 'cors' } as NativeFetchInit],
    ['a signal that is not an abort signal', 'app', `${API}/me`, get({ signal: {} as AbortSignal })],
  ] as const)('refuses %s before any command runs', async (_, mode, url, init) => {
    const call = mode === 'app' ? http.appFetch(url, init) : http.tokenFetch(url, init);
    expect(await failure(call)).toEqual({ code: 'invalid_request', serverEffect: 'not-submitted' });
    expect(fake.calls).toHaveLength(0);
  });
});

describe('calls in flight', () => {
  it('refuses a fifth concurrent call over a bridge without invoking anything, for every client of that bridge', async () => {
    fake.hold('request_zorvik_app');
    const other = createMacNativeHttpClient(bridge, { clock, newRequestId: nextId });
    const calls = [1, 2, 3, 4].map((i) => failure((i % 2 ? http : other).appFetch(`${API}/me`, get())));
    await settle();
    expect(await failure(other.appFetch(`${API}/me`, get()))).toEqual({ code: 'unavailable', serverEffect: 'not-submitted' });
    expect(fake.calls).toHaveLength(4);

    // A call the caller gave up on keeps its slot until its command settles.
    await clock.advance(30_000);
    for (const call of calls) expect(await call).toEqual({ code: 'timeout', serverEffect: 'unknown' });
    expect(await failure(http.appFetch(`${API}/me`, get()))).toEqual({ code: 'unavailable', serverEffect: 'not-submitted' });
    fake.pending('request_zorvik_app')[0]!.reject('NATIVE_HTTP_UNAVAILABLE');
    await settle();
    fake.resolveOnce('request_zorvik_app', null);
    expect((await failure(http.appFetch(`${API}/me`, get()))).code).toBe('invalid_response');
  });

  it('refuses an identifier that is not a version-4 UUID or is already in flight', async () => {
    fake.hold('request_zorvik_app');
    const same = createMacNativeHttpClient(bridge, { clock, newRequestId: () => ID });
    void same.appFetch(`${API}/me`, get()).catch(() => {});
    expect(await failure(same.appFetch(`${API}/me`, get()))).toEqual({ code: 'unavailable', serverEffect: 'not-submitted' });
    const bad = createMacNativeHttpClient(bridge, { clock, newRequestId: () => ID.toUpperCase() });
    expect((await failure(bad.appFetch(`${API}/me`, get()))).code).toBe('unavailable');
    expect(fake.calls).toHaveLength(1);
  });
});

describe('abandoned calls', () => {
  it('sends no cancel for an abort before the hand-over', async () => {
    const controller = new AbortController();
    controller.abort();
    expect(await failure(http.appFetch(`${API}/me`, get({ signal: controller.signal })))).toEqual({ code: 'aborted', serverEffect: 'not-submitted' });
    expect(fake.calls).toHaveLength(0);
  });

  it.each([
    ['an abort', async (controller: AbortController) => controller.abort(), 'aborted'],
    ['the time limit', async () => clock.advance(30_000), 'timeout'],
    ['disposal', async () => http.dispose(), 'unavailable'],
  ] as const)('sends exactly one cancel with the same identifier after %s following the hand-over', async (_, stop, code) => {
    fake.hold('request_zorvik_app');
    fake.handle('cancel_zorvik_http', () => null);
    const controller = new AbortController();
    const call = failure(http.appFetch(`${API}/me`, get({ signal: controller.signal })));
    await settle();
    await stop(controller);
    expect(await call).toEqual({ code, serverEffect: 'unknown' });
    // The command settling afterwards changes nothing and sends nothing more.
    fake.pending('request_zorvik_app')[0]!.resolve(serviceRecord(requestOf(fake.calls[0]!), { status: 200, json: {} }));
    controller.abort();
    await clock.advance(60_000);
    const cancels = fake.callsTo('cancel_zorvik_http');
    expect(cancels.map((c) => c.args)).toEqual([{ requestId: requestOf(fake.calls[0]!).requestId }]);
  });

  it.each([
    ['a rejected command', () => fake.rejectOnce('request_zorvik_app', 'NATIVE_HTTP_UNAVAILABLE'), 'unavailable'],
    ['a refused record', () => fake.resolveOnce('request_zorvik_app', { requestId: ID }), 'invalid_response'],
  ] as const)('sends no cancel after %s', async (_, script, code) => {
    script();
    expect(await failure(http.appFetch(`${API}/me`, get()))).toEqual({ code, serverEffect: 'unknown' });
    expect(fake.callsTo('cancel_zorvik_http')).toHaveLength(0);
  });

  it('fails "timeout" on a clock that cannot be read or goes backwards', async () => {
    clock.nextMonotonicReadings(Number.NaN);
    expect(await failure(http.appFetch(`${API}/me`, get()))).toEqual({ code: 'timeout', serverEffect: 'not-submitted' });
    const throwing = createMacNativeHttpClient(bridge, {
      clock: { ...clock, monotonicNow: () => { throw new Error('no clock'); } },
      newRequestId: nextId,
    });
    expect(await failure(throwing.appFetch(`${API}/me`, get()))).toEqual({ code: 'timeout', serverEffect: 'not-submitted' });
    expect(fake.calls).toHaveLength(0);

    fake.hold('request_zorvik_app');
    fake.handle('cancel_zorvik_http', () => null);
    const call = failure(http.appFetch(`${API}/me`, get()));
    await settle();
    clock.nextMonotonicReadings(clock.monotonicNow() - 1);
    fake.pending('request_zorvik_app')[0]!.resolve(serviceRecord(requestOf(fake.calls[0]!), { status: 200, json: {} }));
    expect(await call).toEqual({ code: 'timeout', serverEffect: 'unknown' });
    expect(fake.callsTo('cancel_zorvik_http')).toHaveLength(1);
  });

  it('refuses every call once disposed', async () => {
    http.dispose();
    expect(await failure(http.appFetch(`${API}/me`, get()))).toEqual({ code: 'unavailable', serverEffect: 'not-submitted' });
  });
});

describe.each([
  ['decoded in script', null],
  ['decoded by the engine', fakeBase64Engine],
] as const)('answers %s', (_, engine) => {
  let restore: () => void = () => undefined;
  beforeEach(() => {
    restore = installFakeBase64Engine(engine);
  });
  afterEach(() => restore());

  it('makes a response with the status, an empty url and the body bytes', async () => {
    answerJson(404, { message: 'introuvable é' });
    const response = await http.appFetch(`${API}/me`, get());
    expect([response.status, response.url, response.redirected]).toEqual([404, '', false]);
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(response.headers.get('cache-control')).toBe('no-store');
    expect(await response.json()).toEqual({ message: 'introuvable é' });
  });

  type Record7 = Record<string, unknown>;
  const good = (request: { requestId: string; path: string }, status = 200): Record7 => serviceRecord(request, { status, json: { ok: true } });
  const bytes = (text: string) => new TextEncoder().encode(text);
  const body = (text: string) => ({ bodyBase64: encodeBase64(bytes(text)), bodyBytes: bytes(text).length });
  it.each([
    ['an eighth key', (r: Record7) => ({ ...r, extra: 1 })],
    ['a missing key', ({ bodyBytes: _, ...r }: Record7) => r],
    ['redirected true', (r: Record7) => ({ ...r, redirected: true })],
    ['another request identifier', (r: Record7) => ({ ...r, requestId: ID })],
    ['another url', (r: Record7) => ({ ...r, url: `${API}/capabilities` })],
    ['another content type', (r: Record7) => ({ ...r, contentType: 'text/html' })],
    ['status 201 for GET /me', (r: Record7) => ({ ...r, status: 201 })],
    ['status 204', (r: Record7) => ({ ...r, status: 204 })],
    ['status 302', (r: Record7) => ({ ...r, status: 302 })],
    ['status as text', (r: Record7) => ({ ...r, status: '200' })],
    ['bodyBytes disagreeing with the Base64', (r: Record7) => ({ ...r, bodyBytes: (r.bodyBytes as number) - 1 })],
    ['bodyBytes as text', (r: Record7) => ({ ...r, bodyBytes: String(r.bodyBytes) })],
    ['non-canonical Base64 (unused bits set)', (r: Record7) => ({ ...r, bodyBase64: 'e31=', bodyBytes: 2 })],
    ['Base64 with a line break', (r: Record7) => ({ ...r, bodyBase64: 'e30\n', bodyBytes: 2 })],
    ['URL-safe Base64', (r: Record7) => ({ ...r, ...body('"???"'), bodyBase64: body('"???"').bodyBase64.replace('/', '_') })],
    ['a body cut inside a UTF-8 sequence', (r: Record7) => ({ ...r, bodyBase64: encodeBase64(bytes('"é"').subarray(0, 2)), bodyBytes: 2 })],
    ['an empty body', (r: Record7) => ({ ...r, bodyBase64: '', bodyBytes: 0 })],
    ['an array record', () => []],
  ] as const)('refuses a record with %s', async (_, change) => {
    fake.answerOnce('request_zorvik_app', (args) => change(good(args.input as never)));
    expect(await failure(http.appFetch(`${API}/me`, get()))).toEqual({ code: 'invalid_response', serverEffect: 'unknown' });
  });

  it('accepts the URL-safe test body in standard Base64', async () => {
    fake.answerOnce('request_zorvik_app', (args) => ({ ...good(args.input as never), ...body('"???"') }));
    expect(body('"???"').bodyBase64).toContain('/');
    expect(await (await http.appFetch(`${API}/me`, get())).json()).toBe('???');
  });

  it('accepts 201 for POST /dossiers only, and bounds token answers at 8,192 bytes', async () => {
    fake.answerOnce('request_zorvik_app', (args) => good(args.input as never, 201));
    const created = await http.appFetch(`${API}/dossiers`, post('{}', { 'idempotency-key': KEY }));
    expect(created.status).toBe(201);

    fake.answerOnce('exchange_zorvik_token', (args) => serviceRecord(args.input as never, { status: 200, body: `"${'x'.repeat(8_191)}"` }));
    expect((await failure(http.tokenFetch(`${API}/oauth/token`, form(REFRESH_FORM)))).code).toBe('invalid_response');
  });
});

describe('factory and bridge', () => {
  it.each([
    ['a bridge it did not see made', () => createMacNativeHttpClient({ ...bridge })],
    ['a time limit of 0', () => createMacNativeHttpClient(bridge, { timeoutMs: 0 })],
    ['a time limit of 120,001', () => createMacNativeHttpClient(bridge, { timeoutMs: 120_001 })],
    ['a fractional time limit', () => createMacNativeHttpClient(bridge, { timeoutMs: 1.5 })],
    ['an inconsistent profile', () => createMacNativeHttpClient(bridge, { profile: { ...deriveEndpointProfile(serviceOrigin, 'x'), token: `${serviceOrigin}/token` } })],
  ])('refuses %s', (_, make) => {
    expect(make).toThrow(expect.objectContaining({ code: 'invalid_request' }));
  });

  it('keeps one bridge per invoke function and hides the reason of a refused command', async () => {
    expect(createMacNativeHttpBridge(fake.invoke)).toBe(bridge);
    expect(createMacNativeHttpBridge(createFakeInvoke().invoke)).not.toBe(bridge);
    fake.rejectOnce('cancel_zorvik_http', 'NATIVE_HTTP_UNAVAILABLE');
    const error = await failure(bridge.cancel({ requestId: ID }));
    expect(error).toEqual({ code: 'unavailable', serverEffect: 'unknown' });
    expect(fake.calls[0]).toMatchObject({ cmd: 'cancel_zorvik_http', args: { requestId: ID } });
  });
});
