// The page's side of the service request rules: what a call of appFetch or
// tokenFetch may be, turned into the fields of a NativeRequest. The native
// side applies the same route, header and body rules again; checking them
// here first means a malformed call never leaves the page and is reported as
// "invalid_request", not as a native refusal.
import { appEndpointProfile } from '../service/endpoint-profile';
import { isAccessToken, isClientIdForm, isIdempotencyKey, isRefreshToken, isVersionTag } from '../service/service-tokens';
import { isUuidV4 } from '../lib/uuid';
import { utf8LengthWithin } from '../lib/utf8';
import { serviceOrigin } from '../generated/build-constants';
import { NativeHttpError } from './native-http-error';

/** App mode serves the application API; token mode only the OAuth token and revoke endpoints. */
export type HttpMode = 'app' | 'token';

/** The record handed to request_zorvik_app / exchange_zorvik_token, keys in the order sent. */
export interface NativeRequest {
  path: string;
  method: string;
  authorization?: string;
  idempotencyKey?: string;
  ifMatch?: string;
  body?: string;
  timeoutMs: number;
  requestId: string;
  expiresAt: number;
}

export type HeaderInput = Headers | ReadonlyArray<readonly [string, string]> | Readonly<Record<string, string>>;

/** What the page's fetch functions accept: a closed subset of fetch's init. */
export interface NativeFetchInit {
  method?: string;
  headers?: HeaderInput;
  body?: string | null;
  credentials?: 'omit';
  redirect?: 'error';
  cache?: 'no-store';
  referrerPolicy?: 'no-referrer';
  signal?: AbortSignal;
}

/** A call checked and ready to send, with the limits of its route. */
export interface CheckedRequest {
  readonly mode: HttpMode;
  readonly path: string;
  readonly method: string;
  readonly authorization?: string;
  readonly idempotencyKey?: string;
  readonly ifMatch?: string;
  readonly body?: string;
  /** The route's own time limit. */
  readonly timeoutMs: number;
  /** Most response body bytes accepted. */
  readonly responseLimit: number;
  readonly signal?: AbortSignal;
}

export const API_PREFIX = '/v1/app/';
export const TOKEN_PATH = '/v1/app/oauth/token';
export const REVOKE_PATH = '/v1/app/oauth/revoke';
export const DOSSIERS_PATH = '/v1/app/dossiers';
const DIALOGUE_REQUESTS = '/v1/app/dialogue/requests';

const MAX_URL_LENGTH = 256;
const MAX_HEADER_NAME = 32;
const MAX_HEADER_VALUE = 128;

// Request bodies, in UTF-8 bytes (and UTF-16 units).
export const TOKEN_BODY_LIMIT = 8_192;
export const DOSSIER_BODY_LIMIT = 160_000;
export const APP_BODY_LIMIT = 20_000;

// Response bodies, in bytes: token answers are small, a dossier list may be large.
export const TOKEN_RESPONSE_LIMIT = 8_192;
export const DOSSIER_RESPONSE_LIMIT = 16_000_000;
export const APP_RESPONSE_LIMIT = 1_048_576;

// Time limits: a dispatch waits for the answer to be written.
export const DEFAULT_TIMEOUT_MS = 30_000;
export const DISPATCH_TIMEOUT_MS = 120_000;

const INIT_KEYS = new Set(['method', 'headers', 'body', 'credentials', 'redirect', 'cache', 'referrerPolicy', 'signal']);
const PRINTABLE_NO_SPACE = /^[\x21-\x7e]*$/;
const PRINTABLE = /^[\x20-\x7e]*$/;
const CODE = /^[A-Za-z0-9_-]{16,512}$/;
const CODE_VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;

function refuse(): never {
  throw new NativeHttpError('invalid_request', 'not-submitted');
}

/** "/v1/app/dossiers" or "/v1/app/dossiers/" + a version-4 UUID. */
export function isDossiersPath(path: string): boolean {
  return path === DOSSIERS_PATH || (path.startsWith(DOSSIERS_PATH + '/') && isUuidV4(path.slice(DOSSIERS_PATH.length + 1)));
}

function dialogueItem(path: string): { id: string; action: '' | 'dispatch' | 'recover' } | null {
  if (!path.startsWith(DIALOGUE_REQUESTS + '/')) return null;
  const [id, action, ...rest] = path.slice(DIALOGUE_REQUESTS.length + 1).split('/');
  if (!isUuidV4(id) || rest.length > 0) return null;
  if (action === undefined) return { id, action: '' };
  return action === 'dispatch' || action === 'recover' ? { id, action } : null;
}

interface Route {
  readonly idempotencyKey: boolean;
  readonly ifMatch: boolean;
  readonly dossiers: boolean;
}

