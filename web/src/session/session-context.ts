// The session controller's settings, checked once, and the one state object
// its parts share: the session, the login attempt, the epoch that keeps stale
// work from acting, the clock readings, the vault queue and what the vault
// may hold. Every part reads and changes the state through this object only.
import { isClientIdForm } from '../service/service-tokens';
import { systemClock, type Clock } from '../lib/clock';
import { newUuidV4, type IdSource } from '../lib/uuid';
import type { NativeFetch } from '../native/native-http-client';
import { isCallbackAddress } from '../signin/pkce-attempt';
import type { SignInRegistration } from '../service/sign-in-registration';
import { isScopeSet } from '../signin/scopes';
import { createTokenExchanger, type TokenExchanger } from '../signin/token-client';
import { sessionError } from './session-controller-error';
import type { LoginAttempt, Session, SessionControllerOptions, SessionVault, VaultStatus } from './session-types';

export const DEFAULT_LOGIN_TIMEOUT_MS = 600_000;
export const DEFAULT_OPERATION_TIMEOUT_MS = 30_000;
const MAX_OPERATION_TIMEOUT_MS = 120_000;

/** What the controller was made with, defaults filled in. */
export interface SessionSettings {
  readonly registration: SignInRegistration;
  readonly tokenFetch: NativeFetch;
  readonly browser: SessionControllerOptions['browser'];
  readonly callbacks: SessionControllerOptions['callbacks'];
  readonly vault: SessionVault | undefined;
  /** The vault's `read`, bound; null when the vault cannot read. */
  readonly readVault: (() => Promise<string | null>) | null;
  readonly revokeFunction: ((token: string) => Promise<unknown>) | undefined;
  readonly clock: Clock;
  readonly loginTimeoutMs: number;
  readonly operationTimeoutMs: number;
  readonly newSessionId: IdSource;
  readonly randomBytes: ((length: number) => Uint8Array) | undefined;
}

export interface SessionState {
  closed: boolean;
  /** Moves whenever the session or a login attempt is dropped. */
  epoch: number;
  attempt: LoginAttempt | null;
  session: Session | null;
  /** The last clock readings; a reading below them is refused. */
  lastWall: number;
  lastMono: number;
  /** The end of the vault queue and how many operations it holds. */
  queueTail: Promise<unknown>;
  pending: number;
  /**
   * Whether the vault may hold a record of ours: set before anything is
   * written or read, cleared only by a confirmed clear or an empty read.
   */
  mayHoldRecord: boolean;
  pendingClear: Promise<'cleared' | 'failed'> | null;
  rotating: boolean;
  vaultStatus: VaultStatus;
  /** The revocations under way, aborted on dispose. */
  readonly revocations: Set<AbortController>;
}

export interface SessionContext extends SessionSettings {
  readonly state: SessionState;
}

function isFunction(value: unknown): value is (...args: never[]) => unknown {
  return typeof value === 'function';
}

function checkOptions(options: SessionControllerOptions): void {
  const bad = (): never => {
    throw sessionError('invalid_configuration');
  };
  if (typeof options !== 'object' || options === null) bad();
  const { registration, vault, clock } = options;
  if (typeof registration !== 'object' || registration === null) bad();
  if (!isClientIdForm(registration.clientId) || !isCallbackAddress(registration.redirectUri) || !isScopeSet(registration.scopes)) bad();
  if (!isFunction(options.fetch) || !isFunction(options.browser?.open) || !isFunction(options.callbacks?.subscribe)) bad();
  if (vault !== undefined && (typeof vault !== 'object' || vault === null || !isFunction(vault.write) || !isFunction(vault.clear))) bad();
  if (vault?.read !== undefined && !isFunction(vault.read)) bad();
  if (options.revoke !== undefined && !isFunction(options.revoke)) bad();
  if (clock !== undefined && (!isFunction(clock?.wallNow) || !isFunction(clock.monotonicNow) || !isFunction(clock.schedule))) bad();
  const login = options.loginTimeoutMs ?? DEFAULT_LOGIN_TIMEOUT_MS;
  const operation = options.operationTimeoutMs ?? DEFAULT_OPERATION_TIMEOUT_MS;
  if (!Number.isSafeInteger(login) || login < 1 || login > DEFAULT_LOGIN_TIMEOUT_MS) bad();
  if (!Number.isSafeInteger(operation) || operation < 1 || operation > MAX_OPERATION_TIMEOUT_MS) bad();
}

/** The settings of `options` (refused as invalid_configuration when unusable) and a fresh state. */
export function createSessionContext(options: SessionControllerOptions): SessionContext {
  checkOptions(options);
  const vault = options.vault;
  return {
    registration: options.registration,
    tokenFetch: options.fetch,
    browser: options.browser,
    callbacks: options.callbacks,
    vault,
    readVault: vault?.read !== undefined ? vault.read.bind(vault) : null,
    revokeFunction: options.revoke,
    clock: options.clock ?? systemClock,
    loginTimeoutMs: options.loginTimeoutMs ?? DEFAULT_LOGIN_TIMEOUT_MS,
    operationTimeoutMs: options.operationTimeoutMs ?? DEFAULT_OPERATION_TIMEOUT_MS,
    newSessionId: options.newSessionId ?? newUuidV4,
    randomBytes: options.randomBytes,
    state: {
      closed: false,
      epoch: 0,
      attempt: null,
      session: null,
      lastWall: 0,
      lastMono: 0,
      queueTail: Promise.resolve(),
      pending: 0,
      mayHoldRecord: false,
      pendingClear: null,
      rotating: false,
      vaultStatus: 'not-selected',
      revocations: new Set<AbortController>(),
    },
  };
}

/** A token client for one exchange, refresh or revocation. */
export function tokenExchanger(ctx: SessionContext): TokenExchanger {
  return createTokenExchanger({
    tokenFetch: ctx.tokenFetch,
    scopes: ctx.registration.scopes,
    timeoutMs: ctx.operationTimeoutMs,
    clock: ctx.clock,
  });
}
