// The stored session: its silent restore at start and its renewal, both by
// rotating the refresh token. A rotation first marks the stored record
// "pending", so that a rotation cut short is never mistaken for a usable
// record: the next restore refuses it until a logout clears the vault.
import type { TokenResult } from '../signin/token-client';
import { sessionError } from './session-controller-error';
import { tokenExchanger, type SessionContext } from './session-context';
import { checkEpoch, drop, makeSession, validSession, viewOf } from './session-lifetime';
import { discardTokens } from './session-revocation';
import { bounded, readClock } from './session-timing';
import type { Session, SessionView } from './session-types';
import { enqueue, storeVerified } from './session-vault-queue';
import { parseVaultRecord, type SessionVaultRecord } from './session-vault-record';

/** A stored session this close to its end is rotated before it is used. */
export const RESTORE_ROTATION_MARGIN_MS = 60_000;

/** Replaces the session with the one a stored record holds. */
function establishStored(ctx: SessionContext, record: SessionVaultRecord): Session {
  const { wall, mono } = readClock(ctx);
  const remaining = record.expiresAt - wall;
  if (remaining <= 0) throw sessionError('session_expired');
  const made = makeSession(ctx, {
    scopes: record.scopes,
    accessToken: record.accessToken,
    refreshToken: record.refreshToken,
    expiresAt: record.expiresAt,
    endMono: mono + remaining,
    persistence: 'stored',
    mono,
  });
  ctx.state.vaultStatus = 'stored';
  ctx.state.mayHoldRecord = true;
  return made;
}

/** Exchanges a stored record's refresh token for a new record, marking it "pending" meanwhile. */
async function rotate(ctx: SessionContext, record: SessionVaultRecord, expected: number): Promise<SessionVaultRecord> {
  const { state, registration } = ctx;
  if (ctx.readVault === null || state.rotating || record.rotation !== 'ready') throw sessionError('storage_busy');
  state.rotating = true;
  const refreshing = new AbortController();
  try {
    await bounded(ctx, () => storeVerified(ctx, { ...record, rotation: 'pending' }, expected));
    checkEpoch(ctx, expected);
    const { wall } = readClock(ctx);
    const tokens: TokenResult = await bounded(ctx, () => tokenExchanger(ctx).refresh(registration, record.refreshToken, refreshing.signal));
    if (state.closed || state.epoch !== expected) {
      // Dropped while the service was rotating: the new tokens are held
      // nowhere (the vault keeps the "pending" record), so they are revoked.
      discardTokens(ctx, tokens);
      throw sessionError('session_unavailable');
    }
    if (tokens.refreshToken === undefined) throw sessionError('session_unavailable');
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
    await bounded(ctx, () => storeVerified(ctx, next, expected));
    checkEpoch(ctx, expected);
    return next;
  } finally {
    refreshing.abort();
    state.rotating = false;
  }
}

/** Takes up the session the vault holds, rotated first when near its end; false when nothing is stored. */
export async function restore(ctx: SessionContext): Promise<boolean> {
  const { state } = ctx;
  if (state.closed || state.attempt !== null || state.session !== null || state.rotating || state.pending > 0 || ctx.readVault === null) {
    throw sessionError('session_unavailable');
  }
  const read = ctx.readVault;
  const expected = state.epoch;
  state.mayHoldRecord = true;
  const text = await bounded(ctx, () => enqueue(ctx, () => read()));
  checkEpoch(ctx, expected);
  if (text === null) {
    state.mayHoldRecord = false;
    return false;
  }
  state.vaultStatus = 'uncertain';
  let record = parseVaultRecord(text, ctx.registration);
  if (record === null || record.rotation !== 'ready') throw sessionError('storage_busy');
  if (record.expiresAt - readClock(ctx).wall <= RESTORE_ROTATION_MARGIN_MS) record = await rotate(ctx, record, expected);
  checkEpoch(ctx, expected);
  establishStored(ctx, record);
  return true;
}

/** Rotates the stored session into a new one; a renewal not confirmed drops the session. */
export async function renew(ctx: SessionContext): Promise<SessionView> {
  const { state, registration } = ctx;
  const current = validSession(ctx);
  if (ctx.readVault === null || current.refreshToken === undefined || current.persistence !== 'stored' || state.rotating || state.pending > 0) {
    throw sessionError('session_unavailable');
  }
  const expected = state.epoch;
  try {
    const next = await rotate(
      ctx,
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
    checkEpoch(ctx, expected);
    return viewOf(establishStored(ctx, next));
  } catch (cause) {
    if (!state.closed && state.epoch === expected) {
      state.vaultStatus = 'uncertain';
      drop(ctx, 'session_expired');
      throw sessionError('session_unavailable', 'unknown');
    }
    throw cause;
  }
}
