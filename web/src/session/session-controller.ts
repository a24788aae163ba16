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
// Two counters keep stale work from acting: the epoch moves whenever the
// session or a login attempt is dropped, and every step that resumes after an
// await checks it. Vault operations run one after another on one queue; every
// write is read back before it counts. A refresh-token rotation first marks the
// stored record "pending", so that a rotation cut short is never mistaken for
// a usable record: the next restore refuses it until a logout clears the vault.
import { appEndpointProfile } from '../app/endpoint-profile';
import { isClientIdForm } from '../app/service-tokens';
import { readMonotonic, readWall, systemClock, type Clock } from '../lib/clock';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { NativeFetch } from '../native/native-http-client';
import { AppAuthError } from '../signin/app-auth-error';
import type { BrowserHandle, SignInListener } from '../signin/mac-sign-in-port';
import { createPkceAttempt, isCallbackAddress, type ExchangeForm, type PkceAttempt } from '../signin/pkce-attempt';
import type { SignInRegistration } from '../signin/registration';
import { isScopeSet } from '../signin/scopes';
import { createTokenExchanger, type TokenExchanger, type TokenResult } from '../signin/token-client';
import { TokenExchangeError } from '../signin/token-exchange-error';
import { SessionControllerError, type SessionErrorCode } from './session-controller-error';
import { parseVaultRecord, serializeVaultRecord, type SessionVaultRecord } from './session-vault-record';

export type Persistence = 'memory' | 'pending' | 'stored' | 'uncertain' | 'refused';
export type VaultStatus = 'not-selected' | 'uncertain' | 'stored' | 'cleared' | 'failed' | 'refused';
export type SessionPhase = 'closed' | 'connecting' | 'authenticated' | 'anonymous';

/** What others see of the session. */
export interface SessionView {
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly persistence: Persistence;
}

export interface SessionStatus {
  readonly phase: SessionPhase;
  readonly session: SessionView | null;
  readonly vault: VaultStatus;
  readonly storagePending: boolean;
}

export interface SessionSnapshot {
  readonly sessionId: string;
  readonly accessToken: { readonly value: string; readonly audience: string };
}

export interface LogoutOutcome {
  readonly local: 'cleared';
  readonly vault: 'cleared' | 'failed' | 'unknown' | 'not-selected';
  readonly remote: 'confirmed' | 'unknown' | 'not-requested';
}

/** The vault as the controller uses it; without `read` nothing can be restored or verified. */
export interface SessionVault {
  write(entry: { value: string }): Promise<unknown>;
  clear(): Promise<unknown>;
  read?: () => Promise<string | null>;
}

export interface SessionControllerOptions {
  registration: SignInRegistration;
  /** The token fetch of the page's HTTP client. */
  fetch: NativeFetch;
  browser: { open(authorizeUrl: string, signal?: AbortSignal): Promise<BrowserHandle> };
  callbacks: { subscribe(listener: SignInListener): () => void };
  vault?: SessionVault | undefined;
  /** Revokes an access token when there is neither a refresh token nor a vault that can read. */
  revoke?: ((token: string) => Promise<unknown>) | undefined;
  clock?: Clock | undefined;
  /** How long a login may take, 1 to 600,000 ms (default 600,000). */
  loginTimeoutMs?: number | undefined;
  /** Each vault or token operation's limit, 1 to 120,000 ms (default 30,000). */
  operationTimeoutMs?: number | undefined;
  newSessionId?: IdSource | undefined;
  /** The PKCE attempt's random source (the system's by default). */
  randomBytes?: ((length: number) => Uint8Array) | undefined;
}

export interface SessionController {
  status(): SessionStatus;
  getSessionSnapshot(): SessionSnapshot;
  getGrantedScopes(): readonly string[];
  login(options?: { persistence?: 'memory' | 'vault' }): Promise<SessionView>;
  restore(): Promise<boolean>;
  renew(): Promise<SessionView>;
  cancelLogin(): void;
  logout(options?: { revoke?: boolean }): Promise<LogoutOutcome>;
  dispose(): void;
}

