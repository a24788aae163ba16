// The application controller's settings, checked once, and the one state
// object its parts share: the phase and error shown, the parts built for the
// current session, and the generation. Every operation and timer takes a new
// generation; a result that arrives for an older one is disposed, never
// shown. Everything built is bound to one sessionId and torn down before the
// next operation.
import { systemClock, type Clock } from '../lib/clock';
import type { NativeFetch } from '../native/native-http-client';
import { createSessionController, type SessionController, type SessionStatus } from '../session/session-controller';
import { SessionControllerError } from '../session/session-controller-error';
import { DialogueRuntimeError } from './application-errors';
import type {
  AccountDossiersPart,
  AccountFilesPart,
  ApplicationControllerOptions,
  ApplicationParts,
  ApplicationPhase,
  ApplicationSnapshot,
} from './application-types';
import type { BuiltRuntime } from './dialogue-runtime';
import { DEFAULT_DISCOVERY_TIMEOUT_MS, MAX_DISCOVERY_TIMEOUT_MS } from './discovery';

/** What the controller was made with, defaults filled in. */
export interface ApplicationSettings {
  readonly sessions: SessionController;
  readonly appFetch: NativeFetch;
  readonly clock: Clock;
  readonly parts: ApplicationParts;
  readonly openCitation: ApplicationControllerOptions['openCitation'];
  readonly saveBackend: unknown;
  readonly filesPort: unknown;
  readonly discoveryTimeoutMs: number;
  readonly registrationScopes: readonly string[];
  readonly vaultAvailable: boolean;
  readonly vaultCanRead: boolean;
  /** A files port was given: the snapshot carries `accountFiles`. */
  readonly withFiles: boolean;
}

export interface ApplicationState {
  closed: boolean;
  generation: number;
  /** An operation of the current generation runs. */
  busy: boolean;
  phase: ApplicationPhase;
  error: string | null;
  discoveryAbort: AbortController | null;
  built: BuiltRuntime | null;
  accountDossiers: AccountDossiersPart | null;
  accountFiles: AccountFilesPart | null;
  stopRenewal: (() => void) | null;
  /**
   * The generation whose login the user cancelled before the sign-in began
   * (while the vault was being cleared first): that login must not start.
   */
  cancelledRun: number | null;
  readonly listeners: Set<() => void>;
  snapshot: ApplicationSnapshot;
}

export interface ApplicationContext extends ApplicationSettings {
  readonly state: ApplicationState;
  /** Sets the timer of the session's next renewal (application-renewal.ts). */
  readonly scheduleRenewal: () => void;
}

/** A result of an older generation: dropped without a word. */
export class Superseded extends Error {}

export function errorCode(error: unknown): string {
  if (error instanceof SessionControllerError || error instanceof DialogueRuntimeError) return error.code;
  return 'service_unavailable';
}

/**
 * The settings of `options` (refused as invalid_configuration when unusable)
 * and a fresh state. `scheduleRenewal` sets the renewal timer of the context.
 */
export function createApplicationContext(
  options: ApplicationControllerOptions,
  scheduleRenewal: (ctx: ApplicationContext) => void,
): ApplicationContext {
  if (typeof options !== 'object' || options === null || typeof options.appFetch !== 'function') {
    throw new SessionControllerError('invalid_configuration');
  }
  const discoveryTimeoutMs = options.discoveryTimeoutMs ?? DEFAULT_DISCOVERY_TIMEOUT_MS;
  if (!Number.isSafeInteger(discoveryTimeoutMs) || discoveryTimeoutMs < 1 || discoveryTimeoutMs > MAX_DISCOVERY_TIMEOUT_MS) {
    throw new SessionControllerError('invalid_configuration');
  }
  const sessions = createSessionController(options.session);
  const settings: ApplicationSettings = {
    sessions,
    appFetch: options.appFetch,
    clock: options.session.clock ?? systemClock,
    parts: options.parts ?? {},
    openCitation: options.openCitation,
    saveBackend: options.saveBackend,
    filesPort: options.filesPort,
    discoveryTimeoutMs,
    registrationScopes: options.session.registration.scopes,
    vaultAvailable: options.session.vault !== undefined,
    vaultCanRead: typeof options.session.vault?.read === 'function',
    withFiles: options.filesPort !== undefined && options.filesPort !== null,
  };
  const first: Omit<ApplicationState, 'snapshot'> = {
    closed: false,
    generation: 0,
    busy: false,
    phase: 'anonymous',
    error: null,
    discoveryAbort: null,
    built: null,
    accountDossiers: null,
    accountFiles: null,
    stopRenewal: null,
    cancelledRun: null,
    listeners: new Set<() => void>(),
  };
  const ctx: ApplicationContext = {
    ...settings,
    state: { ...first, snapshot: makeSnapshot(settings, first) },
    scheduleRenewal: () => scheduleRenewal(ctx),
  };
  return ctx;
}

