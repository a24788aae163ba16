// The login attempt: the browser sign-in with PKCE, the callback, the code
// exchange and, when the person stays signed in, the record written to the
// vault. An attempt ends on cancel, on its time limit, or when the session or
// the controller is dropped; tokens issued for an attempt that ended are
// revoked and the record it wrote is cleared.
import { AppAuthError } from '../signin/app-auth-error';
import { createPkceAttempt, type ExchangeForm } from '../signin/pkce-attempt';
import type { TokenExchanger, TokenResult } from '../signin/token-client';
import { sessionError } from './session-controller-error';
import { tokenExchanger, type SessionContext } from './session-context';
import { drop, endAttempt, loginFailure, makeSession, validSession, viewOf } from './session-lifetime';
import { discardTokens } from './session-revocation';
import { bounded, readClock, schedule } from './session-timing';
import type { LoginAttempt, Session, SessionVault, SessionView } from './session-types';
import { clearVault, enqueue } from './session-vault-queue';
import { serializeVaultRecord, type SessionVaultRecord } from './session-vault-record';

function checkAttempt(ctx: SessionContext, current: LoginAttempt): void {
  const { state } = ctx;
  if (state.attempt !== current || state.epoch !== current.epoch || current.controller.signal.aborted) throw sessionError('login_cancelled');
  if (readClock(ctx).mono - current.start >= ctx.loginTimeoutMs) throw sessionError('login_timeout');
}

/** Ends `current`, if it is still the attempt under way, with the failure `cause` makes. */
export function failAttempt(ctx: SessionContext, current: LoginAttempt, cause: unknown): void {
  if (ctx.state.attempt !== current) return;
  drop(ctx, loginFailure(cause, current.callbackAccepted));
}

async function beginLogin(ctx: SessionContext, current: LoginAttempt): Promise<void> {
  const { state, clock, randomBytes } = ctx;
  try {
    current.start = readClock(ctx).mono;
    current.stopTimer = schedule(ctx, ctx.loginTimeoutMs, () => failAttempt(ctx, current, sessionError('login_timeout')));
    checkAttempt(ctx, current);
    const pkce = await createPkceAttempt(ctx.registration, {
      monotonicNow: () => clock.monotonicNow(),
      ...(randomBytes !== undefined ? { randomBytes } : {}),
    });
    if (state.attempt !== current) {
      pkce.dispose();
      return;
    }
    current.pkce = pkce;
    checkAttempt(ctx, current);
    current.exchanger = tokenExchanger(ctx);
    current.unsubscribe = ctx.callbacks.subscribe({
      onCallback: (url) => acceptCallback(ctx, current, url),
      onCancel: () => {
        if (state.attempt === current) failAttempt(ctx, current, sessionError('login_cancelled'));
      },
    });
    const handle = await ctx.browser.open(pkce.authorizeUrl, current.controller.signal);
    if (state.attempt !== current || current.callbackAccepted) handle.close();
    if (state.attempt === current) current.handle = handle;
  } catch (cause) {
    failAttempt(ctx, current, cause);
  }
}

function acceptCallback(ctx: SessionContext, current: LoginAttempt, url: string): void {
  if (ctx.state.attempt !== current || current.callbackAccepted || current.pkce === null) return;
  let form: ExchangeForm;
  try {
    checkAttempt(ctx, current);
    form = current.pkce.acceptCallback(url);
  } catch (cause) {
    // A callback for some other request leaves this one waiting for its own.
    if (cause instanceof AppAuthError && cause.code === 'invalid_callback') return;
    failAttempt(ctx, current, cause);
    return;
  }
  current.callbackAccepted = true;
  try {
    current.handle?.close();
  } catch {
    // Closing a window that already went changes nothing.
  }
  void completeLogin(ctx, current, form);
}