export const DEFAULT_LOGIN_TIMEOUT_MS = 600_000;
export const DEFAULT_OPERATION_TIMEOUT_MS = 30_000;
const MAX_OPERATION_TIMEOUT_MS = 120_000;
/** A stored session this close to its end is rotated before it is used. */
export const RESTORE_ROTATION_MARGIN_MS = 60_000;
/** The longest delay the page's timers take. */
const MAX_TIMER_DELAY_MS = 2_147_483_647;

interface Session {
  readonly scopes: readonly string[];
  readonly epoch: number;
  readonly accessToken: { readonly value: string; readonly audience: string };
  readonly refreshToken: string | undefined;
  readonly endMono: number;
  readonly sessionId: string;
  readonly expiresAt: number;
  persistence: Persistence;
  stopTimer: () => void;
}

interface LoginAttempt {
  readonly epoch: number;
  readonly persistence: 'memory' | 'vault';
  readonly controller: AbortController;
  readonly resolve: (view: SessionView) => void;
  readonly reject: (error: unknown) => void;
  start: number;
  pkce: PkceAttempt | null;
  exchanger: TokenExchanger | null;
  unsubscribe: (() => void) | null;
  handle: BrowserHandle | null;
  stopTimer: () => void;
  /** A callback was accepted: tokens may have been issued from here on. */
  callbackAccepted: boolean;
  /** The attempt's vault write started: the vault may hold its record. */
  recordWritten: boolean;
}

/** What a later controller over the same vault must know of the earlier one. */
interface VaultClaim {
  readonly closed: () => boolean;
  readonly pending: () => number;
  readonly mayHoldRecord: () => boolean;
}

const vaultClaims = new WeakMap<object, VaultClaim>();

function error(code: SessionErrorCode, effect: SessionControllerError['serverEffect'] = 'not-submitted'): SessionControllerError {
  return new SessionControllerError(code, effect);
}

function isFunction(value: unknown): value is (...args: never[]) => unknown {
  return typeof value === 'function';
}

