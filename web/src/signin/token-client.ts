// The OAuth token client: exchanges a callback's code for tokens, rotates the
// refresh token and revokes tokens, all through the page's tokenFetch.
//
//   const exchanger = createTokenExchanger({ tokenFetch, scopes: registration.scopes });
//   const tokens = await exchanger.exchange(form, signal);     // once per exchanger
//   const renewed = await exchanger.refresh(registration, tokens.refreshToken, signal);
//   await exchanger.revoke(registration, renewed.refreshToken, signal);
//
// Every failure is a TokenExchangeError whose serverEffect tells whether the
// service may have issued or revoked something.
import { appEndpointProfile } from '../service/endpoint-profile';
import { isAccessToken, isClientIdForm, isRefreshToken } from '../service/service-tokens';
import { ApiValidationError } from '../lib/api-validation-error';
import { startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { readJsonBody } from '../lib/json-body';
import { isPlainObject } from '../lib/records';
import type { NativeFetch } from '../native/native-http-client';
import { isDirectAnswer, serviceCallInit } from '../native/native-request';
import { isCallbackAddress, type ExchangeForm } from './pkce-attempt';
import type { SignInRegistration } from '../service/sign-in-registration';
import { KNOWN_SCOPES, OFFLINE_SCOPE, isScopeSet } from './scopes';
import { formEncode } from './url-rules';
import { TokenExchangeError, type TokenExchangeErrorCode, type TokenServerEffect } from './token-exchange-error';

export interface TokenResult {
  readonly accessToken: { readonly value: string; readonly audience: string };
  /** Seconds, 1 to 3600. */
  readonly expiresIn: number;
  readonly scopes: readonly string[];
  /** Present when the service sent one. */
  readonly refreshToken?: string;
}

export interface TokenExchanger {
  exchange(form: ExchangeForm, signal?: AbortSignal): Promise<TokenResult>;
  /** The answer always carries a new refresh token. */
  refresh(registration: SignInRegistration, refreshToken: string, signal?: AbortSignal): Promise<TokenResult>;
  revoke(registration: SignInRegistration, token: string, signal?: AbortSignal): Promise<{ revoked: true }>;
}

export interface TokenExchangerOptions {
  tokenFetch: NativeFetch;
  /** The scopes the sign-in asked for; a grant may hold no others. */
  scopes: readonly string[];
  /** Each call's limit, 1 to 120,000 ms (default 30,000). */
  timeoutMs?: number;
  clock?: Clock;
}

export const DEFAULT_TOKEN_TIMEOUT_MS = 30_000;
export const MAX_TOKEN_TIMEOUT_MS = 120_000;
const TOKEN_ANSWER_LIMIT = 8_192;
const MAX_EXPIRES_IN = 3_600;
const MAX_SCOPE_TEXT = 256;
const CODE = /^[A-Za-z0-9_-]{16,512}$/;
const CODE_VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;
const EXCHANGE_KEYS = ['grant_type', 'client_id', 'redirect_uri', 'resource', 'code', 'code_verifier'] as const;

// The OAuth errors an exchange may answer, by status; each fails with its own code.
const EXCHANGE_ERRORS: ReadonlyMap<number, readonly TokenExchangeErrorCode[]> = new Map([
  [400, ['invalid_request', 'invalid_grant', 'unauthorized_client', 'unsupported_grant_type', 'invalid_scope']],
  [403, ['invalid_request']],
  [500, ['server_error']],
  [503, ['temporarily_unavailable']],
]);

function invalidAnswer(): never {
  throw new ApiValidationError();
}

/** The OAuth error code of a refusal body: exactly {error: text}. */
function errorCodeOf(value: unknown): string {
  if (!isPlainObject(value) || Object.keys(value).length !== 1 || typeof value.error !== 'string') invalidAnswer();
  return value.error;
}

/** A token answer checked against the scopes that were asked for. */
export function parseTokenResponse(value: unknown, requested: readonly string[]): TokenResult {
  if (!isPlainObject(value)) invalidAnswer();
  const keys = Object.keys(value);
  const expected = ['access_token', 'token_type', 'expires_in', 'scope', 'resource'];
  const withRefresh = Object.hasOwn(value, 'refresh_token');
  if (keys.length !== expected.length + (withRefresh ? 1 : 0) || !expected.every((key) => Object.hasOwn(value, key))) {
    invalidAnswer();
  }
  const { access_token: access, token_type: type, expires_in: expiresIn, scope, resource } = value;
  if (!isAccessToken(access) || type !== 'Bearer' || resource !== appEndpointProfile.apiBase) invalidAnswer();
  if (typeof expiresIn !== 'number' || !Number.isSafeInteger(expiresIn) || expiresIn < 1 || expiresIn > MAX_EXPIRES_IN) {
    invalidAnswer();
  }
  if (typeof scope !== 'string' || scope.length > MAX_SCOPE_TEXT) invalidAnswer();
  const scopes = scope.split(' ');
  const allowed = KNOWN_SCOPES.filter((known) => requested.includes(known));
  if (scopes.includes(OFFLINE_SCOPE) || !isScopeSet(scopes, allowed)) invalidAnswer();
  const refresh = value.refresh_token;
  if (withRefresh && !isRefreshToken(refresh)) invalidAnswer();
  return Object.freeze({
    accessToken: Object.freeze({ value: access, audience: appEndpointProfile.apiBase }),
    expiresIn,
    scopes: Object.freeze(scopes),
    ...(withRefresh ? { refreshToken: refresh as string } : {}),
  });
}

function checkExchangeForm(form: unknown): string {
  const refuse = (): never => {
    throw new TokenExchangeError('invalid_input', 'not-submitted');
  };
  if (!isPlainObject(form)) refuse();
  const f = form as Record<string, unknown>;
  if (Object.keys(f).length !== EXCHANGE_KEYS.length || !EXCHANGE_KEYS.every((key) => typeof f[key] === 'string')) refuse();
  if (
    f.grant_type !== 'authorization_code' ||
    !isClientIdForm(f.client_id) ||
    !isCallbackAddress(f.redirect_uri) ||
    f.resource !== appEndpointProfile.apiBase ||
    !CODE.test(f.code as string) ||
    !CODE_VERIFIER.test(f.code_verifier as string)
  ) {
    refuse();
  }
  return formEncode(EXCHANGE_KEYS.map((key) => [key, f[key] as string] as const));
}

type StopReason = 'timeout' | 'aborted';

interface Sent {
  /** Whether the request was handed to tokenFetch. */
  readonly sent: boolean;
  /** Why the call was stopped, when it was. */
  readonly reason: StopReason | null;
}

interface Answer {
  readonly status: number;
  readonly value: unknown;
}

export function createTokenExchanger(options: TokenExchangerOptions): TokenExchanger {
  const { tokenFetch } = options;
  const limit = options.timeoutMs ?? DEFAULT_TOKEN_TIMEOUT_MS;
  const requested = options.scopes;
  if (typeof tokenFetch !== 'function' || !isScopeSet(requested)) {
    throw new TokenExchangeError('invalid_input', 'not-submitted');
  }
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > MAX_TOKEN_TIMEOUT_MS) {
    throw new TokenExchangeError('invalid_input', 'not-submitted');
  }
  const clock = options.clock ?? systemClock;
  const scopes = Object.freeze([...requested]);
  let exchanged = false;

  /**
   * Posts a form to one of the token endpoints under the time limit and the
   * caller's signal, and reads the JSON answer. `outcome` always tells how far
   * it went, also when it throws.
   */
  async function post(address: string, body: string, signal: AbortSignal | undefined, outcome: { current: Sent }): Promise<Answer> {
    if (signal !== undefined && !(signal instanceof AbortSignal)) {
      throw new TokenExchangeError('invalid_input', 'not-submitted');
    }
    const controller = new AbortController();
    let reason: StopReason | null = null;
    let sent = false;
    const note = () => {
      outcome.current = { sent, reason };
    };
    const stop = (why: StopReason) => {
      if (reason !== null) return;
      reason = why;
      note();
      controller.abort();
    };
    const timing = startMonotonicLimit(clock, limit);
    const check = () => {
      if (timing.check() !== 'running') stop('timeout');
      if (signal?.aborted === true) stop('aborted');
      if (reason !== null) throw new ApiValidationError();
    };
    const onAbort = () => stop('aborted');
    signal?.addEventListener('abort', onAbort, { once: true });
    let stopTimer = () => {};
    note();
    try {
      check();
      stopTimer = clock.schedule(limit, () => stop('timeout'));
      const headers = { accept: 'application/json', 'content-type': 'application/x-www-form-urlencoded' };
      const init = serviceCallInit('POST', headers, body, controller.signal);
      sent = true;
      note();
      const response = await tokenFetch(address, init);
      check();
      const status = response.status;
      if (!isDirectAnswer(response, address)) {
        void response.body?.cancel().catch(() => {});
        invalidAnswer();
      }
      const value = await readJsonBody(response, { limit: TOKEN_ANSWER_LIMIT, check, signal: controller.signal });
      check();
      return { status, value };
    } finally {
      stopTimer();
      signal?.removeEventListener('abort', onAbort);
      note();
    }
  }

  /** What a failure that is not already a TokenExchangeError becomes. */
  function mapped(error: unknown, { sent, reason }: Sent, contractCode: TokenExchangeErrorCode): TokenExchangeError {
    const effect: TokenServerEffect = sent ? 'unknown' : 'not-submitted';
    if (reason !== null) return new TokenExchangeError(reason, effect);
    if (error instanceof TokenExchangeError) return error;
    if (error instanceof ApiValidationError) return new TokenExchangeError(contractCode, effect);
    return new TokenExchangeError('network_unavailable', effect);
  }

  async function exchange(form: ExchangeForm, signal?: AbortSignal): Promise<TokenResult> {
    const body = checkExchangeForm(form);
    if (exchanged) throw new TokenExchangeError('code_already_used', 'not-submitted');
    exchanged = true;
    const outcome = { current: { sent: false, reason: null } as Sent };
    try {
      const { status, value } = await post(appEndpointProfile.token, body, signal, outcome);
      if (status !== 200) {
        const code = errorCodeOf(value);
        const accepted = EXCHANGE_ERRORS.get(status);
        if (accepted === undefined || !accepted.includes(code as TokenExchangeErrorCode)) invalidAnswer();
        throw new TokenExchangeError(code as TokenExchangeErrorCode, status >= 500 ? 'unknown' : 'rejected');
      }
      return parseTokenResponse(value, scopes);
    } catch (error) {
      throw mapped(error, outcome.current, 'invalid_response');
    }
  }

  async function refresh(registration: SignInRegistration, refreshToken: string, signal?: AbortSignal): Promise<TokenResult> {
    const clientId: unknown = registration?.clientId;
    const registered: unknown = registration?.scopes;
    if (!isRefreshToken(refreshToken) || !isClientIdForm(clientId) || !isScopeSet(registered)) {
      throw new TokenExchangeError('invalid_input', 'not-submitted');
    }
    const body = formEncode([
      ['grant_type', 'refresh_token'],
      ['client_id', clientId],
      ['resource', appEndpointProfile.apiBase],
      ['refresh_token', refreshToken],
    ]);
    const outcome = { current: { sent: false, reason: null } as Sent };
    try {
      const { status, value } = await post(appEndpointProfile.token, body, signal, outcome);
      if (status !== 200) {
        if (status === 400 && errorCodeOf(value) === 'invalid_grant') throw new TokenExchangeError('invalid_grant', 'rejected');
        invalidAnswer();
      }
      const result = parseTokenResponse(value, registered);
      // The service rotates the refresh token on every refresh; one that
      // comes back unchanged may already be known to someone else.
      if (result.refreshToken === undefined || result.refreshToken === refreshToken) invalidAnswer();
      return result;
    } catch (error) {
      throw mapped(error, outcome.current, 'invalid_response');
    }
  }

  async function revoke(registration: SignInRegistration, token: string, signal?: AbortSignal): Promise<{ revoked: true }> {
    const clientId: unknown = registration?.clientId;
    if (!(isAccessToken(token) || isRefreshToken(token)) || !isClientIdForm(clientId)) {
      throw new TokenExchangeError('invalid_input', 'not-submitted');
    }
    const body = formEncode([
      ['client_id', clientId],
      ['token', token],
    ]);
    const outcome = { current: { sent: false, reason: null } as Sent };
    try {
      const { status, value } = await post(appEndpointProfile.revoke, body, signal, outcome);
      if (status !== 200 || !isPlainObject(value) || Object.keys(value).length !== 0) invalidAnswer();
      return Object.freeze({ revoked: true as const });
    } catch {
      throw new TokenExchangeError('network_unavailable', 'unknown');
    }
  }

  return Object.freeze({ exchange, refresh, revoke });
}
