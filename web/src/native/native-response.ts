// The check of a NativeResponse record before anything of it is used: exactly
// the seven keys, the request it answers, an accepted status, and a body whose
// canonical Base64 decodes to exactly `bodyBytes` bytes of valid UTF-8.
import { decodeCanonicalBase64 } from '../lib/base64';
import { isPlainObject } from '../lib/records';
import { decodeUtf8Strict } from '../lib/utf8';
import { serviceOrigin } from '../generated/build-constants';
import { DOSSIERS_PATH } from './native-request';

export interface NativeResponse {
  readonly requestId: string;
  readonly url: string;
  readonly status: number;
  readonly redirected: false;
  readonly contentType: 'application/json';
  readonly bodyBase64: string;
  readonly bodyBytes: number;
}

const KEYS = ['requestId', 'url', 'status', 'redirected', 'contentType', 'bodyBase64', 'bodyBytes'] as const;

/** Whether the service may answer this request with this status. */
export function isAcceptedStatus(status: number, path: string, method: string): boolean {
  if (status === 200 || status === 202) return true;
  if (status === 201) return method === 'POST' && path === DOSSIERS_PATH;
  return status >= 400 && status <= 599;
}

/**
 * The body bytes of a record answering `requestId` for `path` and `method`,
 * or null when the record breaks any rule.
 */
export function checkNativeResponse(
  record: unknown,
  expected: { requestId: string; path: string; method: string; bodyLimit: number },
): { status: number; body: Uint8Array<ArrayBuffer> } | null {
  if (!isPlainObject(record)) return null;
  const keys = Object.keys(record);
  if (keys.length !== KEYS.length || !KEYS.every((key) => Object.hasOwn(record, key))) return null;
  const { requestId, url, status, redirected, contentType, bodyBase64, bodyBytes } = record;
  if (requestId !== expected.requestId || url !== serviceOrigin + expected.path) return null;
  if (redirected !== false || contentType !== 'application/json') return null;
  if (typeof status !== 'number' || !Number.isInteger(status) || !isAcceptedStatus(status, expected.path, expected.method)) {
    return null;
  }
  if (typeof bodyBytes !== 'number' || !Number.isInteger(bodyBytes) || bodyBytes < 1 || bodyBytes > expected.bodyLimit) {
    return null;
  }
  if (typeof bodyBase64 !== 'string' || bodyBase64.length !== 4 * Math.ceil(bodyBytes / 3)) return null;
  // Decoded by the engine where it can (the alphabet, the padding and its
  // zero bits checked there), and its UTF-8 checked by the engine's decoder.
  const body = decodeCanonicalBase64(bodyBase64);
  if (body === null || body.length !== bodyBytes || decodeUtf8Strict(body) === null) return null;
  return { status, body };
}