function checkOptions(options: SessionControllerOptions): void {
  const bad = (): never => {
    throw error('invalid_configuration');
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

/** A login failure as the caller sees it: what the service may have done is "unknown" once a callback was accepted. */
function loginFailure(cause: unknown, callbackAccepted: boolean): SessionControllerError {
  const after = callbackAccepted ? 'unknown' : 'not-submitted';
  if (cause instanceof TokenExchangeError) return error('exchange_failed', cause.serverEffect);
  if (cause instanceof SessionControllerError) {
    return cause.serverEffect === 'not-submitted' && callbackAccepted ? error(cause.code, 'unknown') : cause;
  }
  return error('authorization_failed', after);
}

export function createSessionController(options: SessionControllerOptions): SessionController {
  checkOptions(options);
  const { registration, browser, callbacks } = options;
  const tokenFetch = options.fetch;
  const vault = options.vault;
  const revokeFunction = options.revoke;
  const clock = options.clock ?? systemClock;
  const loginTimeoutMs = options.loginTimeoutMs ?? DEFAULT_LOGIN_TIMEOUT_MS;
  const operationTimeoutMs = options.operationTimeoutMs ?? DEFAULT_OPERATION_TIMEOUT_MS;
  const newSessionId = options.newSessionId ?? newUuidV4;
  const randomBytes = options.randomBytes;
  const readVault = vault?.read !== undefined ? vault.read.bind(vault) : null;

  let closed = false;
  let epoch = 0;
  let attempt: LoginAttempt | null = null;
  let session: Session | null = null;
  let lastWall = 0;
  let lastMono = 0;
  let queueTail: Promise<unknown> = Promise.resolve();
  let pending = 0;
  // Whether the vault may hold a record of ours: set before anything is
  // written or read, cleared only by a confirmed clear or an empty read.
  let mayHoldRecord = false;
  let pendingClear: Promise<'cleared' | 'failed'> | null = null;
  let rotating = false;
  let vaultStatus: VaultStatus = 'not-selected';
  const revocations = new Set<AbortController>();

  if (vault !== undefined) {
    const earlier = vaultClaims.get(vault);
    if (earlier !== undefined && (!earlier.closed() || earlier.pending() > 0 || earlier.mayHoldRecord())) {
      throw error('storage_busy');
    }
    vaultClaims.set(vault, { closed: () => closed, pending: () => pending, mayHoldRecord: () => mayHoldRecord });
  }

  function exchanger(): TokenExchanger {
    return createTokenExchanger({ tokenFetch, scopes: registration.scopes, timeoutMs: operationTimeoutMs, clock });
  }

  // Clocks ---------------------------------------------------------------------

  function readClock(): { wall: number; mono: number } {
    const wall = readWall(clock);
    const mono = readMonotonic(clock);
    if (!Number.isSafeInteger(wall) || wall < 0 || wall < lastWall || !Number.isFinite(mono) || mono < 0 || mono < lastMono) {
      throw error('clock_unavailable');
    }
    lastWall = wall;
    lastMono = mono;
    return { wall, mono };
  }

  // A longer delay would overflow the page's timers and fire at once; the
  // session's own timer re-arms itself when it fires before the end.
  function schedule(delay: number, callback: () => void): () => void {
    try {
      return clock.schedule(Math.min(MAX_TIMER_DELAY_MS, Math.max(0, delay)), callback);
    } catch {
      throw error('clock_unavailable');
    }
  }

  // Dropping -------------------------------------------------------------------

  function endAttempt(ending: LoginAttempt, failure: SessionControllerError | null): void {
    if (attempt === ending) attempt = null;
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
  function drop(cause: SessionErrorCode | SessionControllerError): void {
    epoch += 1;
    // The readings guarded what is dropped here. Whatever comes next counts
    // from its own first reading, so that a clock set back (which drops the
    // session) does not also refuse every sign-in until it catches up.
    lastWall = 0;
    lastMono = 0;
    if (session !== null) {
      session.stopTimer();
      session = null;
    }
    const ending = attempt;
    if (ending !== null) {
      const failure = typeof cause === 'string' ? error(cause) : cause;
      endAttempt(ending, loginFailure(failure, ending.callbackAccepted));
    }
  }

  // Sessions -------------------------------------------------------------------

  function freshSessionId(): string {
    let id: unknown;
    try {
      id = newSessionId();
    } catch {
      id = undefined;
    }
    if (!isUuidV4(id)) throw error('session_unavailable');
    return id;
  }

  /** The current session while it is valid; an invalid one is dropped. */
  function validSession(): Session {
    const current = session;
    if (current === null) throw error('session_unavailable');
    let now: { wall: number; mono: number };
    try {
      now = readClock();
    } catch (fault) {
      drop('clock_unavailable');
      throw fault;
    }
    if (now.wall >= current.expiresAt || now.mono >= current.endMono) {
      drop('session_expired');
      throw error('session_expired');
    }
    return current;
  }

  // The session ends on its own at its monotonic end, even when nobody asks.
  function armExpiry(current: Session, mono: number): void {
    current.stopTimer = schedule(current.endMono - mono, () => {
      if (session !== current) return;
      try {
        validSession();
        armExpiry(current, lastMono);
      } catch {
        // Dropped.
      }
    });
  }

  function makeSession(fields: {
    scopes: readonly string[];
    accessToken: string;
    refreshToken: string | undefined;
    expiresAt: number;
    endMono: number;
    persistence: Persistence;
    mono: number;
  }): Session {
    if (session !== null) session.stopTimer();
    const made: Session = {
      scopes: Object.freeze([...fields.scopes]),
      epoch,
      accessToken: Object.freeze({ value: fields.accessToken, audience: appEndpointProfile.apiBase }),
      refreshToken: fields.refreshToken,
      endMono: fields.endMono,
      sessionId: freshSessionId(),
      expiresAt: fields.expiresAt,
      persistence: fields.persistence,
      stopTimer: () => {},
    };
    session = made;
    armExpiry(made, fields.mono);
    return made;
  }

  function viewOf(current: Session): SessionView {
    return Object.freeze({ sessionId: current.sessionId, expiresAt: current.expiresAt, persistence: current.persistence });
  }

  // Bounded operations and the vault queue ------------------------------------

  /**
   * Runs `operation` under the operation limit and, during a login, the
   * attempt's signal. The operation itself may go on after a failure here
   * (a vault command cannot be called back); its queue slot stays taken.
   */
  function bounded<T>(operation: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      let start: number;
      try {
        start = readClock().mono;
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
      const onAbort = () => finish(() => reject(error('login_cancelled')));
      if (signal?.aborted === true) {
        onAbort();
        return;
      }
      try {
        stopTimer = schedule(operationTimeoutMs, () => finish(() => reject(error('login_timeout'))));
      } catch (fault) {
        reject(fault);
        return;
      }
      signal?.addEventListener('abort', onAbort, { once: true });
      const after = (settle: () => void) =>
        finish(() => {
          if (signal?.aborted === true) return reject(error('login_cancelled'));
          let now: number;
          try {
            now = readClock().mono;
          } catch (fault) {
            return reject(fault);
          }
          if (now - start >= operationTimeoutMs) return reject(error('login_timeout'));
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

  /** Runs vault work strictly after every earlier vault operation. */
  function enqueue<T>(work: () => Promise<T>): Promise<T> {
    pending += 1;
    const run = queueTail.then(work).finally(() => {
      pending -= 1;
    });
    queueTail = run.then(
      () => {},
      () => {},
    );
    return run;
  }

  function requireReader(): () => Promise<string | null> {
    if (readVault === null) throw error('session_unavailable');
    return readVault;
  }

  function checkEpoch(expected: number): void {
    if (closed || epoch !== expected) throw error('session_unavailable');
  }

  /** Writes a record and reads it back; anything but the same text is not confirmed. */
  function storeVerified(record: SessionVaultRecord, expected: number): Promise<void> {
    const text = serializeVaultRecord(record);
    const read = requireReader();
    return enqueue(async () => {
      checkEpoch(expected);
      mayHoldRecord = true;
      await (vault as SessionVault).write({ value: text });
      checkEpoch(expected);
      if ((await read()) !== text) throw error('storage_busy');
    });
  }

  /** Replaces the session with the one a stored record holds. */
  function establishStored(record: SessionVaultRecord): Session {
    const { wall, mono } = readClock();
    const remaining = record.expiresAt - wall;
    if (remaining <= 0) throw error('session_expired');
    const made = makeSession({
      scopes: record.scopes,
      accessToken: record.accessToken,
      refreshToken: record.refreshToken,
      expiresAt: record.expiresAt,
      endMono: mono + remaining,
      persistence: 'stored',
      mono,
    });
    vaultStatus = 'stored';
    mayHoldRecord = true;
    return made;
  }

  /** Exchanges a stored record's refresh token for a new record, marking it "pending" meanwhile. */
  async function rotate(record: SessionVaultRecord, expected: number): Promise<SessionVaultRecord> {
    if (readVault === null || rotating || record.rotation !== 'ready') throw error('storage_busy');
    rotating = true;
    const refreshing = new AbortController();
    try {
      await bounded(() => storeVerified({ ...record, rotation: 'pending' }, expected));
      checkEpoch(expected);
      const { wall } = readClock();
      const tokens: TokenResult = await bounded(() => exchanger().refresh(registration, record.refreshToken, refreshing.signal));
      if (closed || epoch !== expected) {
        // Dropped while the service was rotating: the new tokens are held
        // nowhere (the vault keeps the "pending" record), so they are revoked.
        discardTokens(tokens);
        throw error('session_unavailable');
      }
      if (tokens.refreshToken === undefined) throw error('session_unavailable');
      const next: SessionVaultRecord = Object.freeze({
        version: 2,
        clientId: registration.clientId,
        redirectUri: registration.redirectUri,
        accessToken: tokens.accessToken.value,
        refreshToken: tokens.refreshToken,
        expiresAt: wall + tokens.expiresIn * 1000,
        scopes: tokens.scopes,
        rotation: 'ready',
      });
      await bounded(() => storeVerified(next, expected));
      checkEpoch(expected);
      return next;
    } finally {
      refreshing.abort();
      rotating = false;
    }
  }

  // Login ----------------------------------------------------------------------

  function checkAttempt(current: LoginAttempt): void {
    if (attempt !== current || epoch !== current.epoch || current.controller.signal.aborted) throw error('login_cancelled');
    if (readClock().mono - current.start >= loginTimeoutMs) throw error('login_timeout');
  }

  function failAttempt(current: LoginAttempt, cause: unknown): void {
    if (attempt !== current) return;
    drop(loginFailure(cause, current.callbackAccepted));
  }

  async function beginLogin(current: LoginAttempt): Promise<void> {
    try {
      current.start = readClock().mono;
      current.stopTimer = schedule(loginTimeoutMs, () => failAttempt(current, error('login_timeout')));
      checkAttempt(current);
      const pkce = await createPkceAttempt(registration, {
        monotonicNow: () => clock.monotonicNow(),
        ...(randomBytes !== undefined ? { randomBytes } : {}),
      });
      if (attempt !== current) {
        pkce.dispose();
        return;
      }
      current.pkce = pkce;
      checkAttempt(current);
      current.exchanger = exchanger();
      current.unsubscribe = callbacks.subscribe({
        onCallback: (url) => acceptCallback(current, url),
        onCancel: () => {
          if (attempt === current) failAttempt(current, error('login_cancelled'));
        },
      });
      const handle = await browser.open(pkce.authorizeUrl, current.controller.signal);
      if (attempt !== current || current.callbackAccepted) handle.close();
      if (attempt === current) current.handle = handle;
    } catch (cause) {
      failAttempt(current, cause);
    }
  }

  function acceptCallback(current: LoginAttempt, url: string): void {
    if (attempt !== current || current.callbackAccepted || current.pkce === null) return;
    let form: ExchangeForm;
    try {
      checkAttempt(current);
      form = current.pkce.acceptCallback(url);
    } catch (cause) {
      // A callback for some other request leaves this one waiting for its own.
      if (cause instanceof AppAuthError && cause.code === 'invalid_callback') return;
      failAttempt(current, cause);
      return;
    }
    current.callbackAccepted = true;
    try {
      current.handle?.close();
    } catch {
      // Closing a window that already went changes nothing.
    }
    void completeLogin(current, form);
  }

  async function completeLogin(current: LoginAttempt, form: ExchangeForm): Promise<void> {
    let tokens: TokenResult | null = null;
    // The exchange runs to its answer under its own signal (and the
    // exchanger's time limit), even when the attempt ends meanwhile: tokens
    // the service issued for an attempt that ended are then revoked.
    const exchanging = new AbortController();
    try {
      const before = readClock();
      tokens = await (current.exchanger as TokenExchanger).exchange(form, exchanging.signal);
      checkAttempt(current);
      const lifetime = tokens.expiresIn * 1000;
      const expiresAt = before.wall + lifetime;
      const endMono = before.mono + lifetime;
      const now = readClock();
      if (now.wall >= expiresAt || now.mono >= endMono) throw error('session_expired');
      const made = makeSession({
        scopes: tokens.scopes,
        accessToken: tokens.accessToken.value,
        refreshToken: tokens.refreshToken,
        expiresAt,
        endMono,
        persistence: current.persistence === 'vault' ? 'pending' : 'memory',
        mono: now.mono,
      });
      if (current.persistence === 'vault') await storeLogin(current, made, tokens);
      checkAttempt(current);
      validSession();
      const view = viewOf(made);
      endAttempt(current, null);
      current.resolve(view);
    } catch (cause) {
      failAttempt(current, cause);
      if (tokens !== null) abandonLogin(current, tokens);
    } finally {
      exchanging.abort();
    }
  }

  /**
   * What a sign-in that ended (cancelled, timed out, expired, closed) after
   * its tokens were issued leaves behind goes, as for a rotation cut short:
   * the tokens are revoked, and a record it wrote is cleared (queued after
   * that write), so the next start does not restore a sign-in the person
   * ended and the next login is not refused while the vault may hold it.
   */
  function abandonLogin(current: LoginAttempt, tokens: TokenResult): void {
    discardTokens(tokens);
    if (current.recordWritten && vault !== undefined) void clearVault();
  }

  async function storeLogin(current: LoginAttempt, made: Session, tokens: TokenResult): Promise<void> {
    const refreshToken = tokens.refreshToken;
    // Without a refresh token there is nothing a later start could restore.
    if (refreshToken === undefined) {
      vaultStatus = 'refused';
      made.persistence = 'refused';
      return;
    }
    const record: SessionVaultRecord = Object.freeze({
      version: 2,
      clientId: registration.clientId,
      redirectUri: registration.redirectUri,
      accessToken: tokens.accessToken.value,
      refreshToken,
      expiresAt: made.expiresAt,
      scopes: made.scopes,
      rotation: 'ready',
    });
    const text = serializeVaultRecord(record);
    const target = vault as SessionVault;
    try {
      await bounded(
        () =>
          enqueue(async () => {
            checkAttempt(current);
            validSession();
            mayHoldRecord = true;
            current.recordWritten = true;
            vaultStatus = 'uncertain';
            await target.write({ value: text });
            if (readVault !== null && (await readVault()) !== text) throw error('storage_busy');
          }),
        current.controller.signal,
      );
      checkAttempt(current);
      validSession();
      vaultStatus = 'stored';
      made.persistence = 'stored';
    } catch {
      // A write that was not confirmed does not undo the sign-in, so long as
      // the sign-in itself still stands (these checks throw when it does not).
      checkAttempt(current);
      validSession();
      vaultStatus = 'uncertain';
      made.persistence = 'uncertain';
    }
  }

  function login(request: { persistence?: 'memory' | 'vault' } = {}): Promise<SessionView> {
    const persistence: unknown = request?.persistence ?? 'memory';
    if (closed) return Promise.reject(error('controller_closed'));
    if (attempt !== null) return Promise.reject(error('login_in_progress'));
    if (pending > 0 || mayHoldRecord) return Promise.reject(error('storage_busy'));
    if ((persistence !== 'memory' && persistence !== 'vault') || (persistence === 'vault' && vault === undefined)) {
      return Promise.reject(error('invalid_configuration'));
    }
    drop('session_unavailable');
    return new Promise<SessionView>((resolve, reject) => {
      const current: LoginAttempt = {
        epoch,
        persistence,
        controller: new AbortController(),
        resolve,
        reject,
        start: 0,
        pkce: null,
        exchanger: null,
        unsubscribe: null,
        handle: null,
        stopTimer: () => {},
        callbackAccepted: false,
        recordWritten: false,
      };
      attempt = current;
      void beginLogin(current);
    });
  }

  // Restore and renew -----------------------------------------------------------

  async function restore(): Promise<boolean> {
    if (closed || attempt !== null || session !== null || rotating || pending > 0 || readVault === null) {
      throw error('session_unavailable');
    }
    const read = readVault;
    const expected = epoch;
    mayHoldRecord = true;
    const text = await bounded(() => enqueue(() => read()));
    checkEpoch(expected);
    if (text === null) {
      mayHoldRecord = false;
      return false;
    }
    vaultStatus = 'uncertain';
    let record = parseVaultRecord(text, registration);
    if (record === null || record.rotation !== 'ready') throw error('storage_busy');
    if (record.expiresAt - readClock().wall <= RESTORE_ROTATION_MARGIN_MS) record = await rotate(record, expected);
    checkEpoch(expected);
    establishStored(record);
    return true;
  }

  async function renew(): Promise<SessionView> {
    const current = validSession();
    if (readVault === null || current.refreshToken === undefined || current.persistence !== 'stored' || rotating || pending > 0) {
      throw error('session_unavailable');
    }
    const expected = epoch;
    try {
      const next = await rotate(
        Object.freeze({
          version: 2,
          clientId: registration.clientId,
          redirectUri: registration.redirectUri,
          accessToken: current.accessToken.value,
          refreshToken: current.refreshToken,
          expiresAt: current.expiresAt,
          scopes: current.scopes,
          rotation: 'ready',
        }),
        expected,
      );
      checkEpoch(expected);
      return viewOf(establishStored(next));
    } catch (cause) {
      if (!closed && epoch === expected) {
        vaultStatus = 'uncertain';
        drop('session_expired');
        throw error('session_unavailable', 'unknown');
      }
      throw cause;
    }
  }

  // Logout -------------------------------------------------------------------------

  function clearVault(): Promise<'cleared' | 'failed'> {
    if (pendingClear === null) {
      const target = vault as SessionVault;
      vaultStatus = 'uncertain';
      const clearing = enqueue(() => target.clear()).then(
        () => {
          mayHoldRecord = false;
          vaultStatus = 'cleared';
          return 'cleared' as const;
        },
        () => {
          vaultStatus = 'failed';
          return 'failed' as const;
        },
      );
      pendingClear = clearing;
      void clearing.finally(() => {
        if (pendingClear === clearing) pendingClear = null;
      });
    }
    return pendingClear;
  }

  /** Revokes tokens the service issued for a session dropped meanwhile; the outcome is not awaited. */
  function discardTokens(tokens: TokenResult): void {
    void revokeRemote(tokens.refreshToken ?? tokens.accessToken.value, true);
  }

  async function revokeRemote(token: string, useTokenClient: boolean): Promise<boolean> {
    const controller = new AbortController();
    revocations.add(controller);
    try {
      if (useTokenClient) {
        await bounded(() => exchanger().revoke(registration, token, controller.signal));
      } else if (revokeFunction !== undefined) {
        await bounded(() => Promise.resolve(revokeFunction(token)));
      } else {
        return false;
      }
      return !controller.signal.aborted;
    } catch {
      return false;
    } finally {
      controller.abort();
      revocations.delete(controller);
    }
  }

  async function logout(request: { revoke?: boolean } = {}): Promise<LogoutOutcome> {
    if (closed) throw error('controller_closed');
    const revoke = request?.revoke === true;
    const accessToken = session?.accessToken.value;
    let refreshToken = session?.refreshToken;
    const callbackAccepted = attempt?.callbackAccepted ?? false;
    const mustReadVault = revoke && refreshToken === undefined && readVault !== null && mayHoldRecord;
    drop('login_cancelled');

    if (mustReadVault && readVault !== null) {
      const read = readVault;
      try {
        const text = await bounded(() => enqueue(() => read()));
        refreshToken = parseVaultRecord(text, registration)?.refreshToken ?? refreshToken;
      } catch {
        // Revocation then goes without the stored token.
      }
    }

    let vaultOutcome: LogoutOutcome['vault'] = 'not-selected';
    if (mayHoldRecord && vault !== undefined) {
      const clearing = clearVault();
      try {
        vaultOutcome = await bounded(() => clearing);
      } catch {
        vaultOutcome = 'unknown';
      }
    }

    const token = refreshToken ?? accessToken;
    let remote: LogoutOutcome['remote'] =
      (revoke && token !== undefined) || mustReadVault || (revoke && callbackAccepted) ? 'unknown' : 'not-requested';
    if (revoke && token !== undefined && !closed) {
      const confirmed =
        refreshToken !== undefined
          ? await revokeRemote(refreshToken, true)
          : await revokeRemote(accessToken as string, readVault !== null);
      if (confirmed) remote = 'confirmed';
    }
    return Object.freeze({ local: 'cleared', vault: vaultOutcome, remote });
  }

  // The rest ------------------------------------------------------------------------

  function status(): SessionStatus {
    if (session !== null) {
      try {
        validSession();
      } catch {
        // Dropped; the status shows it.
      }
    }
    const phase: SessionPhase = closed ? 'closed' : attempt !== null ? 'connecting' : session !== null ? 'authenticated' : 'anonymous';
    return Object.freeze({
      phase,
      session: session !== null ? viewOf(session) : null,
      vault: vaultStatus,
      storagePending: pending > 0,
    });
  }

  return Object.freeze({
    status,
    getSessionSnapshot(): SessionSnapshot {
      const current = validSession();
      return Object.freeze({ sessionId: current.sessionId, accessToken: current.accessToken });
    },
    getGrantedScopes(): readonly string[] {
      return validSession().scopes;
    },
    login,
    restore,
    renew,
    cancelLogin(): void {
      if (attempt !== null) failAttempt(attempt, error('login_cancelled'));
    },
    logout,
    dispose(): void {
      if (closed) return;
      closed = true;
      drop('controller_closed');
      for (const controller of revocations) controller.abort();
    },
  });
}
