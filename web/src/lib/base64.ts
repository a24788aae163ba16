// Standard Base64 (RFC 4648 alphabet, "=" padding) for binary values kept in
// the page's storage. Decoding is strict: a text that our own encoder could
// not have written (a foreign character, missing padding, stray bits in the
// last character) is refused rather than read approximately.

// String.fromCharCode takes its arguments on the stack; runs of 32 KiB keep
// large buffers well inside every engine's argument limit.
const ENCODE_RUN_BYTES = 32_768;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const SEXTETS = new Int8Array(128).fill(-1);
for (let index = 0; index < ALPHABET.length; index += 1) {
  SEXTETS[ALPHABET.charCodeAt(index)] = index;
}
const PAD = 0x3d;

/** The engine's own encoder, `Uint8Array.prototype.toBase64`, called on the bytes. */
export type EngineBase64Encoder = (this: Uint8Array) => string;

/** The engine's encoder when it has one (recent engines), else null. */
export function engineBase64Encoder(): EngineBase64Encoder | null {
  const encoder: unknown = Reflect.get(Uint8Array.prototype, 'toBase64');
  return typeof encoder === 'function' ? (encoder as EngineBase64Encoder) : null;
}

/** Standard Base64 with padding, by the engine's encoder where it has one (the same text), else in script. */
export function encodeBase64(bytes: Uint8Array): string {
  const engine = engineBase64Encoder();
  // Its defaults are the standard alphabet with padding.
  if (engine !== null) return engine.call(bytes);
  let binary = '';
  for (let start = 0; start < bytes.length; start += ENCODE_RUN_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(start, start + ENCODE_RUN_BYTES));
  }
  return btoa(binary);
}

function sextet(text: string, index: number): number {
  const code = text.charCodeAt(index);
  return code < 128 ? (SEXTETS[code] ?? -1) : -1;
}

/** The engine's own decoder, `Uint8Array.fromBase64`, as far as its options are used here. */
export type EngineBase64Decoder = (
  text: string,
  options: { alphabet: 'base64'; lastChunkHandling: 'strict' },
) => Uint8Array<ArrayBuffer>;

/** The engine's decoder when it has one (recent engines), else null. */
export function engineBase64Decoder(): EngineBase64Decoder | null {
  const decoder: unknown = Reflect.get(Uint8Array, 'fromBase64');
  return typeof decoder === 'function' ? (decoder.bind(Uint8Array) as EngineBase64Decoder) : null;
}

/**
 * The strict decoder over the engine's one when given, else in script; both
 * refuse and accept exactly the same texts (see decodeCanonicalBase64).
 */
export function canonicalBase64Decoder(engine: EngineBase64Decoder | null): (text: string) => Uint8Array<ArrayBuffer> | null {
  if (engine === null) return decodeInScript;
  return (text) => {
    if (text.length % 4 !== 0) return null;
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      // Any character outside the alphabet and "=" throws, and "strict"
      // refuses a misplaced or missing padding and stray bits under it.
      bytes = engine(text, { alphabet: 'base64', lastChunkHandling: 'strict' });
    } catch {
      return null;
    }
    // The one leniency left, ASCII white space, is skipped by the engine: a
    // text holding some (four characters or more, as the length is a
    // multiple of 4) decodes to fewer bytes than its length announces.
    const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
    return bytes.length === (text.length / 4) * 3 - padding ? bytes : null;
  };
}

/**
 * The bytes of a canonical standard Base64 text, or null: the length is a
 * multiple of 4, only the alphabet appears before at most two final "=", and
 * the unused low bits of the last group are zero (re-encoding gives the same
 * text). Decoded by the engine where it can, else in script.
 */
export function decodeCanonicalBase64(text: string): Uint8Array<ArrayBuffer> | null {
  return canonicalBase64Decoder(engineBase64Decoder())(text);
}

function decodeInScript(text: string): Uint8Array<ArrayBuffer> | null {
  const length = text.length;
  if (length % 4 !== 0) return null;
  const padding = length === 0 ? 0 : text.charCodeAt(length - 1) !== PAD ? 0 : text.charCodeAt(length - 2) === PAD ? 2 : 1;
  const dataLength = length - padding;
  for (let index = 0; index < dataLength; index += 1) {
    if (sextet(text, index) < 0) return null;
  }
  // The bits the padding stands for must be zero, or two texts would decode
  // to the same bytes.
  if ((padding === 2 && (sextet(text, dataLength - 1) & 0x0f) !== 0) ||
      (padding === 1 && (sextet(text, dataLength - 1) & 0x03) !== 0)) {
    return null;
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) {
    bytes[index] = binary.charCodeAt(index);
  }
  return bytes;
}

/** Unpadded URL-safe Base64 (RFC 4648 section 5), as OAuth's PKCE values use it. */
export function encodeBase64Url(bytes: Uint8Array): string {
  return encodeBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
