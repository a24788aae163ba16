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
// The controller below owns the generation, the busy flag, the phase and
// error shown, the snapshot and its subscribers, and the renewal timer; the
// parts built for the current session are owned by SessionParts
// (session-parts.ts), which the controller asks to build and to tear down.
// What it is made with is checked in application-settings.ts; what it is
// made with and shows is described in application-types.ts.
import { SessionControllerError } from '../session/session-controller-error';
import type { LogoutOutcome, SessionStatus, SessionView, VaultStatus } from '../session/session-controller';
import { DialogueRuntimeError } from './application-errors';
import { createApplicationSettings, type ApplicationSettings } from './application-settings';
import type { ApplicationController, ApplicationControllerOptions, ApplicationPhase, ApplicationSnapshot } from './application-types';
import { renewalDelay } from './renewal';
import { SessionParts } from './session-parts';

export type * from './application-types';

/** Vault states that may leave a record behind: a vault login clears them first. */
const VAULT_TO_CLEAR: readonly VaultStatus[] = ['stored', 'uncertain', 'failed', 'refused'];

/** A result of an older generation: dropped without a word. */
class Superseded extends Error {}

function errorCode(error: unknown): string {
  if (error instanceof SessionControllerError || error instanceof DialogueRuntimeError) return error.code;
  return 'service_unavailable';
}

class Application {
  readonly #settings: ApplicationSettings;
  readonly #parts: SessionParts;
  readonly #listeners = new Set<() => void>();
  #closed = false;
  #generation = 0;
  /** An operation of the current generation runs. */
  #busy = false;
  #phase: ApplicationPhase = 'anonymous';
  #error: string | null = null;
  #snapshot: ApplicationSnapshot;
  #stopRenewal: (() => void) | null = null;
  /**
   * The generation whose login the user cancelled before the sign-in began
   * (while the vault was being cleared first): that login must not start.
   */
  #cancelledRun: number | null = null;

  constructor(options: ApplicationControllerOptions) {
    this.#settings = createApplicationSettings(options);
    this.#parts = new SessionParts(this.#settings);
    this.#snapshot = this.#makeSnapshot();
  }

  get vaultAvailable(): boolean {
    return this.#settings.vaultAvailable;
  }

  get snapshot(): ApplicationSnapshot {
    return this.#snapshot;
  }

  subscribe(listener: () => void): () => void {
    if (typeof listener !== 'function' || this.#closed) return () => {};
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  restore(): Promise<boolean> {
    const refused = this.#refuse();
    if (refused !== null) return Promise.reject(refused);
    const run = this.#begin();
    this.#publish('discovering', null);
    return this.#operate(run, async () => {
      const found = await this.#settings.sessions.restore();
      this.#ensureCurrent(run);
      if (!found) {
        this.#publish('anonymous', null);
        return false;
      }
      await this.#discoverAndBuild(run);
      return true;
    });
  }

