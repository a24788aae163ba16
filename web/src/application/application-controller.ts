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
import { systemClock, type Clock } from '../lib/clock';
import type { NativeFetch } from '../native/native-http-client';
import {
  createSessionController,
  type LogoutOutcome,
  type SessionControllerOptions,
  type SessionSnapshot,
  type SessionStatus,
  type SessionView,
  type VaultStatus,
} from '../session/session-controller';
import { SessionControllerError } from '../session/session-controller-error';
import { DialogueRuntimeError } from './application-errors';
import {
  buildDialogueRuntime,
  type BuiltRuntime,
  type CitationOpenerFunction,
  type DialogueParts,
  type DialogueRuntime,
} from './dialogue-runtime';
import { DEFAULT_DISCOVERY_TIMEOUT_MS, MAX_DISCOVERY_TIMEOUT_MS } from './discovery';
import { renewalDelay } from './renewal';

export type ApplicationPhase = 'anonymous' | 'connecting' | 'discovering' | 'connected' | 'unavailable' | 'closing' | 'closed';

// The account clients are built by their own modules; the controller only
// disposes them with the session.
export interface AccountDossiersPart {
  dispose(): void;
}

export interface AccountFilesPart {
  dispose(): void;
}

export interface AccountDossiersContext {
  readonly appFetch: NativeFetch;
  readonly sessionId: string;
  readonly subjectId: string;
  readonly getSessionSnapshot: () => SessionSnapshot;
}

export interface AccountFilesContext {
  readonly filesPort: unknown;
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly clock: Clock;
  /** Fails unless the current session still has this sessionId. */
  readonly getSnapshot: () => SessionSnapshot;
}

export interface ApplicationParts extends DialogueParts {
  createAccountDossiers?: (context: AccountDossiersContext) => AccountDossiersPart;
  createAccountFiles?: (context: AccountFilesContext) => AccountFilesPart;
}

export interface ApplicationSnapshot {
  readonly phase: ApplicationPhase;
  readonly session: SessionView | null;
  readonly vault: VaultStatus;
  readonly storagePending: boolean;
  readonly runtime: DialogueRuntime | null;
  readonly accountDossiers: AccountDossiersPart | null;
  /** Present only when a files port was given. */
  readonly accountFiles?: AccountFilesPart | null;
  readonly error: string | null;
}

export interface ApplicationControllerOptions {
  /** The session configuration (registration, token fetch, sign-in port, vault, clock). */
  session: SessionControllerOptions;
  appFetch: NativeFetch;
  openCitation?: CitationOpenerFunction | undefined;
  saveBackend?: unknown;
  filesPort?: unknown;
  /** The session-bound parts built by other modules. */
  parts?: ApplicationParts | undefined;
  /** The discovery's limit, 1 to 30,000 ms (default 15,000). */
  discoveryTimeoutMs?: number | undefined;
}

export interface ApplicationController {
  readonly vaultAvailable: boolean;
  subscribe(listener: () => void): () => void;
  getSnapshot(): ApplicationSnapshot;
  restore(): Promise<boolean>;
  login(persistence?: 'memory' | 'vault'): Promise<void>;
  retryDiscovery(): Promise<void>;
  cancelLogin(): void;
  /** Null when there was nothing to do (closed, or already closing). */
  logout(): Promise<LogoutOutcome | null>;
  dispose(): void;
}

const DOSSIERS_SCOPES = ['app:dossiers:read', 'app:dossiers:write'];
const FILES_SCOPE = 'app:dossiers:files:read';
/** Vault states that may leave a record behind: a vault login clears them first. */
const VAULT_TO_CLEAR: readonly VaultStatus[] = ['stored', 'uncertain', 'failed', 'refused'];

/** A result of an older generation: dropped without a word. */
class Superseded extends Error {}

function errorCode(error: unknown): string {
  if (error instanceof SessionControllerError || error instanceof DialogueRuntimeError) return error.code;
  return 'service_unavailable';
}

