// One authorization-code sign-in with PKCE (S256): the verifier and the state
// stay inside the attempt, the authorize URL goes to the sign-in window, and
// exactly one matching callback turns into the token exchange form.
//
//   const attempt = await createPkceAttempt(registration, { monotonicNow });
//   await browser.open(attempt.authorizeUrl, signal);
//   ... onCallback(url) ...
//   const form = attempt.acceptCallback(url);     // AppAuthError, or the form
//   const tokens = await exchanger.exchange(form, signal);
import { appEndpointProfile, type AppEndpointProfile } from '../service/endpoint-profile';
import { isClientIdForm } from '../service/service-tokens';
import { encodeBase64Url } from '../lib/base64';
import { AppAuthError } from './app-auth-error';
import type { SignInRegistration } from '../service/sign-in-registration';
import { isScopeSet, KNOWN_SCOPES } from './scopes';
import { constantTimeEqual, formEncode, isPlainUrlText, queryAfter } from './url-rules';

/** How long one attempt may wait for its callback. */
export const ATTEMPT_LIFETIME_MS = 600_000;

const VERIFIER_BYTES = 64;
const STATE_BYTES = 32;
const MAX_REDIRECT_URI = 2048;
const CODE = /^[A-Za-z0-9_-]{16,512}$/;
const CALLBACK_NAMES = new Set(['state', 'iss', 'code']);
const ERROR_CALLBACK_NAMES = new Set(['state', 'iss', 'error', 'error_description', 'error_uri']);

/** The token request of an accepted callback, keys in the order sent. */
export interface ExchangeForm {
  readonly grant_type: 'authorization_code';
  readonly client_id: string;
  readonly redirect_uri: string;
  readonly resource: string;
  readonly code: string;
  readonly code_verifier: string;
}

export interface PkceAttempt {
  readonly authorizeUrl: string;
  /** The exchange form for the attempt's one callback; AppAuthError otherwise. */
  acceptCallback(url: string): ExchangeForm;
  /** Ends the attempt and wipes its secrets. */
  dispose(): void;
}

export interface PkceAttemptOptions {
  monotonicNow: () => number;
  /** The system's random source by default. */
  randomBytes?: (length: number) => Uint8Array;
  profile?: AppEndpointProfile;
}

function systemRandomBytes(length: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(length));
}

/** Whether a redirect address is one of the profile's callbacks, as a plain address. */
export function isCallbackAddress(value: unknown, profile: AppEndpointProfile = appEndpointProfile): value is string {
  if (typeof value !== 'string' || value.length > MAX_REDIRECT_URI) return false;
  for (let i = 0; i < value.length; i += 1) {
    const unit = value.charCodeAt(i);
    if (unit <= 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit === 0x5c) return false;
  }
  let parsed: URL;
  try {
    parsed = new URL(value);
  } catch {
    return false;
  }
  if (parsed.search !== '' || parsed.hash !== '' || parsed.username !== '' || parsed.password !== '') return false;
  if (value.includes('?') || value.includes('#')) return false;
  const { macos, android, ios } = profile.callbacks;
  return value === macos || value === android || value === ios;
}

function readClock(monotonicNow: () => number): number {
  try {
    return monotonicNow();
  } catch {
    return Number.NaN;
  }
}

async function challengeOf(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return encodeBase64Url(new Uint8Array(digest));
}

function randomText(randomBytes: (length: number) => Uint8Array, length: number): string {
  const bytes = randomBytes(length);
  if (!(bytes instanceof Uint8Array) || bytes.length !== length) throw new AppAuthError('invalid_configuration');
  try {
    return encodeBase64Url(bytes);
  } finally {
    bytes.fill(0);
  }
}

export async function createPkceAttempt(registration: SignInRegistration, options: PkceAttemptOptions): Promise<PkceAttempt> {
  const profile = options.profile ?? appEndpointProfile;
  const monotonicNow = options.monotonicNow;
  if (typeof registration !== 'object' || registration === null || typeof monotonicNow !== 'function') {
    throw new AppAuthError('invalid_configuration');
  }
  const clientId: unknown = registration.clientId;
  const redirectUri: unknown = registration.redirectUri;
  const scopes: unknown = registration.scopes;
  if (!isClientIdForm(clientId) || !isCallbackAddress(redirectUri, profile)) throw new AppAuthError('invalid_configuration');
  if (!isScopeSet(scopes) || scopes.length > KNOWN_SCOPES.length) throw new AppAuthError('invalid_configuration');
  const scopeText = scopes.join(' ');

  const start = readClock(monotonicNow);
  if (!Number.isFinite(start)) throw new AppAuthError('invalid_configuration');
  const randomBytes = options.randomBytes ?? systemRandomBytes;
  let verifier: string;
  let state: string;
  let challenge: string;
  try {
    verifier = randomText(randomBytes, VERIFIER_BYTES);
    state = randomText(randomBytes, STATE_BYTES);
    challenge = await challengeOf(verifier);
  } catch {
    throw new AppAuthError('invalid_configuration');
  }

  const authorizeUrl = `${profile.authorize}?${formEncode([
    ['response_type', 'code'],
    ['client_id', clientId],
    ['redirect_uri', redirectUri],
    ['resource', profile.apiBase],
    ['scope', scopeText],
    ['state', state],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
  ])}`;

  let used = false;
  let last = start;

  function dispose(): void {
    used = true;
    verifier = '';
    state = '';
  }

  function acceptCallback(url: string): ExchangeForm {
    if (used) throw new AppAuthError('used_attempt');
    const now = readClock(monotonicNow);
    if (!Number.isFinite(now) || now < last || now - start >= ATTEMPT_LIFETIME_MS) {
      dispose();
      throw new AppAuthError('expired_attempt');
    }
    last = now;
    // A callback that does not answer this attempt leaves it open for the one that does.
    const parameters = queryAfter(url, redirectUri as string);
    if (parameters === null || !isPlainUrlText(url)) throw new AppAuthError('invalid_callback');
    const allowed = parameters.has('error') ? ERROR_CALLBACK_NAMES : CALLBACK_NAMES;
    for (const name of parameters.keys()) {
      if (!allowed.has(name)) throw new AppAuthError('invalid_callback');
    }
    if (!constantTimeEqual(parameters.get('state') ?? '', state) || parameters.get('iss') !== profile.issuer) {
      throw new AppAuthError('invalid_callback');
    }
    const error = parameters.get('error');
    if (error !== undefined) {
      dispose();
      throw new AppAuthError(error === 'access_denied' ? 'access_denied' : 'authorization_failed');
    }
    const code = parameters.get('code');
    if (code === undefined || !CODE.test(code)) throw new AppAuthError('invalid_callback');
    const form: ExchangeForm = Object.freeze({
      grant_type: 'authorization_code',
      client_id: clientId as string,
      redirect_uri: redirectUri as string,
      resource: profile.apiBase,
      code,
      code_verifier: verifier,
    });
    dispose();
    return form;
  }

  return Object.freeze({ authorizeUrl, acceptCallback, dispose });
}