function makeSnapshot(settings: ApplicationSettings, state: Omit<ApplicationState, 'snapshot'>): ApplicationSnapshot {
  let status: SessionStatus;
  try {
    status = settings.sessions.status();
  } catch {
    status = { phase: 'anonymous', session: null, vault: 'not-selected', storagePending: false };
  }
  return Object.freeze({
    phase: state.phase,
    session: status.session,
    vault: status.vault,
    storagePending: status.storagePending,
    runtime: state.built?.runtime ?? null,
    accountDossiers: state.accountDossiers,
    ...(settings.withFiles ? { accountFiles: state.accountFiles } : {}),
    error: state.error,
  });
}

/** Shows `next` with `nextError` and tells the subscribers. */
export function publish(ctx: ApplicationContext, next: ApplicationPhase, nextError: string | null): void {
  const { state } = ctx;
  state.phase = next;
  state.error = nextError;
  state.snapshot = makeSnapshot(ctx, state);
  for (const listener of Array.from(state.listeners)) {
    try {
      listener();
    } catch {
      // A subscriber's failure is its own.
    }
  }
}

export function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // Tearing down goes on whatever one part does.
  }
}

/** Stops the discovery and the renewal timer and disposes everything built for the session. */
export function tearDown(ctx: ApplicationContext): void {
  const { state } = ctx;
  state.discoveryAbort?.abort();
  state.discoveryAbort = null;
  const ending = { built: state.built, accountFiles: state.accountFiles, accountDossiers: state.accountDossiers };
  state.built = null;
  state.accountFiles = null;
  state.accountDossiers = null;
  if (ending.built !== null) quietly(() => ending.built?.close());
  if (ending.accountFiles !== null) quietly(() => ending.accountFiles?.dispose());
  if (ending.accountDossiers !== null) quietly(() => ending.accountDossiers?.dispose());
  state.stopRenewal?.();
  state.stopRenewal = null;
}

/** Ends the current generation without an operation: nothing of it is left, and `phase` is shown with `code`. */
export function endGeneration(ctx: ApplicationContext, phase: ApplicationPhase, code: string | null): void {
  ctx.state.generation += 1;
  tearDown(ctx);
  publish(ctx, phase, code);
}

/** A new generation for an operation: busy, and nothing of the last one left. */
export function begin(ctx: ApplicationContext): number {
  const { state } = ctx;
  state.generation += 1;
  state.busy = true;
  tearDown(ctx);
  return state.generation;
}

export function ensureCurrent(ctx: ApplicationContext, run: number): void {
  if (run !== ctx.state.generation || ctx.state.closed) throw new Superseded();
}

export function hasSession(ctx: ApplicationContext): boolean {
  try {
    return ctx.sessions.status().session !== null;
  } catch {
    return false;
  }
}

/** Why an operation may not start now, or null. */
export function refuse(ctx: ApplicationContext): Error | null {
  if (ctx.state.closed) return new SessionControllerError('controller_closed');
  if (ctx.state.busy) return new SessionControllerError('login_in_progress');
  return null;
}

/** Runs an operation's body; a failure of the current generation is shown and rethrown. */
export async function operate<T>(ctx: ApplicationContext, run: number, body: () => Promise<T>): Promise<T> {
  const { state } = ctx;
  try {
    return await body();
  } catch (failure) {
    if (failure instanceof Superseded || run !== state.generation || state.closed) {
      throw failure instanceof Superseded ? new SessionControllerError('session_unavailable') : failure;
    }
    tearDown(ctx);
    publish(ctx, hasSession(ctx) ? 'unavailable' : 'anonymous', errorCode(failure));
    ctx.scheduleRenewal();
    throw failure;
  } finally {
    if (run === state.generation) state.busy = false;
  }
}