export function createApplicationController(options: ApplicationControllerOptions): ApplicationController {
  if (typeof options !== 'object' || options === null || typeof options.appFetch !== 'function') {
    throw new SessionControllerError('invalid_configuration');
  }
  const discoveryTimeoutMs = options.discoveryTimeoutMs ?? DEFAULT_DISCOVERY_TIMEOUT_MS;
  if (!Number.isSafeInteger(discoveryTimeoutMs) || discoveryTimeoutMs < 1 || discoveryTimeoutMs > MAX_DISCOVERY_TIMEOUT_MS) {
    throw new SessionControllerError('invalid_configuration');
  }
  const sessions = createSessionController(options.session);
  const { appFetch } = options;
  const clock = options.session.clock ?? systemClock;
  const parts = options.parts ?? {};
  const registrationScopes = options.session.registration.scopes;
  const vaultAvailable = options.session.vault !== undefined;
  const vaultCanRead = typeof options.session.vault?.read === 'function';
  const withFiles = options.filesPort !== undefined && options.filesPort !== null;

  let closed = false;
  let generation = 0;
  let busy = false;
  let phase: ApplicationPhase = 'anonymous';
  let error: string | null = null;
  let discoveryAbort: AbortController | null = null;
  let built: BuiltRuntime | null = null;
  let accountDossiers: AccountDossiersPart | null = null;
  let accountFiles: AccountFilesPart | null = null;
  let stopRenewal: (() => void) | null = null;
  // The generation whose login the user cancelled before the sign-in began
  // (while the vault was being cleared first): that login must not start.
  let cancelledRun: number | null = null;
  const listeners = new Set<() => void>();
  let snapshot = makeSnapshot();

  function makeSnapshot(): ApplicationSnapshot {
    let status: SessionStatus;
    try {
      status = sessions.status();
    } catch {
      status = { phase: 'anonymous', session: null, vault: 'not-selected', storagePending: false };
    }
    return Object.freeze({
      phase,
      session: status.session,
      vault: status.vault,
      storagePending: status.storagePending,
      runtime: built?.runtime ?? null,
      accountDossiers,
      ...(withFiles ? { accountFiles } : {}),
      error,
    });
  }

  function publish(next: ApplicationPhase, nextError: string | null): void {
    phase = next;
    error = nextError;
    snapshot = makeSnapshot();
    for (const listener of Array.from(listeners)) {
      try {
        listener();
      } catch {
        // A subscriber's failure is its own.
      }
    }
  }

  const quietly = (action: () => void) => {
    try {
      action();
    } catch {
      // Tearing down goes on whatever one part does.
    }
  };

  function tearDown(): void {
    discoveryAbort?.abort();
    discoveryAbort = null;
    const ending = { built, accountFiles, accountDossiers };
    built = null;
    accountFiles = null;
    accountDossiers = null;
    if (ending.built !== null) quietly(() => ending.built?.close());
    if (ending.accountFiles !== null) quietly(() => ending.accountFiles?.dispose());
    if (ending.accountDossiers !== null) quietly(() => ending.accountDossiers?.dispose());
    stopRenewal?.();
    stopRenewal = null;
  }

  /** A new generation for an operation: busy, and nothing of the last one left. */
  function begin(): number {
    generation += 1;
    busy = true;
    tearDown();
    return generation;
  }

  function ensureCurrent(run: number): void {
    if (run !== generation || closed) throw new Superseded();
  }

  function hasSession(): boolean {
    try {
      return sessions.status().session !== null;
    } catch {
      return false;
    }
  }

  /** Runs an operation's body; a failure of the current generation is shown and rethrown. */
  async function operate<T>(run: number, body: () => Promise<T>): Promise<T> {
    try {
      return await body();
    } catch (failure) {
      if (failure instanceof Superseded || run !== generation || closed) {
        throw failure instanceof Superseded ? new SessionControllerError('session_unavailable') : failure;
      }
      tearDown();
      publish(hasSession() ? 'unavailable' : 'anonymous', errorCode(failure));
      scheduleRenewal();
      throw failure;
    } finally {
      if (run === generation) busy = false;
    }
  }

  function refuse(): Error | null {
    if (closed) return new SessionControllerError('controller_closed');
    if (busy) return new SessionControllerError('login_in_progress');
    return null;
  }

  async function discoverAndBuild(run: number): Promise<void> {
    const abort = new AbortController();
    discoveryAbort = abort;
    publish('discovering', null);
    const made = await buildDialogueRuntime({
      sessions,
      appFetch,
      clock,
      signal: abort.signal,
      isClosed: () => closed,
      parts,
      openCitation: options.openCitation,
      saveBackend: options.saveBackend,
      discoveryTimeoutMs,
    });
    let dossiers: AccountDossiersPart | null = null;
    let files: AccountFilesPart | null = null;
    const disposeMade = () => {
      quietly(() => made.close());
      if (files !== null) quietly(() => files?.dispose());
      if (dossiers !== null) quietly(() => dossiers?.dispose());
    };
    try {
      ensureCurrent(run);
      if (abort.signal.aborted) throw new Superseded();
      const { sessionId, expiresAt, services } = made;
      if (
        services.dossiersAvailable &&
        DOSSIERS_SCOPES.every((scope) => registrationScopes.includes(scope)) &&
        parts.createAccountDossiers !== undefined
      ) {
        dossiers = parts.createAccountDossiers(
          Object.freeze({ appFetch, sessionId, subjectId: services.subjectId, getSessionSnapshot: made.getSessionSnapshot }),
        );
      }
      if (
        dossiers !== null &&
        withFiles &&
        registrationScopes.includes(FILES_SCOPE) &&
        sessions.getGrantedScopes().includes(FILES_SCOPE) &&
        parts.createAccountFiles !== undefined
      ) {
        files = parts.createAccountFiles(
          Object.freeze({
            filesPort: options.filesPort,
            sessionId,
            expiresAt,
            clock,
            getSnapshot: () => {
              const current = sessions.getSessionSnapshot();
              if (current.sessionId !== sessionId) throw new DialogueRuntimeError('session_unavailable');
              return current;
            },
          }),
        );
      }
      ensureCurrent(run);
      if (abort.signal.aborted) throw new Superseded();
    } catch (failure) {
      disposeMade();
      throw failure;
    }
    discoveryAbort = null;
    built = made;
    accountDossiers = dossiers;
    accountFiles = files;
    publish(made.runtime !== null || dossiers !== null ? 'connected' : 'unavailable', null);
    scheduleRenewal();
  }

  // Renewal --------------------------------------------------------------------------

  function scheduleRenewal(): void {
    stopRenewal?.();
    stopRenewal = null;
    if (closed) return;
    let view: SessionView | null;
    let wall: number;
    try {
      view = sessions.status().session;
      wall = clock.wallNow();
    } catch {
      return;
    }
    if (view === null || !Number.isFinite(wall)) return;
    const stored = vaultCanRead && view.persistence === 'stored';
    const timer = { stop: () => {} };
    stopRenewal = () => timer.stop();
    timer.stop = clock.schedule(renewalDelay(view.expiresAt - wall, stored), () => {
      if (stopRenewal !== null) stopRenewal = null;
      onRenewalDue(stored);
    });
  }

  /**
   * `stored`: the session the timer was set for was kept in the vault. It is
   * renewed even when it has lapsed meanwhile (the machine slept past its
   * end): the vault's record can still bring it back.
   */
  function onRenewalDue(stored: boolean): void {
    if (closed) return;
    if (stored && !busy) {
      void renew().catch(() => {});
      return;
    }
    if (hasSession()) {
      scheduleRenewal();
      return;
    }
    generation += 1;
    tearDown();
    publish('anonymous', 'session_expired');
  }

  function renew(): Promise<void> {
    const run = begin();
    publish('discovering', null);
    return operate(run, async () => {
      // A session that ended before anything was sent leaves the vault's
      // record, which may still be usable.
      let lapsed = !hasSession();
      if (!lapsed) {
        try {
          await sessions.renew();
        } catch (failure) {
          if (!(failure instanceof SessionControllerError) || failure.code !== 'session_expired') throw failure;
          lapsed = true;
        }
      }
      if (lapsed) {
        ensureCurrent(run);
        if (!(await sessions.restore())) throw new SessionControllerError('session_unavailable');
      }
      ensureCurrent(run);
      await discoverAndBuild(run);
    });
  }

  // Operations -----------------------------------------------------------------------

  function restore(): Promise<boolean> {
    const refused = refuse();
    if (refused !== null) return Promise.reject(refused);
    const run = begin();
    publish('discovering', null);
    return operate(run, async () => {
      const found = await sessions.restore();
      ensureCurrent(run);
      if (!found) {
        publish('anonymous', null);
        return false;
      }
      await discoverAndBuild(run);
      return true;
    });
  }

  function login(persistence: 'memory' | 'vault' = 'memory'): Promise<void> {
    const refused = refuse() ?? (hasSession() ? new SessionControllerError('login_in_progress') : null);
    if (refused !== null) return Promise.reject(refused);
    const run = begin();
    publish('connecting', null);
    return operate(run, async () => {
      if (persistence === 'vault' && vaultCanRead && VAULT_TO_CLEAR.includes(sessions.status().vault)) {
        const outcome = await sessions.logout({ revoke: true });
        ensureCurrent(run);
        if (outcome.vault !== 'cleared' && outcome.vault !== 'not-selected') throw new SessionControllerError('storage_busy');
      }
      if (cancelledRun === run) throw new SessionControllerError('login_cancelled');
      await sessions.login({ persistence });
      ensureCurrent(run);
      await discoverAndBuild(run);
    });
  }

  function retryDiscovery(): Promise<void> {
    const refused = refuse();
    if (refused !== null) return Promise.reject(refused);
    if (!hasSession()) {
      generation += 1;
      tearDown();
      publish('anonymous', 'session_unavailable');
      return Promise.resolve();
    }
    if (built?.runtime != null || accountDossiers !== null) return Promise.resolve();
    const run = begin();
    return operate(run, () => discoverAndBuild(run));
  }

  async function logout(): Promise<LogoutOutcome | null> {
    if (closed || phase === 'closing') return null;
    const run = begin();
    publish('closing', null);
    try {
      const outcome = await sessions.logout({ revoke: vaultCanRead });
      if (run === generation && !closed) {
        publish('anonymous', outcome.vault === 'failed' || outcome.vault === 'unknown' ? 'storage_busy' : null);
      }
      return outcome;
    } catch (failure) {
      if (run === generation && !closed) publish(hasSession() ? 'unavailable' : 'anonymous', errorCode(failure));
      throw failure;
    } finally {
      if (run === generation) busy = false;
    }
  }

  return Object.freeze({
    vaultAvailable,
    subscribe(listener: () => void): () => void {
      if (typeof listener !== 'function' || closed) return () => {};
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    restore,
    login,
    retryDiscovery,
    cancelLogin(): void {
      if (phase !== 'connecting') return;
      cancelledRun = generation;
      sessions.cancelLogin();
    },
    logout,
    dispose(): void {
      if (closed) return;
      generation += 1;
      tearDown();
      closed = true;
      sessions.dispose();
      publish('closed', null);
      listeners.clear();
    },
  });
}