/** The app-mode route of a path and method, or null when the pair is not served. */
export function appRoute(path: string, method: string): Route | null {
  const dossiers = isDossiersPath(path);
  const item = dialogueItem(path);
  switch (method) {
    case 'GET':
      if (path === '/v1/app/capabilities' || path === '/v1/app/me' || item?.action === '' || dossiers) {
        return { idempotencyKey: false, ifMatch: false, dossiers };
      }
      return null;
    case 'POST':
      if (path === '/v1/app/dialogue/quotes' || path === DIALOGUE_REQUESTS || path === DOSSIERS_PATH) {
        return { idempotencyKey: true, ifMatch: false, dossiers };
      }
      if (item !== null && item.action !== '') return { idempotencyKey: false, ifMatch: false, dossiers: false };
      return null;
    case 'PUT':
    case 'DELETE':
      if (dossiers && path !== DOSSIERS_PATH) return { idempotencyKey: true, ifMatch: true, dossiers };
      return null;
    default:
      return null;
  }
}

function headerEntries(input: unknown): Array<[string, string]> {
  if (input === undefined) return [];
  let entries: unknown[];
  if (input instanceof Headers) {
    entries = Array.from(input.entries());
  } else if (Array.isArray(input)) {
    entries = input;
  } else if (typeof input === 'object' && input !== null) {
    entries = Object.entries(input);
  } else {
    refuse();
  }
  return entries.map((entry) => {
    if (!Array.isArray(entry) || entry.length !== 2) refuse();
    const [name, value] = entry as unknown[];
    if (typeof name !== 'string' || name.length === 0 || name.length > MAX_HEADER_NAME || !PRINTABLE_NO_SPACE.test(name)) {
      refuse();
    }
    if (typeof value !== 'string' || value.length > MAX_HEADER_VALUE || !PRINTABLE.test(value)) refuse();
    return [name.toLowerCase(), value];
  });
}

/**
 * Decodes an OAuth form body into its pairs: pieces split on "&", each with a
 * "=", "+" read as a space before percent-decoding. Null for a malformed
 * body or a name given twice.
 */
export function decodeForm(body: string): Map<string, string> | null {
  const pairs = new Map<string, string>();
  for (const piece of body.split('&')) {
    const at = piece.indexOf('=');
    if (at < 0) return null;
    let name: string;
    let value: string;
    try {
      name = decodeURIComponent(piece.slice(0, at).replaceAll('+', ' '));
      value = decodeURIComponent(piece.slice(at + 1).replaceAll('+', ' '));
    } catch {
      return null;
    }
    if (pairs.has(name)) return null;
    pairs.set(name, value);
  }
  return pairs;
}

function sameNames(form: Map<string, string>, names: readonly string[]): boolean {
  return form.size === names.length && names.every((name) => form.has(name));
}

/** Whether a token-mode body is a valid form for its endpoint. */
export function isValidTokenForm(body: string, revoke: boolean): boolean {
  const form = decodeForm(body);
  if (form === null) return false;
  if (revoke) {
    const token = form.get('token');
    return sameNames(form, ['client_id', 'token']) && isClientIdForm(form.get('client_id')) && (isAccessToken(token) || isRefreshToken(token));
  }
  if (form.get('grant_type') === 'refresh_token') {
    return (
      sameNames(form, ['grant_type', 'client_id', 'resource', 'refresh_token']) &&
      isClientIdForm(form.get('client_id')) &&
      form.get('resource') === appEndpointProfile.apiBase &&
      isRefreshToken(form.get('refresh_token'))
    );
  }
  return (
    sameNames(form, ['grant_type', 'client_id', 'redirect_uri', 'resource', 'code', 'code_verifier']) &&
    form.get('grant_type') === 'authorization_code' &&
    isClientIdForm(form.get('client_id')) &&
    form.get('redirect_uri') === appEndpointProfile.callbacks.macos &&
    form.get('resource') === appEndpointProfile.apiBase &&
    CODE.test(form.get('code') ?? '') &&
    CODE_VERIFIER.test(form.get('code_verifier') ?? '')
  );
}

function isJsonObjectText(body: string): boolean {
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === 'object' && value !== null && !Array.isArray(value);
  } catch {
    return false;
  }
}

/**
 * Checks one call of appFetch (mode "app") or tokenFetch (mode "token").
 * Throws NativeHttpError "invalid_request" (not submitted) on any breach.
 */
