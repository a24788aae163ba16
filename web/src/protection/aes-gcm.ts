// The one cipher of everything the page keeps on the device: AES-GCM with the
// 256-bit local data key, a fresh 12-byte IV for every sealing and a 128-bit
// tag that Web Crypto appends to the ciphertext. Reusing an IV under one key
// would void GCM's guarantees, so no caller ever passes one in for sealing.

export const IV_BYTES = 12;
export const TAG_BYTES = 16;
const TAG_BITS = TAG_BYTES * 8;
export const LOCAL_DATA_KEY_BYTES = 32;

const utf8 = new TextEncoder();

function subtle(): SubtleCrypto {
  const value = globalThis.crypto?.subtle;
  if (value === undefined) {
    throw new Error('Web Crypto unavailable');
  }
  return value;
}

/** The additional data bound into a record: the UTF-8 bytes of its label. */
export function additionalDataBytes(label: string): Uint8Array<ArrayBuffer> {
  return utf8.encode(label);
}

export function drawIv(): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES));
}

export async function encryptBytes(
  key: CryptoKey,
  iv: Uint8Array<ArrayBuffer>,
  additionalData: string,
  plaintext: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const sealed = await subtle().encrypt(
    { name: 'AES-GCM', iv, additionalData: additionalDataBytes(additionalData), tagLength: TAG_BITS },
    key,
    plaintext,
  );
  return new Uint8Array(sealed);
}

/** Rejects when the key, the additional data or any byte does not match. */
export async function decryptBytes(
  key: CryptoKey,
  iv: Uint8Array<ArrayBuffer>,
  additionalData: string,
  ciphertext: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const plain = await subtle().decrypt(
    { name: 'AES-GCM', iv, additionalData: additionalDataBytes(additionalData), tagLength: TAG_BITS },
    key,
    ciphertext,
  );
  return new Uint8Array(plain);
}

/**
 * Imports the 32 key bytes as a key that can never be read back out of Web
 * Crypto, then wipes the bytes: after this the key exists only inside the
 * crypto implementation and the keychain.
 */
export async function importLocalDataKey(bytes: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  try {
    if (bytes.length !== LOCAL_DATA_KEY_BYTES) {
      throw new Error('local data key of the wrong length');
    }
    return await subtle().importKey('raw', bytes, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
  } finally {
    bytes.fill(0);
  }
}