async function completeLogin(ctx: SessionContext, current: LoginAttempt, form: ExchangeForm): Promise<void> {
  let tokens: TokenResult | null = null;
  // The exchange runs to its answer under its own signal (and the
  // exchanger's time limit), even when the attempt ends meanwhile: tokens
  // the service issued for an attempt that ended are then revoked.
  const exchanging = new AbortController();
  try {
    const before = readClock(ctx);
    tokens = await (current.exchanger as TokenExchanger).exchange(form, exchanging.signal);
    checkAttempt(ctx, current);
    const lifetime = tokens.expiresIn * 1000;
    const expiresAt = before.wall + lifetime;
    const endMono = before.mono + lifetime;
    const now = readClock(ctx);
    if (now.wall >= expiresAt || now.mono >= endMono) throw sessionError('session_expired');
    const made = makeSession(ctx, {
      scopes: tokens.scopes,
      accessToken: tokens.accessToken.value,
      refreshToken: tokens.refreshToken,
      expiresAt,
      endMono,
      persistence: current.persistence === 'vault' ? 'pending' : 'memory',
      mono: now.mono,
    });
    if (current.persistence === 'vault') await storeLogin(ctx, current, made, tokens);
    checkAttempt(ctx, current);
    validSession(ctx);
    const view = viewOf(made);
    endAttempt(ctx, current, null);
    current.resolve(view);
  } catch (cause) {
    failAttempt(ctx, current, cause);
    if (tokens !== null) abandonLogin(ctx, current, tokens);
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
function abandonLogin(ctx: SessionContext, current: LoginAttempt, tokens: TokenResult): void {
  discardTokens(ctx, tokens);
  if (current.recordWritten && ctx.vault !== undefined) void clearVault(ctx);
}

async function storeLogin(ctx: SessionContext, current: LoginAttempt, made: Session, tokens: TokenResult): Promise<void> {
  const { state, registration, readVault } = ctx;
  const refreshToken = tokens.refreshToken;
  // Without a refresh token there is nothing a later start could restore.
  if (refreshToken === undefined) {
    state.vaultStatus = 'refused';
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
  const target = ctx.vault as SessionVault;
  try {
    await bounded(
      ctx,
      () =>
        enqueue(ctx, async () => {
          checkAttempt(ctx, current);
          validSession(ctx);
          state.mayHoldRecord = true;
          current.recordWritten = true;
          state.vaultStatus = 'uncertain';
          await target.write({ value: text });
          if (readVault !== null && (await readVault()) !== text) throw sessionError('storage_busy');
        }),
      current.controller.signal,
    );
    checkAttempt(ctx, current);
    validSession(ctx);
    state.vaultStatus = 'stored';
    made.persistence = 'stored';
  } catch {
    // A write that was not confirmed does not undo the sign-in, so long as
    // the sign-in itself still stands (these checks throw when it does not).
    checkAttempt(ctx, current);
    validSession(ctx);
    state.vaultStatus = 'uncertain';
    made.persistence = 'uncertain';
  }
}

/** Starts a login; it settles with the session it made or the reason it ended. */
export function login(ctx: SessionContext, request: { persistence?: 'memory' | 'vault' } = {}): Promise<SessionView> {
  const { state } = ctx;
  const persistence: unknown = request?.persistence ?? 'memory';
  if (state.closed) return Promise.reject(sessionError('controller_closed'));
  if (state.attempt !== null) return Promise.reject(sessionError('login_in_progress'));
  if (state.pending > 0 || state.mayHoldRecord) return Promise.reject(sessionError('storage_busy'));
  if ((persistence !== 'memory' && persistence !== 'vault') || (persistence === 'vault' && ctx.vault === undefined)) {
    return Promise.reject(sessionError('invalid_configuration'));
  }
  drop(ctx, 'session_unavailable');
  return new Promise<SessionView>((resolve, reject) => {
    const current: LoginAttempt = {
      epoch: state.epoch,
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
    state.attempt = current;
    void beginLogin(ctx, current);
  });
}
