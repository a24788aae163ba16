// SealedText: how a text record (the workspace, the synchronisation journal)
// is kept in local storage in protected mode. A compact JSON object
// {"version":1,"iv":…,"ciphertext":…} with both values in standard Base64;
// the ciphertext carries the GCM tag at its end. The record's label is bound
// in as additional data, so a sealed journal can never be opened as a
// workspace, nor the reverse.
//
//   const stored = await sealText(key, JSON.stringify(record));
//   const text = await openText(key, stored);   // throws on any mismatch

import { decodeCanonicalBase64, encodeBase64 } from '../lib/base64';
import { decryptBytes, drawIv, encryptBytes, IV_BYTES, TAG_BYTES } from './aes-gcm';

export const WORKSPACE_ADDITIONAL_DATA = 'zorvik.workspace.v1';
export const JOURNAL_ADDITIONAL_DATA = 'zorvik.synchronisation.v1';

// Bounds the work spent on a stored value before any decoding starts.
const MAX_CIPHERTEXT_CHARACTERS = 200_000_000;

const utf8 = new TextEncoder();

export async function sealText(key: CryptoKey, text: string, additionalData = WORKSPACE_ADDITIONAL_DATA): Promise<string> {
  const iv = drawIv();
  const plaintext = utf8.encode(text);
  try {
    const ciphertext = await encryptBytes(key, iv, additionalData, plaintext);
    // Written in this key order; readers never depend on it.
    return JSON.stringify({ version: 1, iv: encodeBase64(iv), ciphertext: encodeBase64(ciphertext) });
  } finally {
    plaintext.fill(0);
  }
}

function refuse(): never {
  // The stores put their own message on the failure; nothing about why a
  // stored value was refused leaves this module.
  throw new Error();
}

/** Opens a SealedText; throws a plain error on any check that fails. */
export async function openText(key: CryptoKey, stored: string, additionalData = WORKSPACE_ADDITIONAL_DATA): Promise<string> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    refuse();
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) refuse();
  const record = parsed as Record<string, unknown>;
  if (Object.keys(record).sort().join(',') !== 'ciphertext,iv,version') refuse();
  const { version, iv: ivText, ciphertext: ciphertextText } = record;
  if (version !== 1 || typeof ivText !== 'string' || typeof ciphertextText !== 'string') refuse();
  if (ciphertextText.length > MAX_CIPHERTEXT_CHARACTERS) refuse();

  const iv = decodeCanonicalBase64(ivText);
  const ciphertext = decodeCanonicalBase64(ciphertextText);
  if (iv === null || ciphertext === null || iv.length !== IV_BYTES || ciphertext.length < TAG_BYTES) refuse();

  let plaintext: Uint8Array<ArrayBuffer>;
  try {
    plaintext = await decryptBytes(key, iv, additionalData, ciphertext);
  } catch {
    refuse();
  }
  try {
    // ignoreBOM keeps a leading byte-order mark as part of the text, so the
    // opened text is exactly the sealed one.
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(plaintext);
  } catch {
    refuse();
  } finally {
    plaintext.fill(0);
  }
}
