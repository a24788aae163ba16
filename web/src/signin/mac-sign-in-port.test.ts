import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { createFakeClock, settle } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { installFakeOAuth, type FakeOAuth } from '../testing/fake-oauth';
import { TEST_CODE, TEST_REGISTRATION, callbackUrl, stateOf } from '../testing/sign-in-fixtures';
import { MacAuthorizationError } from './mac-authorization-error';
import { createMacSignInPort, type SignInPort } from './mac-sign-in-port';
import { createPkceAttempt } from './pkce-attempt';

const START = 'start_zorvik_authorization';
const WAIT = 'wait_zorvik_authorization';
const CANCEL = 'cancel_zorvik_authorization';

interface Setup {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  port: SignInPort;
  clock: ReturnType<typeof createFakeClock>;
  url: string;
  callbacks: string[];
  cancels: number;
}

async function setup(): Promise<Setup> {
  const fake = createFakeInvoke();
  const oauth = installFakeOAuth(fake);
  const clock = createFakeClock();
  const port = createMacSignInPort(fake.invoke, { clock });
  const attempt = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow });
  const s: Setup = { fake, oauth, port, clock, url: attempt.authorizeUrl, callbacks: [], cancels: 0 };
  port.callbacks.subscribe({
    onCallback: (url) => s.callbacks.push(url),
    onCancel: () => {
      s.cancels += 1;
    },
  });
  return s;
}

function codeOf(error: unknown): string | undefined {
  return error instanceof MacAuthorizationError ? error.code : undefined;
}

async function openCode(s: Setup, signal?: AbortSignal): Promise<string | undefined> {
  return s.port.browser.open(s.url, signal).then(
    () => undefined,
    (error: unknown) => codeOf(error),
  );
}

function cancelIds(fake: FakeInvoke): unknown[] {
  return fake.callsTo(CANCEL).map((call) => call.args.requestId);
}

