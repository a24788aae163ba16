import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { createFakeClock } from '../testing/fake-clock';
import { TEST_CODE, TEST_REGISTRATION, callbackUrl, countingBytes, stateOf } from '../testing/sign-in-fixtures';
import { AppAuthError } from './app-auth-error';
import { authorizeUrlState } from './mac-sign-in-port';
import { createPkceAttempt, type PkceAttempt } from './pkce-attempt';

// 64 bytes 0..63 and 32 bytes 255..224 in unpadded URL-safe Base64, and the
// SHA-256 of the verifier's text the same way.
const VERIFIER = 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-Pw';
const STATE = '__79_Pv6-fj39vX08_Lx8O_u7ezr6uno5-bl5OPi4eA';
const CHALLENGE = 'wsNdZaf3VpLTsEDmR5gPk2C6xYVWxKb0xcaG3O6kX10';

function codeOf(error: unknown): string | undefined {
  return error instanceof AppAuthError ? error.code : undefined;
}

function attemptCode(attempt: PkceAttempt, url: string): string | undefined {
  try {
    attempt.acceptCallback(url);
    return undefined;
  } catch (error) {
    return codeOf(error);
  }
}

async function fixedAttempt(clock = createFakeClock()) {
  const attempt = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow, randomBytes: countingBytes() });
  return { attempt, clock };
}

