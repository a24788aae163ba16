// The sign-in port over the shell's three sign-in commands: it opens one
// sign-in window at a time for an authorize URL the page built, waits for its
// outcome and hands a checked callback (or the user's cancel) to the one
// subscribed listener.
//
//   const port = createMacSignInPort(invoke);
//   const unsubscribe = port.callbacks.subscribe({ onCallback, onCancel });
//   const handle = await port.browser.open(attempt.authorizeUrl, signal);
//   ...
//   handle.close();
//
// Every attempt, however it ends, sends exactly one cancel for its request
// identifier, and stays current (a new open is "busy") until its start, wait
// and cancel commands have all settled: the native side admits one sign-in at
// a time and would refuse the next one while it still holds the last.
import { appEndpointProfile, type AppEndpointProfile } from '../service/endpoint-profile';
import { isClientIdForm } from '../service/service-tokens';
import { systemClock, type Clock } from '../lib/clock';
import { hasExactKeys, isPlainObject } from '../lib/records';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { InvokeFunction } from '../native/invoke';
import { MacAuthorizationError, type MacAuthorizationErrorCode } from './mac-authorization-error';
import { ATTEMPT_LIFETIME_MS } from './pkce-attempt';
import { isScopeSet } from './scopes';
import { constantTimeEqual, hasExactNames, queryAfter } from './url-rules';

export const START_COMMAND = 'start_zorvik_authorization';
export const WAIT_COMMAND = 'wait_zorvik_authorization';
export const CANCEL_COMMAND = 'cancel_zorvik_authorization';

export interface SignInListener {
  onCallback(url: string): void;
  onCancel(): void;
}

export interface BrowserHandle {
  close(): void;
}

export interface SignInPort {
  readonly browser: {
    /** Opens the sign-in window; rejects with MacAuthorizationError. */
    open(authorizeUrl: string, signal?: AbortSignal): Promise<BrowserHandle>;
  };
  readonly callbacks: {
    /** One listener at a time; the answer unsubscribes it (and closes its attempt). */
    subscribe(listener: SignInListener): () => void;
  };
}

export interface MacSignInPortOptions {
  clock?: Clock;
  newRequestId?: IdSource;
  profile?: AppEndpointProfile;
}

const AUTHORIZE_NAMES = [
  'response_type',
  'client_id',
  'redirect_uri',
  'resource',
  'scope',
  'state',
  'code_challenge',
  'code_challenge_method',
];
const TOKEN43 = /^[A-Za-z0-9_-]{43}$/;
const CODE = /^[A-Za-z0-9_-]{16,512}$/;
const ERROR = /^[A-Za-z0-9_]{1,64}$/;

interface Subscription {
  readonly listener: SignInListener;
}

interface Attempt {
  readonly id: string;
  state: string;
  readonly signal: AbortSignal | undefined;
  readonly subscription: Subscription;
  readonly deadline: number;
  closed: boolean;
  starting: boolean;
  waiting: boolean;
  cancelling: boolean;
  cancelStarted: boolean;
  stopTimer: () => void;
  readonly onAbort: () => void;
}

function fail(code: MacAuthorizationErrorCode): never {
  throw new MacAuthorizationError(code);
}

/** The `state` of an authorize URL the native side will accept, or null. */
export function authorizeUrlState(url: unknown, profile: AppEndpointProfile = appEndpointProfile): string | null {
  const p = queryAfter(url, profile.authorize);
  if (p === null || !hasExactNames(p, AUTHORIZE_NAMES)) return null;
  const state = p.get('state') as string;
  if (
    p.get('response_type') !== 'code' ||
    p.get('redirect_uri') !== profile.callbacks.macos ||
    p.get('resource') !== profile.apiBase ||
    p.get('code_challenge_method') !== 'S256' ||
    !TOKEN43.test(state) ||
    !TOKEN43.test(p.get('code_challenge') as string) ||
    !isClientIdForm(p.get('client_id')) ||
    !isScopeSet((p.get('scope') as string).split(' '))
  ) {
    return null;
  }
  return state;
}

/** Whether a callback URL answers the sign-in whose state is `state`. */
export function isMacCallbackFor(url: unknown, state: string, profile: AppEndpointProfile = appEndpointProfile): url is string {
  const p = queryAfter(url, profile.callbacks.macos);
  if (p === null) return false;
  const error = p.get('error');
  const withError = error !== undefined && error !== '';
  if (!hasExactNames(p, withError ? ['error', 'iss', 'state'] : ['code', 'iss', 'state'])) return false;
  if (!constantTimeEqual(p.get('state') as string, state) || p.get('iss') !== profile.issuer) return false;
  return withError ? ERROR.test(error) : CODE.test(p.get('code') as string);
}

const ports = new WeakMap<InvokeFunction, SignInPort>();

/** The sign-in port of an invoke function, made once and kept for the page's life. */
export function createMacSignInPort(invoke: InvokeFunction, options: MacSignInPortOptions = {}): SignInPort {
  const known = ports.get(invoke);
  if (known !== undefined) return known;
  const port = makePort(invoke, options);
  ports.set(invoke, port);
  return port;
}

