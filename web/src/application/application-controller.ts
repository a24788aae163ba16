// What the screens talk to once the native application is loaded. It wraps
// the session controller, and after every sign-in, restore or renewal it
// discovers what the service offers, builds the dialogue runtime and the
// account clients for that one session, and schedules the next renewal.
//
//   const app = createApplicationController({ session: sessionOptions, appFetch, parts });
//   const stop = app.subscribe(() => render(app.getSnapshot()));
//   await app.restore();                     // false: nothing stored
//   await app.login('vault');
//   app.getSnapshot().runtime?.openCitation(citation);
//   await app.logout();
//
// Every operation and timer takes a new generation; a result that arrives for
// an older one is disposed, never shown. Everything built is bound to one
// sessionId and torn down before the next operation.
//
// Its parts share one state object (application-context.ts, with the
// generations and the snapshot): the discovery and the parts built for a
// session (discover-and-build.ts) and the renewal (application-renewal.ts).
// What it is made with and shows is in application-types.ts. Here are the
// operations the screens ask for.
import { SessionControllerError } from '../session/session-controller-error';
import type { LogoutOutcome, VaultStatus } from '../session/session-controller';
import {
  begin,
  createApplicationContext,
  endGeneration,
  ensureCurrent,
  errorCode,
  hasSession,
  operate,
  publish,
  refuse,
  tearDown,
  type ApplicationContext,
} from './application-context';
import { scheduleRenewal } from './application-renewal';
import type { ApplicationController, ApplicationControllerOptions } from './application-types';
import { discoverAndBuild } from './discover-and-build';

export type * from './application-types';

/** Vault states that may leave a record behind: a vault login clears them first. */
const VAULT_TO_CLEAR: readonly VaultStatus[] = ['stored', 'uncertain', 'failed', 'refused'];

function restore(ctx: ApplicationContext): Promise<boolean> {
  const refused = refuse(ctx);
  if (refused !== null) return Promise.reject(refused);
  const run = begin(ctx);
  publish(ctx, 'discovering', null);
  return operate(ctx, run, async () => {
    const found = await ctx.sessions.restore();
    ensureCurrent(ctx, run);
    if (!found) {
      publish(ctx, 'anonymous', null);
      return false;
    }
    await discoverAndBuild(ctx, run);
    return true;
  });
}

function login(ctx: ApplicationContext, persistence: 'memory' | 'vault'): Promise<void> {
  const { sessions } = ctx;
  const refused = refuse(ctx) ?? (hasSession(ctx) ? new SessionControllerError('login_in_progress') : null);
  if (refused !== null) return Promise.reject(refused);
  const run = begin(ctx);
  publish(ctx, 'connecting', null);
  return operate(ctx, run, async () => {
    if (persistence === 'vault' && ctx.vaultCanRead && VAULT_TO_CLEAR.includes(sessions.status().vault)) {
      const outcome = await sessions.logout({ revoke: true });
      ensureCurrent(ctx, run);
      if (outcome.vault !== 'cleared' && outcome.vault !== 'not-selected') throw new SessionControllerError('storage_busy');
    }
    if (ctx.state.cancelledRun === run) throw new SessionControllerError('login_cancelled');
    await sessions.login({ persistence });
    ensureCurrent(ctx, run);
    await discoverAndBuild(ctx, run);
  });
}

function retryDiscovery(ctx: ApplicationContext): Promise<void> {
  const refused = refuse(ctx);
  if (refused !== null) return Promise.reject(refused);
  if (!hasSession(ctx)) {
    endGeneration(ctx, 'anonymous', 'session_unavailable');
    return Promise.resolve();
  }
  if (ctx.state.built?.runtime != null || ctx.state.accountDossiers !== null) return Promise.resolve();
  const run = begin(ctx);
  return operate(ctx, run, () => discoverAndBuild(ctx, run));
}

async function logout(ctx: ApplicationContext): Promise<LogoutOutcome | null> {
  const { state } = ctx;
  if (state.closed || state.phase === 'closing') return null;
  const run = begin(ctx);
  publish(ctx, 'closing', null);
  try {
    const outcome = await ctx.sessions.logout({ revoke: ctx.vaultCanRead });
    if (run === state.generation && !state.closed) {
      publish(ctx, 'anonymous', outcome.vault === 'failed' || outcome.vault === 'unknown' ? 'storage_busy' : null);
    }
    return outcome;
  } catch (failure) {
    if (run === state.generation && !state.closed) publish(ctx, hasSession(ctx) ? 'unavailable' : 'anonymous', errorCode(failure));
    throw failure;
  } finally {
    if (run === state.generation) state.busy = false;
  }
}

export function createApplicationController(options: ApplicationControllerOptions): ApplicationController {
  const ctx = createApplicationContext(options, scheduleRenewal);
  const { state } = ctx;
  return Object.freeze({
    vaultAvailable: ctx.vaultAvailable,
    subscribe(listener: () => void): () => void {
      if (typeof listener !== 'function' || state.closed) return () => {};
      state.listeners.add(listener);
      return () => {
        state.listeners.delete(listener);
      };
    },
    getSnapshot: () => state.snapshot,
    restore: () => restore(ctx),
    login: (persistence: 'memory' | 'vault' = 'memory') => login(ctx, persistence),
    retryDiscovery: () => retryDiscovery(ctx),
    cancelLogin(): void {
      if (state.phase !== 'connecting') return;
      state.cancelledRun = state.generation;
      ctx.sessions.cancelLogin();
    },
    logout: () => logout(ctx),
    dispose(): void {
      if (state.closed) return;
      state.generation += 1;
      tearDown(ctx);
      state.closed = true;
      ctx.sessions.dispose();
      publish(ctx, 'closed', null);
      state.listeners.clear();
    },
  });
}
