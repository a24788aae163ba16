// The page's one sign-in session: the browser sign-in, the tokens kept in
// memory, the copy kept in the vault when the user stays signed in, its
// silent restore at start, its renewal by rotating the refresh token, and the
// sign-out with revocation.
//
//   const sessions = createSessionController({ registration, fetch: http.tokenFetch,
//     browser: port.browser, callbacks: port.callbacks, vault });
//   await sessions.restore();                           // false: nothing stored
//   const view = await sessions.login({ persistence: 'vault' });
//   const { sessionId, accessToken } = sessions.getSessionSnapshot();
//   await sessions.renew();                             // a new sessionId
//   await sessions.logout({ revoke: true });            // {local, vault, remote}
//
// Its parts share one state object (session-context.ts): the login attempt
// (session-login.ts), the session's life in memory (session-lifetime.ts), the
// vault queue (session-vault-queue.ts), restore and renewal by rotation
// (session-rotation.ts), revocation (session-revocation.ts) and the sign-out
// (session-logout.ts). Here the controller is made, claims its vault and
// answers what others ask of it.
import { sessionError } from './session-controller-error';
import { createSessionContext, type SessionContext } from './session-context';
import { drop, validSession, viewOf } from './session-lifetime';
import { failAttempt, login } from './session-login';
import { logout } from './session-logout';
import { renew, restore } from './session-rotation';
import type { SessionController, SessionControllerOptions, SessionPhase, SessionSnapshot, SessionStatus } from './session-types';

export { DEFAULT_LOGIN_TIMEOUT_MS, DEFAULT_OPERATION_TIMEOUT_MS } from './session-context';
export { RESTORE_ROTATION_MARGIN_MS } from './session-rotation';
export type {
  LogoutOutcome,
  Persistence,
  SessionController,
  SessionControllerOptions,
  SessionPhase,
  SessionSnapshot,
  SessionStatus,
  SessionVault,
  SessionView,
  VaultStatus,
} from './session-types';

/** What a later controller over the same vault must know of the earlier one. */
interface VaultClaim {
  readonly closed: () => boolean;
  readonly pending: () => number;
  readonly mayHoldRecord: () => boolean;
}

const vaultClaims = new WeakMap<object, VaultClaim>();

/** Takes `ctx`'s vault for this controller, refused while an earlier controller may still use or hold it. */
function claimVault(ctx: SessionContext): void {
  const { vault, state } = ctx;
  if (vault === undefined) return;
  const earlier = vaultClaims.get(vault);
  if (earlier !== undefined && (!earlier.closed() || earlier.pending() > 0 || earlier.mayHoldRecord())) {
    throw sessionError('storage_busy');
  }
  vaultClaims.set(vault, { closed: () => state.closed, pending: () => state.pending, mayHoldRecord: () => state.mayHoldRecord });
}

export function createSessionController(options: SessionControllerOptions): SessionController {
  const ctx = createSessionContext(options);
  const { state } = ctx;
  claimVault(ctx);

  function status(): SessionStatus {
    if (state.session !== null) {
      try {
        validSession(ctx);
      } catch {
        // Dropped; the status shows it.
      }
    }
    const phase: SessionPhase = state.closed ? 'closed' : state.attempt !== null ? 'connecting' : state.session !== null ? 'authenticated' : 'anonymous';
    return Object.freeze({
      phase,
      session: state.session !== null ? viewOf(state.session) : null,
      vault: state.vaultStatus,
      storagePending: state.pending > 0,
    });
  }

  return Object.freeze({
    status,
    getSessionSnapshot(): SessionSnapshot {
      const current = validSession(ctx);
      return Object.freeze({ sessionId: current.sessionId, accessToken: current.accessToken });
    },
    getGrantedScopes(): readonly string[] {
      return validSession(ctx).scopes;
    },
    login: (request?: { persistence?: 'memory' | 'vault' }) => login(ctx, request),
    restore: () => restore(ctx),
    renew: () => renew(ctx),
    cancelLogin(): void {
      if (state.attempt !== null) failAttempt(ctx, state.attempt, sessionError('login_cancelled'));
    },
    logout: (request?: { revoke?: boolean }) => logout(ctx, request),
    dispose(): void {
      if (state.closed) return;
      state.closed = true;
      drop(ctx, 'controller_closed');
      for (const controller of state.revocations) controller.abort();
    },
  });
}
