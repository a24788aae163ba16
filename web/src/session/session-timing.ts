// The session controller's time: clock readings that never go back, timers
// within what the page can schedule, and operations bounded by the operation
// limit.
import { readMonotonic, readWall } from '../lib/clock';
import { sessionError } from './session-controller-error';
import type { SessionContext } from './session-context';

/** The longest delay the page's timers take. */
const MAX_TIMER_DELAY_MS = 2_147_483_647;

/** Both clocks, refused as clock_unavailable when either is unusable or went back. */
export function readClock(ctx: SessionContext): { wall: number; mono: number } {
  const { state } = ctx;
  const wall = readWall(ctx.clock);
  const mono = readMonotonic(ctx.clock);
  if (!Number.isSafeInteger(wall) || wall < 0 || wall < state.lastWall || !Number.isFinite(mono) || mono < 0 || mono < state.lastMono) {
    throw sessionError('clock_unavailable');
  }
  state.lastWall = wall;
  state.lastMono = mono;
  return { wall, mono };
}

// A longer delay would overflow the page's timers and fire at once; the
// session's own timer re-arms itself when it fires before the end.
export function schedule(ctx: SessionContext, delay: number, callback: () => void): () => void {
  try {
    return ctx.clock.schedule(Math.min(MAX_TIMER_DELAY_MS, Math.max(0, delay)), callback);
  } catch {
    throw sessionError('clock_unavailable');
  }
}

/**
 * Runs `operation` under the operation limit and, during a login, the
 * attempt's signal. The operation itself may go on after a failure here
 * (a vault command cannot be called back); its queue slot stays taken.
 */
export function bounded<T>(ctx: SessionContext, operation: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  const limit = ctx.operationTimeoutMs;
  return new Promise<T>((resolve, reject) => {
    let start: number;
    try {
      start = readClock(ctx).mono;
    } catch (fault) {
      reject(fault);
      return;
    }
    let done = false;
    let stopTimer = () => {};
    const finish = (settle: () => void) => {
      if (done) return;
      done = true;
      stopTimer();
      signal?.removeEventListener('abort', onAbort);
      settle();
    };
    const onAbort = () => finish(() => reject(sessionError('login_cancelled')));
    if (signal?.aborted === true) {
      onAbort();
      return;
    }
    try {
      stopTimer = schedule(ctx, limit, () => finish(() => reject(sessionError('login_timeout'))));
    } catch (fault) {
      reject(fault);
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    const after = (settle: () => void) =>
      finish(() => {
        if (signal?.aborted === true) return reject(sessionError('login_cancelled'));
        let now: number;
        try {
          now = readClock(ctx).mono;
        } catch (fault) {
          return reject(fault);
        }
        if (now - start >= limit) return reject(sessionError('login_timeout'));
        settle();
      });
    let running: Promise<T>;
    try {
      running = operation();
    } catch (fault) {
      running = Promise.reject(fault);
    }
    running.then(
      (value) => after(() => resolve(value)),
      (fault: unknown) => after(() => reject(fault)),
    );
  });
}