describe('sign-in port', () => {
  it('starts, waits and hands over the callback, then cancels its request once', async () => {
    const s = await setup();
    const handle = await s.port.browser.open(s.url, new AbortController().signal);
    await settle();
    const [start] = s.fake.callsTo(START);
    const input = start?.args.input as { requestId: string; url: string; expiresAt: number };
    expect(Object.keys(input)).toEqual(['requestId', 'url', 'expiresAt']);
    expect(input.url).toBe(s.url);
    expect(input.expiresAt).toBe(s.clock.wallNow() + 600_000);
    expect(s.fake.callsTo(WAIT).map((call) => call.args)).toEqual([{ requestId: input.requestId }]);
    expect(s.callbacks).toHaveLength(1);
    expect(stateOf(s.callbacks[0] as string)).toBe(stateOf(s.url));
    handle.close();
    await settle();
    expect(cancelIds(s.fake)).toEqual([input.requestId]);
  });

  it('hands over the user closing the window as a cancel', async () => {
    const s = await setup();
    s.oauth.signIn = 'cancel';
    await s.port.browser.open(s.url);
    await settle();
    expect(s.cancels).toBe(1);
    expect(s.callbacks).toHaveLength(0);
    expect(s.fake.callsTo(CANCEL)).toHaveLength(1);
  });

  it('stays busy until the last attempt’s start, wait and cancel have all settled', async () => {
    const s = await setup();
    s.fake.hold(CANCEL);
    await s.port.browser.open(s.url);
    await settle();
    expect(s.callbacks).toHaveLength(1);
    expect(await openCode(s)).toBe('busy');
    s.fake.unhold(CANCEL);
    s.fake.pending(CANCEL)[0]?.resolve(null);
    await settle();
    expect(await openCode(s)).toBeUndefined();
    // Each attempt has its own request identifier and its own cancel.
    await settle();
    const ids = cancelIds(s.fake);
    expect(ids).toHaveLength(2);
    expect(new Set(ids).size).toBe(2);
  });

  it('sends exactly one cancel whatever ends the attempt', async () => {
    const endings: Array<[string, (s: Setup) => Promise<unknown>]> = [
      ['a rejected start', async (s) => {
        s.fake.rejectOnce(START, 'MAC_AUTHORIZATION_UNAVAILABLE');
        expect(await openCode(s)).toBe('unavailable');
      }],
      ['a start answer with another key set', async (s) => {
        s.fake.answerOnce(START, (args) => ({ ...(args.input as object), started: true }));
        expect(await openCode(s)).toBe('unavailable');
      }],
      ['a start answer for another request', async (s) => {
        s.fake.resolveOnce(START, { requestId: '00000000-0000-4000-8000-000000000000', started: true });
        expect(await openCode(s)).toBe('unavailable');
      }],
      ['an abort during the start', async (s) => {
        s.fake.hold(START);
        const controller = new AbortController();
        const opening = openCode(s, controller.signal);
        await settle();
        controller.abort();
        await settle();
        // Not current until the start command has settled too.
        expect(await openCode(s)).toBe('busy');
        const [start] = s.fake.pending(START);
        start?.resolve({ requestId: (start.args.input as { requestId: string }).requestId, started: true });
        expect(await opening).toBe('cancelled');
      }],
      ['an abort while waiting', async (s) => {
        s.oauth.signIn = 'hold';
        const controller = new AbortController();
        await s.port.browser.open(s.url, controller.signal);
        controller.abort();
        await settle();
        s.fake.pending(WAIT)[0]?.resolve({ requestId: 'x', type: 'cancel' });
      }],
      ['a wait answered "unavailable"', async (s) => {
        s.oauth.signIn = 'unavailable';
        await s.port.browser.open(s.url);
      }],
      ['a rejected wait', async (s) => {
        s.fake.rejectOnce(WAIT, 'MAC_AUTHORIZATION_UNAVAILABLE');
        await s.port.browser.open(s.url);
      }],
      ['the 600,000 ms limit', async (s) => {
        s.oauth.signIn = 'hold';
        await s.port.browser.open(s.url);
        await s.clock.advance(600_000);
        const [wait] = s.fake.pending(WAIT);
        const requestId = wait?.args.requestId as string;
        wait?.resolve({ requestId, type: 'callback', url: callbackUrl({ code: TEST_CODE, state: stateOf(s.url) }) });
      }],
    ];
    for (const [what, end] of endings) {
      const s = await setup();
      await end(s);
      await settle();
      expect(s.fake.callsTo(CANCEL), what).toHaveLength(1);
      expect(s.callbacks, what).toHaveLength(0);
      expect(s.cancels, what).toBe(0);
    }
  });

  it('does not hand over a callback the native rules would not return', async () => {
    const state = (s: Setup) => stateOf(s.url);
    const answers: Array<[string, (s: Setup, requestId: string) => unknown]> = [
      ['an error with a description', (s, requestId) => ({
        requestId, type: 'callback', url: callbackUrl({ error: 'access_denied', error_description: 'Refus', state: state(s) }),
      })],
      ['another state', (_s, requestId) => ({
        requestId, type: 'callback', url: callbackUrl({ code: TEST_CODE, state: 'A'.repeat(43) }),
      })],
      ['an empty error', (s, requestId) => ({
        requestId, type: 'callback', url: callbackUrl({ error: '', state: state(s) }),
      })],
      ['a hyphen in the error', (s, requestId) => ({
        requestId, type: 'callback', url: callbackUrl({ error: 'access-denied', state: state(s) }),
      })],
      ['a callback with a fourth key', (s, requestId) => ({
        requestId, type: 'callback', url: callbackUrl({ code: TEST_CODE, state: state(s) }), extra: true,
      })],
      ['a callback without its url', (_s, requestId) => ({ requestId, type: 'callback' })],
      ['a cancel with a url', (s, requestId) => ({
        requestId, type: 'cancel', url: callbackUrl({ code: TEST_CODE, state: state(s) }),
      })],
      ['another request', (s) => ({
        requestId: '00000000-0000-4000-8000-000000000000', type: 'callback', url: callbackUrl({ code: TEST_CODE, state: state(s) }),
      })],
      ['not an object', () => 'callback'],
    ];
    for (const [what, answer] of answers) {
      const s = await setup();
      s.oauth.signIn = (_authorize, requestId) => answer(s, requestId);
      await s.port.browser.open(s.url);
      await settle();
      expect(s.callbacks, what).toHaveLength(0);
      expect(s.cancels, what).toBe(0);
      expect(s.fake.callsTo(CANCEL), what).toHaveLength(1);
    }
    // An error callback of the right shape is handed over for the attempt to judge.
    const s = await setup();
    s.oauth.signIn = (authorize, requestId) => ({
      requestId, type: 'callback', url: callbackUrl({ error: 'access_denied', state: authorize.get('state') ?? '' }),
    });
    await s.port.browser.open(s.url);
    await settle();
    expect(s.callbacks).toHaveLength(1);
  });

  it('refuses to open before anything is invoked', async () => {
    const s = await setup();
    const params = new URL(s.url).searchParams;
    const rebuilt = (change: (p: URLSearchParams) => void) => {
      const p = new URLSearchParams(params);
      change(p);
      return `${appEndpointProfile.authorize}?${p.toString()}`;
    };
    const urls: Array<[string, string]> = [
      ['another address', s.url.replace('/authorize?', '/authorise?')],
      ['a fragment', `${s.url}#x`],
      ['a space', s.url.replace('response_type=code', 'response_type=code ')],
      ['a missing parameter', rebuilt((p) => p.delete('resource'))],
      ['an extra parameter', rebuilt((p) => p.set('prompt', 'login'))],
      ['a repeated parameter', `${s.url}&state=${stateOf(s.url)}`],
      ['another callback', rebuilt((p) => p.set('redirect_uri', appEndpointProfile.callbacks.android))],
      ['plain challenge method', rebuilt((p) => p.set('code_challenge_method', 'plain'))],
      ['a short state', rebuilt((p) => p.set('state', 'abc'))],
      ['a scope list without the account scope', rebuilt((p) => p.set('scope', 'app:dialogue:read'))],
      ['a doubled space in the scopes', rebuilt((p) => p.set('scope', 'app:account:read  app:dialogue:read'))],
      ['too long', `${s.url}&x=${'a'.repeat(4096)}`],
    ];
    for (const [what, url] of urls) {
      const error = await s.port.browser.open(url).catch((e: unknown) => e);
      expect(codeOf(error), what).toBe('invalid_request');
    }
    const aborted = new AbortController();
    aborted.abort();
    expect(await openCode(s, aborted.signal)).toBe('cancelled');
    expect(s.fake.calls).toHaveLength(0);
  });

  it('needs one subscribed listener and sound clocks', async () => {
    const s = await setup();
    expect(() => s.port.callbacks.subscribe({ onCallback: () => {}, onCancel: () => {} })).toThrow(
      expect.objectContaining({ code: 'busy' }),
    );
    const bare = createMacSignInPort(createFakeInvoke().invoke, { clock: s.clock });
    expect(() => bare.callbacks.subscribe({ onCallback: () => {} } as never)).toThrow(
      expect.objectContaining({ code: 'invalid_request' }),
    );
    expect(await bare.browser.open(s.url).catch(codeOf)).toBe('unavailable');

    const unsubscribe = bare.callbacks.subscribe({ onCallback: () => {}, onCancel: () => {} });
    for (const fault of [() => s.clock.nextMonotonicReadings(Number.NaN), () => s.clock.nextMonotonicReadings(-5)]) {
      fault();
      expect(await bare.browser.open(s.url).catch(codeOf)).toBe('unavailable');
    }
    s.clock.setWall(Number.MAX_SAFE_INTEGER - 10);
    expect(await bare.browser.open(s.url).catch(codeOf)).toBe('unavailable');
    unsubscribe();
  });

  it('closes the attempt of a listener that unsubscribes', async () => {
    const fake = createFakeInvoke();
    const oauth = installFakeOAuth(fake);
    oauth.signIn = 'hold';
    const clock = createFakeClock();
    const port = createMacSignInPort(fake.invoke, { clock });
    const attempt = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow });
    const seen: string[] = [];
    const unsubscribe = port.callbacks.subscribe({ onCallback: (url) => seen.push(url), onCancel: () => seen.push('cancel') });
    await port.browser.open(attempt.authorizeUrl);
    unsubscribe();
    await settle();
    expect(fake.callsTo(CANCEL)).toHaveLength(1);
    const [wait] = fake.pending(WAIT);
    wait?.resolve({ requestId: wait.args.requestId, type: 'cancel' });
    await settle();
    expect(seen).toEqual([]);
    // A new listener may subscribe and sign in again.
    port.callbacks.subscribe({ onCallback: (url) => seen.push(url), onCancel: () => {} });
    oauth.signIn = 'code';
    await port.browser.open(attempt.authorizeUrl);
    await settle();
    expect(seen).toHaveLength(1);
  });
});