  login(persistence: 'memory' | 'vault'): Promise<void> {
    const { sessions, vaultCanRead } = this.#settings;
    const refused = this.#refuse() ?? (this.#hasSession() ? new SessionControllerError('login_in_progress') : null);
    if (refused !== null) return Promise.reject(refused);
    const run = this.#begin();
    this.#publish('connecting', null);
    return this.#operate(run, async () => {
      if (persistence === 'vault' && vaultCanRead && VAULT_TO_CLEAR.includes(sessions.status().vault)) {
        const outcome = await sessions.logout({ revoke: true });
        this.#ensureCurrent(run);
        if (outcome.vault !== 'cleared' && outcome.vault !== 'not-selected') throw new SessionControllerError('storage_busy');
      }
      if (this.#cancelledRun === run) throw new SessionControllerError('login_cancelled');
      await sessions.login({ persistence });
      this.#ensureCurrent(run);
      await this.#discoverAndBuild(run);
    });
  }

  retryDiscovery(): Promise<void> {
    const refused = this.#refuse();
    if (refused !== null) return Promise.reject(refused);
    if (!this.#hasSession()) {
      this.#endGeneration('anonymous', 'session_unavailable');
      return Promise.resolve();
    }
    if (this.#parts.offersAny) return Promise.resolve();
    const run = this.#begin();
    return this.#operate(run, () => this.#discoverAndBuild(run));
  }

  cancelLogin(): void {
    if (this.#phase !== 'connecting') return;
    this.#cancelledRun = this.#generation;
    this.#settings.sessions.cancelLogin();
  }

  async logout(): Promise<LogoutOutcome | null> {
    if (this.#closed || this.#phase === 'closing') return null;
    const run = this.#begin();
    this.#publish('closing', null);
    try {
      const outcome = await this.#settings.sessions.logout({ revoke: this.#settings.vaultCanRead });
      if (this.#isCurrent(run)) {
        this.#publish('anonymous', outcome.vault === 'failed' || outcome.vault === 'unknown' ? 'storage_busy' : null);
      }
      return outcome;
    } catch (failure) {
      if (this.#isCurrent(run)) this.#publish(this.#hasSession() ? 'unavailable' : 'anonymous', errorCode(failure));
      throw failure;
    } finally {
      if (run === this.#generation) this.#busy = false;
    }
  }

  dispose(): void {
    if (this.#closed) return;
    this.#dropGeneration();
    this.#closed = true;
    this.#settings.sessions.dispose();
    this.#publish('closed', null);
    this.#listeners.clear();
  }

  /**
   * Discovers what the service offers and builds the session's parts; shows
   * "connected" when they offer dialogue or dossiers, "unavailable" otherwise,
   * and sets the renewal timer.
   */
  async #discoverAndBuild(run: number): Promise<void> {
    const kept = await this.#parts.build({
      isClosed: () => this.#closed,
      isCurrent: () => this.#isCurrent(run),
      started: () => this.#publish('discovering', null),
    });
    if (!kept) throw new Superseded();
    this.#publish(this.#parts.offersAny ? 'connected' : 'unavailable', null);
    this.#scheduleRenewal();
  }

  // The session's renewal: a timer set after every operation for when the
  // session is due (renewal.ts), and the renewal itself, which rotates the
  // session (or restores it from the vault once it lapsed) and builds its
  // parts again. A session kept only in memory is not renewed: when it ends,
  // the application returns to anonymous.

  #scheduleRenewal(): void {
    const { sessions, clock, vaultCanRead } = this.#settings;
    this.#stopRenewal?.();
    this.#stopRenewal = null;
    if (this.#closed) return;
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
    this.#stopRenewal = () => timer.stop();
    timer.stop = clock.schedule(renewalDelay(view.expiresAt - wall, stored), () => {
      this.#stopRenewal = null;
      this.#renewalDue(stored);
    });
  }

  /**
   * `stored`: the session the timer was set for was kept in the vault. It is
   * renewed even when it has lapsed meanwhile (the machine slept past its
   * end): the vault's record can still bring it back.
   */
  #renewalDue(stored: boolean): void {
    if (this.#closed) return;
    if (stored && !this.#busy) {
      void this.#renew().catch(() => {});
      return;
    }
    if (this.#hasSession()) {
      this.#scheduleRenewal();
      return;
    }
    this.#endGeneration('anonymous', 'session_expired');
  }

  #renew(): Promise<void> {
    const { sessions } = this.#settings;
    const run = this.#begin();
    this.#publish('discovering', null);
    return this.#operate(run, async () => {
      // A session that ended before anything was sent leaves the vault's
      // record, which may still be usable.
      let lapsed = !this.#hasSession();
      if (!lapsed) {
        try {
          await sessions.renew();
        } catch (failure) {
          if (!(failure instanceof SessionControllerError) || failure.code !== 'session_expired') throw failure;
          lapsed = true;
        }
      }
      if (lapsed) {
        this.#ensureCurrent(run);
        if (!(await sessions.restore())) throw new SessionControllerError('session_unavailable');
      }
      this.#ensureCurrent(run);
      await this.#discoverAndBuild(run);
    });
  }

  // Generations: every operation and timer takes a new one, and nothing of
  // the last one is left.

  /** Stops the discovery and the renewal timer and disposes everything built for the session. */
  #tearDown(): void {
    this.#parts.tearDown();
    this.#stopRenewal?.();
    this.#stopRenewal = null;
  }

  /** Makes the current generation stale and leaves nothing of it. */
  #dropGeneration(): void {
    this.#generation += 1;
    this.#tearDown();
  }

  /** Ends the current generation without an operation: `phase` is shown with `code`. */
  #endGeneration(phase: ApplicationPhase, code: string | null): void {
    this.#dropGeneration();
    this.#publish(phase, code);
  }

  /** A new generation for an operation: busy, and nothing of the last one left. */
  #begin(): number {
    this.#busy = true;
    this.#dropGeneration();
    return this.#generation;
  }

  #isCurrent(run: number): boolean {
    return run === this.#generation && !this.#closed;
  }

  #ensureCurrent(run: number): void {
    if (!this.#isCurrent(run)) throw new Superseded();
  }

  /** Why an operation may not start now, or null. */
  #refuse(): Error | null {
    if (this.#closed) return new SessionControllerError('controller_closed');
    if (this.#busy) return new SessionControllerError('login_in_progress');
    return null;
  }

  /** Runs an operation's body; a failure of the current generation is shown and rethrown. */
  async #operate<T>(run: number, body: () => Promise<T>): Promise<T> {
    try {
      return await body();
    } catch (failure) {
      if (failure instanceof Superseded || !this.#isCurrent(run)) {
        throw failure instanceof Superseded ? new SessionControllerError('session_unavailable') : failure;
      }
      this.#tearDown();
      this.#publish(this.#hasSession() ? 'unavailable' : 'anonymous', errorCode(failure));
      this.#scheduleRenewal();
      throw failure;
    } finally {
      if (run === this.#generation) this.#busy = false;
    }
  }

  #hasSession(): boolean {
    try {
      return this.#settings.sessions.status().session !== null;
    } catch {
      return false;
    }
  }

  // The snapshot the screens render.

  /** Shows `next` with `nextError` and tells the subscribers. */
  #publish(next: ApplicationPhase, nextError: string | null): void {
    this.#phase = next;
    this.#error = nextError;
    this.#snapshot = this.#makeSnapshot();
    for (const listener of Array.from(this.#listeners)) {
      try {
        listener();
      } catch {
        // A subscriber's failure is its own.
      }
    }
  }

  #makeSnapshot(): ApplicationSnapshot {
    let status: SessionStatus;
    try {
      status = this.#settings.sessions.status();
    } catch {
      status = { phase: 'anonymous', session: null, vault: 'not-selected', storagePending: false };
    }
    return Object.freeze({
      phase: this.#phase,
      session: status.session,
      vault: status.vault,
      storagePending: status.storagePending,
      runtime: this.#parts.runtime,
      accountDossiers: this.#parts.accountDossiers,
      ...(this.#settings.withFiles ? { accountFiles: this.#parts.accountFiles } : {}),
      error: this.#error,
    });
  }
}

export function createApplicationController(options: ApplicationControllerOptions): ApplicationController {
  const app = new Application(options);
  return Object.freeze({
    vaultAvailable: app.vaultAvailable,
    subscribe: (listener: () => void) => app.subscribe(listener),
    getSnapshot: () => app.snapshot,
    restore: () => app.restore(),
    login: (persistence: 'memory' | 'vault' = 'memory') => app.login(persistence),
    retryDiscovery: () => app.retryDiscovery(),
    cancelLogin: () => app.cancelLogin(),
    logout: () => app.logout(),
    dispose: () => app.dispose(),
  });
}