export function checkRequest(mode: HttpMode, url: unknown, init: unknown): CheckedRequest {
  // The address: the service origin, then the API, printable ASCII only.
  if (typeof url !== 'string' || url.length > MAX_URL_LENGTH || !PRINTABLE_NO_SPACE.test(url)) refuse();
  if (!url.startsWith(serviceOrigin + API_PREFIX)) refuse();

  // The description: only fetch's keys we use, with the settings that keep
  // cookies, redirects, caches and referrers out.
  if (typeof init !== 'object' || init === null || Array.isArray(init)) refuse();
  const keys = Object.keys(init);
  if (!keys.every((key) => INIT_KEYS.has(key))) refuse();
  const given = init as Record<string, unknown>;
  if (given.credentials !== 'omit' || given.redirect !== 'error' || given.cache !== 'no-store') refuse();
  if (given.referrerPolicy !== 'no-referrer') refuse();
  const signal = given.signal;
  if (signal !== undefined && !(signal instanceof AbortSignal)) refuse();
  const method = given.method ?? 'GET';
  if (typeof method !== 'string') refuse();

  // The route.
  const path = url.slice(serviceOrigin.length);
  let route: Route;
  if (mode === 'token') {
    if ((path !== TOKEN_PATH && path !== REVOKE_PATH) || method !== 'POST') refuse();
    route = { idempotencyKey: false, ifMatch: false, dossiers: false };
  } else {
    route = appRoute(path, method) ?? refuse();
  }

  // The headers: a closed set for the route, each with its form.
  const entries = headerEntries(given.headers);
  if (entries.length > (route.dossiers ? 5 : 4)) refuse();
  const headers = new Map<string, string>();
  for (const [name, value] of entries) {
    if (headers.has(name)) refuse();
    headers.set(name, value);
  }
  const hasBody = method === 'POST' || method === 'PUT';
  const expected = ['accept'];
  if (mode === 'app') expected.push('authorization');
  if (hasBody) expected.push('content-type');
  if (route.idempotencyKey) expected.push('idempotency-key');
  if (route.ifMatch) expected.push('if-match');
  if (headers.size !== expected.length || !expected.every((name) => headers.has(name))) refuse();
  if (headers.get('accept') !== 'application/json') refuse();
  const authorization = headers.get('authorization');
  if (authorization !== undefined && !(authorization.startsWith('Bearer ') && isAccessToken(authorization.slice(7)))) {
    refuse();
  }
  const idempotencyKey = headers.get('idempotency-key');
  if (idempotencyKey !== undefined && !isIdempotencyKey(idempotencyKey)) refuse();
  const ifMatch = headers.get('if-match');
  if (ifMatch !== undefined && !isVersionTag(ifMatch)) refuse();

  // The body.
  let body: string | undefined;
  if (hasBody) {
    const wanted = mode === 'token' ? 'application/x-www-form-urlencoded' : 'application/json';
    if (headers.get('content-type') !== wanted) refuse();
    const limit = mode === 'token' ? TOKEN_BODY_LIMIT : route.dossiers ? DOSSIER_BODY_LIMIT : APP_BODY_LIMIT;
    if (typeof given.body !== 'string' || utf8LengthWithin(given.body, limit) === null) refuse();
    body = given.body;
    if (mode === 'token' ? !isValidTokenForm(body, path === REVOKE_PATH) : !isJsonObjectText(body)) refuse();
  } else if (given.body !== undefined && given.body !== null) {
    refuse();
  }

  const timeoutMs = mode === 'app' && path.endsWith('/dispatch') ? DISPATCH_TIMEOUT_MS : DEFAULT_TIMEOUT_MS;
  const responseLimit =
    mode === 'token' ? TOKEN_RESPONSE_LIMIT : path === DOSSIERS_PATH || path.startsWith(DOSSIERS_PATH + '/') ? DOSSIER_RESPONSE_LIMIT : APP_RESPONSE_LIMIT;

  return Object.freeze({
    mode,
    path,
    method,
    ...(authorization !== undefined ? { authorization } : {}),
    ...(idempotencyKey !== undefined ? { idempotencyKey } : {}),
    ...(ifMatch !== undefined ? { ifMatch } : {}),
    ...(body !== undefined ? { body } : {}),
    timeoutMs,
    responseLimit,
    ...(signal !== undefined ? { signal: signal as AbortSignal } : {}),
  });
}

/** The record sent to the native side, keys in the documented order, absent values left out. */
export function nativeRequestOf(request: CheckedRequest, requestId: string, timeoutMs: number, expiresAt: number): NativeRequest {
  const record: NativeRequest = { path: request.path, method: request.method } as NativeRequest;
  if (request.authorization !== undefined) record.authorization = request.authorization;
  if (request.idempotencyKey !== undefined) record.idempotencyKey = request.idempotencyKey;
  if (request.ifMatch !== undefined) record.ifMatch = request.ifMatch;
  if (request.body !== undefined) record.body = request.body;
  record.timeoutMs = timeoutMs;
  record.requestId = requestId;
  record.expiresAt = expiresAt;
  return record;
}

/**
 * The description of one service call as every client of the page makes it:
 * the method, the headers, the body when there is one, and the settings that
 * keep cookies, redirects, caches and referrers out.
 */
export function serviceCallInit(
  method: string,
  headers: Readonly<Record<string, string>>,
  body: string | undefined,
  signal: AbortSignal,
): NativeFetchInit {
  return {
    method,
    headers,
    ...(body !== undefined ? { body } : {}),
    credentials: 'omit',
    redirect: 'error',
    cache: 'no-store',
    referrerPolicy: 'no-referrer',
    signal,
  };
}

/**
 * Whether a response is the direct answer to `url`: not redirected, not a
 * 3xx, and at that address. The native client answers with an empty `url`;
 * any other one must be the address asked.
 */
export function isDirectAnswer(
  response: { readonly redirected: boolean; readonly url: string; readonly status: number },
  url: string,
): boolean {
  const { redirected, url: answered, status } = response;
  return !redirected && (answered === '' || answered === url) && !(status >= 300 && status < 400);
}
