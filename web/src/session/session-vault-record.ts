// The signed-in session as the vault keeps it: a JSON text the page writes and
// reads back, stored opaquely by the native side. Only version 2 exists.
//
//   const text = serializeVaultRecord(record);        // keys in their fixed order
//   const back = parseVaultRecord(text, registration); // null unless it is ours
import { isAccessToken, isRefreshToken } from '../service/service-tokens';
import { parseStrictJson } from '../lib/strict-json';
import { utf8LengthWithin } from '../lib/utf8';
import type { SignInRegistration } from '../service/sign-in-registration';
import { isScopeSet } from '../signin/scopes';

/** The native vault stores at most this many UTF-8 bytes. */
export const MAX_VAULT_RECORD_BYTES = 16_384;

export type VaultRotation = 'ready' | 'pending';

export interface SessionVaultRecord {
  readonly version: 2;
  readonly clientId: string;
  readonly redirectUri: string;
  readonly accessToken: string;
  readonly refreshToken: string;
  /** Wall-clock milliseconds at which the access token ends. */
  readonly expiresAt: number;
  readonly scopes: readonly string[];
  /** "pending" while a refresh-token rotation is under way. */
  readonly rotation: VaultRotation;
}

const KEYS = ['version', 'clientId', 'redirectUri', 'accessToken', 'refreshToken', 'expiresAt', 'scopes', 'rotation'] as const;

/** The record's text, keys in their fixed order. */
export function serializeVaultRecord(record: SessionVaultRecord): string {
  return JSON.stringify(Object.fromEntries(KEYS.map((key) => [key, record[key]])));
}

/**
 * The record a stored text holds when it is one of ours for this
 * registration: exactly the eight keys, none written twice, version 2, the registration's client
 * and redirect address, both tokens in their forms, an expiry of at least 1,
 * granted scopes within the registration's, and a known rotation state.
 */
export function parseVaultRecord(text: unknown, registration: SignInRegistration): SessionVaultRecord | null {
  if (utf8LengthWithin(text, MAX_VAULT_RECORD_BYTES) === null) return null;
  let value: unknown;
  try {
    // A key written twice is refused, not read as its last value (a
    // "rotation" repeated could otherwise hide a "pending" mark).
    value = parseStrictJson(text as string);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (Object.keys(r).length !== KEYS.length || !KEYS.every((key) => Object.hasOwn(r, key))) return null;
  if (
    r.version !== 2 ||
    r.clientId !== registration.clientId ||
    r.redirectUri !== registration.redirectUri ||
    !isAccessToken(r.accessToken) ||
    !isRefreshToken(r.refreshToken) ||
    typeof r.expiresAt !== 'number' ||
    !Number.isSafeInteger(r.expiresAt) ||
    r.expiresAt < 1 ||
    !isScopeSet(r.scopes, registration.scopes) ||
    (r.rotation !== 'ready' && r.rotation !== 'pending')
  ) {
    return null;
  }
  return Object.freeze({
    version: 2,
    clientId: r.clientId,
    redirectUri: r.redirectUri,
    accessToken: r.accessToken,
    refreshToken: r.refreshToken,
    expiresAt: r.expiresAt,
    scopes: Object.freeze([...r.scopes]),
    rotation: r.rotation,
  });
}
