// The session's renewal: a timer set after every operation for when the
// session is due (renewal.ts), and the renewal itself, which rotates the
// session (or restores it from the vault once it lapsed) and builds its
// parts again. A session kept only in memory is not renewed: when it ends,
// the application returns to anonymous.
import { SessionControllerError } from '../session/session-controller-error';
import type { SessionView } from '../session/session-controller';
import { begin, endGeneration, ensureCurrent, hasSession, operate, publish, type ApplicationContext } from './application-context';
import { renewalDelay } from './renewal';
import { discoverAndBuild } from './discover-and-build';

export function scheduleRenewal(ctx: ApplicationContext): void {
  const { state, clock } = ctx;
  state.stopRenewal?.();
  state.stopRenewal = null;
  if (state.closed) return;
  let view: SessionView | null;
  let wall: number;
  try {
    view = ctx.sessions.status().session;
    wall = clock.wallNow();
  } catch {
    return;
  }
  if (view === null || !Number.isFinite(wall)) return;
  const stored = ctx.vaultCanRead && view.persistence === 'stored';
  const timer = { stop: () => {} };
  state.stopRenewal = () => timer.stop();
  timer.stop = clock.schedule(renewalDelay(view.expiresAt - wall, stored), () => {
    if (state.stopRenewal !== null) state.stopRenewal = null;
    onRenewalDue(ctx, stored);
  });
}

/**
 * `stored`: the session the timer was set for was kept in the vault. It is
 * renewed even when it has lapsed meanwhile (the machine slept past its
 * end): the vault's record can still bring it back.
 */
function onRenewalDue(ctx: ApplicationContext, stored: boolean): void {
  if (ctx.state.closed) return;
  if (stored && !ctx.state.busy) {
    void renew(ctx).catch(() => {});
    return;
  }
  if (hasSession(ctx)) {
    scheduleRenewal(ctx);
    return;
  }
  endGeneration(ctx, 'anonymous', 'session_expired');
}

function renew(ctx: ApplicationContext): Promise<void> {
  const { sessions } = ctx;
  const run = begin(ctx);
  publish(ctx, 'discovering', null);
  return operate(ctx, run, async () => {
    // A session that ended before anything was sent leaves the vault's
    // record, which may still be usable.
    let lapsed = !hasSession(ctx);
    if (!lapsed) {
      try {
        await sessions.renew();
      } catch (failure) {
        if (!(failure instanceof SessionControllerError) || failure.code !== 'session_expired') throw failure;
        lapsed = true;
      }
    }
    if (lapsed) {
      ensureCurrent(ctx, run);
      if (!(await sessions.restore())) throw new SessionControllerError('session_unavailable');
    }
    ensureCurrent(ctx, run);
    await discoverAndBuild(ctx, run);
  });
}
