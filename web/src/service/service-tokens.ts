// The forms of the service's credentials and keys, matched over the whole
// text. The prefixes are build constants shared with the native side.
import {
  accessTokenPrefix,
  dialogueTokenPrefix,
  planWords,
  refreshTokenPrefix,
  secretKeyPrefix,
  serviceAbbreviation,
  webhookSecretPrefix,
} from '../generated/build-constants';

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const TOKEN_TAIL = '[A-Za-z0-9_-]{43}';
const ACCESS_TOKEN = new RegExp(`^${escape(accessTokenPrefix)}${TOKEN_TAIL}$`);
const REFRESH_TOKEN = new RegExp(`^${escape(refreshTokenPrefix)}${TOKEN_TAIL}$`);
const CLIENT_ID = /^[A-Za-z0-9_-]{8,128}$/;
const IDEMPOTENCY_KEY = /^[A-Za-z0-9_-]{16,128}$/;
const VERSION_TAG = /^"qda1-[0-9a-f]{64}"$/;

/** The access-token prefix and exactly 43 characters of A–Z a–z 0–9 _ -. */
export function isAccessToken(value: unknown): value is string {
  return typeof value === 'string' && ACCESS_TOKEN.test(value);
}

/** The refresh-token prefix and exactly 43 characters of A–Z a–z 0–9 _ -. */
export function isRefreshToken(value: unknown): value is string {
  return typeof value === 'string' && REFRESH_TOKEN.test(value);
}

export function isClientIdForm(value: unknown): value is string {
  return typeof value === 'string' && CLIENT_ID.test(value);
}

export function isIdempotencyKey(value: unknown): value is string {
  return typeof value === 'string' && IDEMPOTENCY_KEY.test(value);
}

/** A dossier version tag: a double quote, "qda1-", 64 lower-case hex digits, a double quote. */
export function isVersionTag(value: unknown): value is string {
  return typeof value === 'string' && VERSION_TAG.test(value);
}

/** Prefixes a client identifier may not begin with, in any letter case. */
export const RESERVED_CLIENT_PREFIXES: readonly string[] = Object.freeze([
  accessTokenPrefix,
  dialogueTokenPrefix,
  secretKeyPrefix,
]);

// Shapes of live credentials that must never appear in a service answer the
// page keeps or shows: a dialogue token, one of the four service tokens, or a
// plan key. Letter case is ignored: a token written in capitals leaks as much.
const LEAK_SHAPES = new RegExp(
  [
    `${escape(dialogueTokenPrefix)}[0-9a-f]{64}`,
    `(?:${[accessTokenPrefix, refreshTokenPrefix, secretKeyPrefix, webhookSecretPrefix].map(escape).join('|')})${TOKEN_TAIL}`,
    `${escape(serviceAbbreviation)}_(?:${planWords.map(escape).join('|')})_[0-9a-f]{64}`,
  ].join('|'),
  'i',
);

/** Whether a text holds anything shaped like a credential of the service. */
export function containsCredentialShape(text: string): boolean {
  return LEAK_SHAPES.test(text);
}