describe('PKCE attempt', () => {
  it('builds the authorize URL in the fixed parameter order with form encoding', async () => {
    const { attempt } = await fixedAttempt();
    expect(attempt.authorizeUrl).toBe(
      'https://api.zorvik.example/v1/app/oauth/authorize?response_type=code' +
        `&client_id=${TEST_REGISTRATION.clientId}` +
        '&redirect_uri=https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback' +
        '&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp' +
        '&scope=app%3Aaccount%3Aread+app%3Adialogue%3Aread+app%3Adialogue%3Awrite+app%3Adossiers%3Aread' +
        '+app%3Adossiers%3Awrite+app%3Adossiers%3Afiles%3Aread' +
        `&state=${STATE}&code_challenge=${CHALLENGE}&code_challenge_method=S256`,
    );
    // The sign-in port reads the same state back from it.
    expect(authorizeUrlState(attempt.authorizeUrl)).toBe(STATE);
  });

  it('turns its callback into the exchange form once, then is used', async () => {
    const { attempt } = await fixedAttempt();
    const url = callbackUrl({ code: TEST_CODE, state: STATE });
    expect(attempt.acceptCallback(url)).toEqual({
      grant_type: 'authorization_code',
      client_id: TEST_REGISTRATION.clientId,
      redirect_uri: appEndpointProfile.callbacks.macos,
      resource: appEndpointProfile.apiBase,
      code: TEST_CODE,
      code_verifier: VERIFIER,
    });
    expect(attemptCode(attempt, url)).toBe('used_attempt');
  });

  it('ignores callbacks that do not answer it and stays open for the one that does', async () => {
    const { attempt } = await fixedAttempt();
    const base = appEndpointProfile.callbacks.macos;
    const wrong: Array<[string, string]> = [
      ['state off in its last character', callbackUrl({ code: TEST_CODE, state: STATE.slice(0, -1) + 'B' })],
      ['state one character longer', callbackUrl({ code: TEST_CODE, state: STATE + 'A' })],
      ['state one character shorter', callbackUrl({ code: TEST_CODE, state: STATE.slice(0, -1) })],
      ['no state', callbackUrl({ code: TEST_CODE })],
      ['another issuer', callbackUrl({ code: TEST_CODE, state: STATE, iss: 'https://evil.example' })],
      ['no issuer', `${base}?code=${TEST_CODE}&state=${STATE}`],
      ['an extra parameter', callbackUrl({ code: TEST_CODE, state: STATE, extra: '1' })],
      ['a repeated parameter', `${callbackUrl({ code: TEST_CODE, state: STATE })}&state=${STATE}`],
      ['a fragment', `${callbackUrl({ code: TEST_CODE, state: STATE })}#x`],
      ['another address', callbackUrl({ code: TEST_CODE, state: STATE }, 'https://api.zorvik.example/app/oauth/callbackx')],
      ['a code too short', callbackUrl({ code: 'short', state: STATE })],
      ['a code with a dot', callbackUrl({ code: 'code.0123456789abcdef', state: STATE })],
      ['a broken escape', `${callbackUrl({ code: TEST_CODE, state: STATE })}&x=%E9`],
      ['no query', base],
    ];
    for (const [what, url] of wrong) expect(attemptCode(attempt, url), what).toBe('invalid_callback');
    expect(attempt.acceptCallback(callbackUrl({ code: TEST_CODE, state: STATE })).code).toBe(TEST_CODE);
  });

  it('ends on an error callback: access_denied, any other error, both disposing the attempt', async () => {
    for (const [error, code] of [
      ['access_denied', 'access_denied'],
      ['server_error', 'authorization_failed'],
    ] as const) {
      const { attempt } = await fixedAttempt();
      const url = callbackUrl({ error, error_description: 'Refus', state: STATE });
      expect(attemptCode(attempt, url)).toBe(code);
      expect(attemptCode(attempt, callbackUrl({ code: TEST_CODE, state: STATE }))).toBe('used_attempt');
    }
  });

  it('expires 600,000 ms after it began, or when the clock goes back', async () => {
    const url = callbackUrl({ code: TEST_CODE, state: STATE });
    const late = await fixedAttempt();
    await late.clock.advance(599_999);
    expect(attemptCode(late.attempt, url + '&bad=1')).toBe('invalid_callback');
    await late.clock.advance(1);
    expect(attemptCode(late.attempt, url)).toBe('expired_attempt');
    expect(attemptCode(late.attempt, url)).toBe('used_attempt');

    const back = await fixedAttempt();
    back.clock.nextMonotonicReadings(999);
    expect(attemptCode(back.attempt, url)).toBe('expired_attempt');

    const broken = await fixedAttempt();
    broken.clock.nextMonotonicReadings(Number.NaN);
    expect(attemptCode(broken.attempt, url)).toBe('expired_attempt');
  });

  it('refuses a registration it cannot sign in with', async () => {
    const clock = createFakeClock();
    const cases: Array<[string, object]> = [
      ['a short client identifier', { clientId: 'short' }],
      ['a client identifier with a dot', { clientId: 'zvk.client_0123' }],
      ['a redirect with a query', { redirectUri: `${appEndpointProfile.callbacks.macos}?a=1` }],
      ['a redirect elsewhere', { redirectUri: 'https://evil.example/app/oauth/callback' }],
      ['a redirect with user information', { redirectUri: 'https://user@api.zorvik.example/app/oauth/callback' }],
      ['no account scope', { scopes: ['app:dialogue:read'] }],
      ['a repeated scope', { scopes: ['app:account:read', 'app:account:read'] }],
      ['an unknown scope', { scopes: ['app:account:read', 'offline_access'] }],
      ['scopes not an array', { scopes: 'app:account:read' }],
    ];
    for (const [what, change] of cases) {
      const registration = { ...TEST_REGISTRATION, ...change } as typeof TEST_REGISTRATION;
      const error = await createPkceAttempt(registration, { monotonicNow: clock.monotonicNow }).catch((e: unknown) => e);
      expect(codeOf(error), what).toBe('invalid_configuration');
    }
    clock.nextMonotonicReadings(Number.POSITIVE_INFINITY);
    const error = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow }).catch((e: unknown) => e);
    expect(codeOf(error)).toBe('invalid_configuration');
  });

  it('makes a fresh verifier and state from the system random source', async () => {
    const clock = createFakeClock();
    const one = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow });
    const two = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow: clock.monotonicNow });
    expect(stateOf(one.authorizeUrl)).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(stateOf(one.authorizeUrl)).not.toBe(stateOf(two.authorizeUrl));
  });
});
