// The session's life in memory: made from tokens with a fresh identifier,
// valid while neither clock passed its end, ended by its own timer, and
// dropped (with the login attempt under way) by moving the epoch, which every
// step resuming after an await checks.
import { appEndpointProfile } from '../service/endpoint-profile';
import { isUuidV4 } from '../lib/uuid';
import { TokenExchangeError } from '../signin/token-exchange-error';
import { SessionControllerError, sessionError, type SessionErrorCode } from './session-controller-error';
import type { SessionContext } from './session-context';
import { readClock, schedule } from './session-timing';
import type { LoginAttempt, Persistence, Session, SessionView } from './session-types';

/** A login failure as the caller sees it: what the service may have done is "unknown" once a callback was accepted. */
export function loginFailure(cause: unknown, callbackAccepted: boolean): SessionControllerError {
  const after = callbackAccepted ? 'unknown' : 'not-submitted';
  if (cause instanceof TokenExchangeError) return sessionError('exchange_failed', cause.serverEffect);
  if (cause instanceof SessionControllerError) {
    return cause.serverEffect === 'not-submitted' && callbackAccepted ? sessionError(cause.code, 'unknown') : cause;
  }
  return sessionError('authorization_failed', after);
}

/** Lets go of everything `ending` holds and, with a failure, fails its login. */
export function endAttempt(ctx: SessionContext, ending: LoginAttempt, failure: SessionControllerError | null): void {
  if (ctx.state.attempt === ending) ctx.state.attempt = null;
  ending.pkce?.dispose();
  ending.pkce = null;
  try {
    ending.unsubscribe?.();
  } catch {
    // The port's own failure changes nothing here.
  }
  ending.unsubscribe = null;
  ending.stopTimer();
  try {
    ending.handle?.close();
  } catch {
    // As above.
  }
  ending.controller.abort();
  if (failure !== null) ending.reject(failure);
}

/** Forgets the session and ends the login attempt, failing it with `cause`. */
export function drop(ctx: SessionContext, cause: SessionErrorCode | SessionControllerError): void {
  const { state } = ctx;
  state.epoch += 1;
  // The readings guarded what is dropped here. Whatever comes next counts
  // from its own first reading, so that a clock set back (which drops the
  // session) does not also refuse every sign-in until it catches up.
  state.lastWall = 0;
  state.lastMono = 0;
  if (state.session !== null) {
    state.session.stopTimer();
    state.session = null;
  }
  const ending = state.attempt;
  if (ending !== null) {
    const failure = typeof cause === 'string' ? sessionError(cause) : cause;
    endAttempt(ctx, ending, loginFailure(failure, ending.callbackAccepted));
  }
}

/** Refuses, as session_unavailable, work begun before the controller closed or the epoch moved. */
export function checkEpoch(ctx: SessionContext, expected: number): void {
  if (ctx.state.closed || ctx.state.epoch !== expected) throw sessionError('session_unavailable');
}

function freshSessionId(ctx: SessionContext): string {
  let id: unknown;
  try {
    id = ctx.newSessionId();
  } catch {
    id = undefined;
  }
  if (!isUuidV4(id)) throw sessionError('session_unavailable');
  return id;
}

/** The current session while it is valid; an invalid one is dropped. */
export function validSession(ctx: SessionContext): Session {
  const current = ctx.state.session;
  if (current === null) throw sessionError('session_unavailable');
  let now: { wall: number; mono: number };
  try {
    now = readClock(ctx);
  } catch (fault) {
    drop(ctx, 'clock_unavailable');
    throw fault;
  }
  if (now.wall >= current.expiresAt || now.mono >= current.endMono) {
    drop(ctx, 'session_expired');
    throw sessionError('session_expired');
  }
  return current;
}

// The session ends on its own at its monotonic end, even when nobody asks.
function armExpiry(ctx: SessionContext, current: Session, mono: number): void {
  current.stopTimer = schedule(ctx, current.endMono - mono, () => {
    if (ctx.state.session !== current) return;
    try {
      validSession(ctx);
      armExpiry(ctx, current, ctx.state.lastMono);
    } catch {
      // Dropped.
    }
  });
}

/** Makes the current session, replacing any earlier one, and arms its end. */
export function makeSession(
  ctx: SessionContext,
  fields: {
    scopes: readonly string[];
    accessToken: string;
    refreshToken: string | undefined;
    expiresAt: number;
    endMono: number;
    persistence: Persistence;
    mono: number;
  },
): Session {
  const { state } = ctx;
  if (state.session !== null) state.session.stopTimer();
  const made: Session = {
    scopes: Object.freeze([...fields.scopes]),
    epoch: state.epoch,
    accessToken: Object.freeze({ value: fields.accessToken, audience: appEndpointProfile.apiBase }),
    refreshToken: fields.refreshToken,
    endMono: fields.endMono,
    sessionId: freshSessionId(ctx),
    expiresAt: fields.expiresAt,
    persistence: fields.persistence,
    stopTimer: () => {},
  };
  state.session = made;
  armExpiry(ctx, made, fields.mono);
  return made;
}

export function viewOf(current: Session): SessionView {
  return Object.freeze({ sessionId: current.sessionId, expiresAt: current.expiresAt, persistence: current.persistence });
}
