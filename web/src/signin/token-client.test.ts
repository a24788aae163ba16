import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { createFakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { installFakeOAuth, type FakeOAuth } from '../testing/fake-oauth';
import { requestOf } from '../testing/fake-service';
import { TEST_CODE, TEST_REGISTRATION, accessToken, refreshToken } from '../testing/sign-in-fixtures';
import type { ExchangeForm } from './pkce-attempt';
import { createTokenExchanger, type TokenExchanger } from './token-client';
import { TokenExchangeError } from './token-exchange-error';

const VERIFIER = 'v'.repeat(43);
const FORM: ExchangeForm = Object.freeze({
  grant_type: 'authorization_code',
  client_id: TEST_REGISTRATION.clientId,
  redirect_uri: appEndpointProfile.callbacks.macos,
  resource: appEndpointProfile.apiBase,
  code: TEST_CODE,
  code_verifier: VERIFIER,
});

interface Setup {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  clock: ReturnType<typeof createFakeClock>;
  exchanger: TokenExchanger;
}

function setup(scopes: readonly string[] = TEST_REGISTRATION.scopes): Setup {
  const fake = createFakeInvoke();
  const oauth = installFakeOAuth(fake);
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  return { fake, oauth, clock, exchanger: createTokenExchanger({ tokenFetch: http.tokenFetch, scopes, clock }) };
}

function tokenAnswer(change: Record<string, unknown> = {}): Record<string, unknown> {
  const answer: Record<string, unknown> = {
    access_token: accessToken('a'),
    token_type: 'Bearer',
    expires_in: 3600,
    scope: 'app:account:read app:dialogue:read',
    resource: appEndpointProfile.apiBase,
    refresh_token: refreshToken('r'),
    ...change,
  };
  for (const key of Object.keys(answer)) if (answer[key] === undefined) delete answer[key];
  return answer;
}

async function failure(promise: Promise<unknown>): Promise<{ code: string; serverEffect: string } | undefined> {
  try {
    await promise;
    return undefined;
  } catch (error) {
    if (!(error instanceof TokenExchangeError)) throw error;
    return { code: error.code, serverEffect: error.serverEffect };
  }
}

describe('token exchange', () => {
  it('posts the six fields in order and answers the tokens', async () => {
    const s = setup();
    s.oauth.tokenOnce({ status: 200, json: tokenAnswer() });
    const result = await s.exchanger.exchange(FORM);
    const request = requestOf(s.fake.callsTo('exchange_zorvik_token')[0]!);
    expect(request.path).toBe('/v1/app/oauth/token');
    expect(request.body).toBe(
      `grant_type=authorization_code&client_id=${FORM.client_id}` +
        '&redirect_uri=https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback' +
        `&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp&code=${TEST_CODE}&code_verifier=${VERIFIER}`,
    );
    expect(result).toEqual({
      accessToken: { value: accessToken('a'), audience: appEndpointProfile.apiBase },
      expiresIn: 3600,
      scopes: ['app:account:read', 'app:dialogue:read'],
      refreshToken: refreshToken('r'),
    });
  });

  it('refuses a token answer outside the contract', async () => {
    const cases: Array<[string, Record<string, unknown>]> = [
      ['expires_in 3601', tokenAnswer({ expires_in: 3601 })],
      ['expires_in 0', tokenAnswer({ expires_in: 0 })],
      ['expires_in a fraction', tokenAnswer({ expires_in: 1.5 })],
      ['a scope not requested', tokenAnswer({ scope: 'app:account:read app:dossiers:read' })],
      ['offline_access', tokenAnswer({ scope: 'app:account:read offline_access' })],
      ['a repeated scope', tokenAnswer({ scope: 'app:account:read app:account:read' })],
      ['no account scope', tokenAnswer({ scope: 'app:dialogue:read' })],
      ['a doubled space', tokenAnswer({ scope: 'app:account:read  app:dialogue:read' })],
      ['token type in lower case', tokenAnswer({ token_type: 'bearer' })],
      ['another resource', tokenAnswer({ resource: 'https://api.zorvik.example/v1' })],
      ['a malformed access token', tokenAnswer({ access_token: 'zvk_at_short' })],
      ['a malformed refresh token', tokenAnswer({ refresh_token: accessToken('x') })],
      ['an extra key', tokenAnswer({ id_token: 'x' })],
      ['a missing key', tokenAnswer({ scope: undefined })],
    ];
    for (const [what, json] of cases) {
      const s = setup(['app:account:read', 'app:dialogue:read']);
      s.oauth.tokenOnce({ status: 200, json });
      expect(await failure(s.exchanger.exchange(FORM)), what).toEqual({ code: 'invalid_response', serverEffect: 'unknown' });
    }
    const s = setup();
    s.oauth.tokenOnce({ status: 200, json: tokenAnswer({ refresh_token: undefined }) });
    expect((await s.exchanger.exchange(FORM)).refreshToken).toBeUndefined();
  });

  it('accepts only the OAuth error pairs of the contract', async () => {
    const cases: Array<[number, unknown, string, string]> = [
      [400, { error: 'invalid_grant' }, 'invalid_grant', 'rejected'],
      [400, { error: 'invalid_scope' }, 'invalid_scope', 'rejected'],
      [403, { error: 'invalid_request' }, 'invalid_request', 'rejected'],
      [500, { error: 'server_error' }, 'server_error', 'unknown'],
      [503, { error: 'temporarily_unavailable' }, 'temporarily_unavailable', 'unknown'],
      [401, { error: 'invalid_client' }, 'invalid_response', 'unknown'],
      [401, { error: 'invalid_grant' }, 'invalid_response', 'unknown'],
      [403, { error: 'invalid_grant' }, 'invalid_response', 'unknown'],
      [400, { error: 'server_error' }, 'invalid_response', 'unknown'],
      [400, { error: 'invalid_grant', error_description: 'x' }, 'invalid_response', 'unknown'],
      [400, ['invalid_grant'], 'invalid_response', 'unknown'],
    ];
    for (const [status, json, code, serverEffect] of cases) {
      const s = setup();
      s.oauth.tokenOnce({ status, json });
      expect(await failure(s.exchanger.exchange(FORM)), `${status} ${JSON.stringify(json)}`).toEqual({ code, serverEffect });
    }
  });

  it('sends one exchange per exchanger and nothing for a malformed form', async () => {
    const s = setup();
    s.oauth.tokenOnce({ status: 200, json: tokenAnswer() });
    await s.exchanger.exchange(FORM);
    expect(await failure(s.exchanger.exchange(FORM))).toEqual({ code: 'code_already_used', serverEffect: 'not-submitted' });
    const forms: Array<[string, object]> = [
      ['an extra key', { ...FORM, scope: 'x' }],
      ['another grant', { ...FORM, grant_type: 'password' }],
      ['another redirect', { ...FORM, redirect_uri: 'https://evil.example/cb' }],
      ['a short verifier', { ...FORM, code_verifier: 'v'.repeat(42) }],
      ['a code with a space', { ...FORM, code: 'code 0123456789abcdef' }],
    ];
    for (const [what, form] of forms) {
      expect(await failure(setup().exchanger.exchange(form as ExchangeForm)), what).toEqual({
        code: 'invalid_input',
        serverEffect: 'not-submitted',
      });
    }
    expect(s.fake.callsTo('exchange_zorvik_token')).toHaveLength(1);
  });

  it('times out at its limit and stops on the caller’s abort, the request possibly received', async () => {
    const late = setup();
    late.fake.hold('exchange_zorvik_token');
    const timing = failure(late.exchanger.exchange(FORM));
    await late.clock.advance(30_000);
    expect(await timing).toEqual({ code: 'timeout', serverEffect: 'unknown' });

    const stopped = setup();
    stopped.fake.hold('exchange_zorvik_token');
    const controller = new AbortController();
    const aborting = failure(stopped.exchanger.exchange(FORM, controller.signal));
    await stopped.clock.advance(10);
    controller.abort();
    expect(await aborting).toEqual({ code: 'aborted', serverEffect: 'unknown' });
    // The native call was abandoned after the hand-over: it is cancelled.
    expect(stopped.fake.callsTo('cancel_zorvik_http')).toHaveLength(1);

    const refused = setup();
    refused.fake.rejectOnce('exchange_zorvik_token', 'NATIVE_HTTP_UNAVAILABLE');
    expect(await failure(refused.exchanger.exchange(FORM))).toEqual({ code: 'network_unavailable', serverEffect: 'unknown' });
  });
});

describe('token refresh and revoke', () => {
  it('refreshes into a new refresh token and refuses one that repeats', async () => {
    const s = setup();
    s.oauth.grantRefresh(refreshToken('old'));
    const result = await s.exchanger.refresh(TEST_REGISTRATION, refreshToken('old'));
    expect(result.refreshToken).toMatch(/^zvk_rt_/);
    expect(result.refreshToken).not.toBe(refreshToken('old'));
    expect(s.oauth.forms[0]).toEqual({
      grant_type: 'refresh_token',
      client_id: TEST_REGISTRATION.clientId,
      resource: appEndpointProfile.apiBase,
      refresh_token: refreshToken('old'),
    });

    const cases: Array<[string, { status: number; json: unknown }, { code: string; serverEffect: string }]> = [
      ['the same refresh token', { status: 200, json: tokenAnswer({ refresh_token: refreshToken('old') }) },
        { code: 'invalid_response', serverEffect: 'unknown' }],
      ['no refresh token', { status: 200, json: tokenAnswer({ refresh_token: undefined }) },
        { code: 'invalid_response', serverEffect: 'unknown' }],
      ['invalid_grant', { status: 400, json: { error: 'invalid_grant' } }, { code: 'invalid_grant', serverEffect: 'rejected' }],
      ['another OAuth error', { status: 400, json: { error: 'invalid_request' } },
        { code: 'invalid_response', serverEffect: 'unknown' }],
      ['a server error', { status: 500, json: { error: 'server_error' } }, { code: 'invalid_response', serverEffect: 'unknown' }],
    ];
    for (const [what, answer, expected] of cases) {
      const t = setup();
      t.oauth.tokenOnce(answer);
      expect(await failure(t.exchanger.refresh(TEST_REGISTRATION, refreshToken('old'))), what).toEqual(expected);
    }
    expect(await failure(s.exchanger.refresh(TEST_REGISTRATION, accessToken('old')))).toEqual({
      code: 'invalid_input',
      serverEffect: 'not-submitted',
    });
  });

  it('uses the exchanger’s limit for a refresh', async () => {
    const s = setup();
    s.fake.hold('exchange_zorvik_token');
    const refreshing = failure(s.exchanger.refresh(TEST_REGISTRATION, refreshToken('old')));
    await s.clock.advance(29_999);
    expect(s.fake.callsTo('cancel_zorvik_http')).toHaveLength(0);
    await s.clock.advance(1);
    expect(await refreshing).toEqual({ code: 'timeout', serverEffect: 'unknown' });
  });

  it('revokes with exactly {} as the answer, every failure unknown', async () => {
    const s = setup();
    expect(await s.exchanger.revoke(TEST_REGISTRATION, refreshToken('r'))).toEqual({ revoked: true });
    expect(await s.exchanger.revoke(TEST_REGISTRATION, accessToken('a'))).toEqual({ revoked: true });
    expect(s.oauth.forms).toEqual([
      { client_id: TEST_REGISTRATION.clientId, token: refreshToken('r') },
      { client_id: TEST_REGISTRATION.clientId, token: accessToken('a') },
    ]);
    for (const answer of [{ status: 200, json: { revoked: true } }, { status: 503, json: {} }, { status: 200, json: [] }]) {
      const t = setup();
      t.oauth.tokenOnce(answer);
      expect(await failure(t.exchanger.revoke(TEST_REGISTRATION, refreshToken('r')))).toEqual({
        code: 'network_unavailable',
        serverEffect: 'unknown',
      });
    }
    expect(await failure(s.exchanger.revoke(TEST_REGISTRATION, 'zvk_dt_' + 'a'.repeat(43)))).toEqual({
      code: 'invalid_input',
      serverEffect: 'not-submitted',
    });
  });
});