function makePort(invoke: InvokeFunction, options: MacSignInPortOptions): SignInPort {
  const clock = options.clock ?? systemClock;
  const newRequestId = options.newRequestId ?? newUuidV4;
  const profile = options.profile ?? appEndpointProfile;
  let subscription: Subscription | null = null;
  let current: Attempt | null = null;
  let lastMono = 0;

  function command(name: string, args: Record<string, unknown>): Promise<unknown> {
    try {
      return Promise.resolve(invoke(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function monotonic(): number {
    let now: number;
    try {
      now = clock.monotonicNow();
    } catch {
      return Number.NaN;
    }
    if (!Number.isFinite(now) || now < 0 || now < lastMono) return Number.NaN;
    lastMono = now;
    return now;
  }

  /** The attempt stops being current once closed and its three commands have settled. */
  function release(attempt: Attempt): void {
    if (current === attempt && attempt.closed && !attempt.starting && !attempt.waiting && !attempt.cancelling) {
      current = null;
    }
  }

  function close(attempt: Attempt): void {
    if (!attempt.closed) {
      attempt.closed = true;
      attempt.state = '';
      attempt.signal?.removeEventListener('abort', attempt.onAbort);
      attempt.stopTimer();
    }
    if (!attempt.cancelStarted) {
      attempt.cancelStarted = true;
      attempt.cancelling = true;
      void command(CANCEL_COMMAND, { requestId: attempt.id })
        .catch(() => {})
        .finally(() => {
          attempt.cancelling = false;
          release(attempt);
        });
    }
    release(attempt);
  }

  function valid(attempt: Attempt): boolean {
    if (current !== attempt || attempt.closed || subscription !== attempt.subscription || attempt.signal?.aborted === true) {
      return false;
    }
    const now = monotonic();
    return Number.isFinite(now) && now < attempt.deadline;
  }

  function deliver(attempt: Attempt, answer: unknown): void {
    if (!valid(attempt) || !isPlainObject(answer) || answer.requestId !== attempt.id) return;
    const listener = attempt.subscription.listener;
    if (answer.type === 'callback') {
      const url = answer.url;
      if (!hasExactKeys(answer, ['requestId', 'type', 'url']) || !isMacCallbackFor(url, attempt.state, profile)) return;
      close(attempt);
      try {
        listener.onCallback(url);
      } catch {
        // The listener's own failure is its business.
      }
    } else if (answer.type === 'cancel' && hasExactKeys(answer, ['requestId', 'type'])) {
      close(attempt);
      try {
        listener.onCancel();
      } catch {
        // As above.
      }
    }
  }

  // The sign-in's outcome, once per attempt. Whatever is not delivered ends
  // the attempt quietly: the session controller's own limit or the user's
  // cancel then ends the sign-in.
  function wait(attempt: Attempt): void {
    attempt.waiting = true;
    void command(WAIT_COMMAND, { requestId: attempt.id })
      .then(
        (answer) => deliver(attempt, answer),
        () => {},
      )
      .finally(() => {
        attempt.waiting = false;
        close(attempt);
      });
  }

  async function open(authorizeUrl: string, signal?: AbortSignal): Promise<BrowserHandle> {
    const state = authorizeUrlState(authorizeUrl, profile);
    if (state === null || (signal !== undefined && !(signal instanceof AbortSignal))) fail('invalid_request');
    if (signal?.aborted === true) fail('cancelled');
    if (current !== null) fail('busy');
    const owner = subscription;
    if (owner === null) fail('unavailable');
    const mono = monotonic();
    let wall: number;
    try {
      wall = clock.wallNow();
    } catch {
      wall = Number.NaN;
    }
    if (!Number.isFinite(mono) || !Number.isSafeInteger(wall) || wall < 0 || !Number.isSafeInteger(wall + ATTEMPT_LIFETIME_MS)) {
      fail('unavailable');
    }
    let id: unknown;
    try {
      id = newRequestId();
    } catch {
      id = undefined;
    }
    if (!isUuidV4(id)) fail('unavailable');

    const attempt: Attempt = {
      id,
      state,
      signal,
      subscription: owner,
      deadline: mono + ATTEMPT_LIFETIME_MS,
      closed: false,
      starting: false,
      waiting: false,
      cancelling: false,
      cancelStarted: false,
      stopTimer: () => {},
      onAbort: () => close(attempt),
    };
    current = attempt;
    try {
      signal?.addEventListener('abort', attempt.onAbort, { once: true });
      attempt.stopTimer = clock.schedule(ATTEMPT_LIFETIME_MS, () => close(attempt));
      attempt.starting = true;
      let answer: unknown;
      try {
        answer = await command(START_COMMAND, {
          input: { requestId: id, url: authorizeUrl, expiresAt: wall + ATTEMPT_LIFETIME_MS },
        });
      } catch {
        fail('unavailable');
      } finally {
        attempt.starting = false;
      }
      if (!valid(attempt)) fail('cancelled');
      if (!isPlainObject(answer) || !hasExactKeys(answer, ['requestId', 'started']) || answer.requestId !== id || answer.started !== true) {
        fail('unavailable');
      }
      wait(attempt);
      return Object.freeze({ close: () => close(attempt) });
    } catch (error) {
      close(attempt);
      throw error instanceof MacAuthorizationError ? error : new MacAuthorizationError('unavailable');
    }
  }

  function subscribe(listener: SignInListener): () => void {
    if (
      typeof listener !== 'object' ||
      listener === null ||
      typeof listener.onCallback !== 'function' ||
      typeof listener.onCancel !== 'function'
    ) {
      fail('invalid_request');
    }
    if (subscription !== null) fail('busy');
    const mine: Subscription = { listener };
    subscription = mine;
    return () => {
      if (subscription !== mine) return;
      subscription = null;
      if (current !== null && current.subscription === mine) close(current);
    };
  }

  return Object.freeze({
    browser: Object.freeze({ open }),
    callbacks: Object.freeze({ subscribe }),
  });
}
