// Stand-ins for the engine's Uint8Array.fromBase64 and toBase64 where the
// test environment has none. The decoder is as lenient as the real one:
// ASCII white space is skipped anywhere, and only the "strict" last-chunk
// handling refuses a missing padding or stray bits under it.
//
//   const restore = installFakeBase64Engine();   // Uint8Array.fromBase64 and toBase64 = the fakes
//   ... the code under test decodes and encodes over them ...
//   restore();
import type { EngineBase64Decoder, EngineBase64Encoder } from '../lib/base64';

export const fakeBase64Engine: EngineBase64Decoder = (text, options) => {
  if (options.alphabet !== 'base64' || options.lastChunkHandling !== 'strict') throw new TypeError('options');
  const compact = text.replace(/[\t\n\f\r ]/g, '');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(compact) || compact.length % 4 !== 0) throw new SyntaxError('not Base64');
  const binary = atob(compact);
  if (btoa(binary) !== compact) throw new SyntaxError('stray bits');
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
};

export const fakeBase64Encoder: EngineBase64Encoder = function (this: Uint8Array) {
  let binary = '';
  for (const byte of this) binary += String.fromCharCode(byte);
  return btoa(binary);
};

function swap(target: object, name: string, value: unknown): () => void {
  const had = Object.hasOwn(target, name);
  const before: unknown = Reflect.get(target, name);
  if (value === null) Reflect.deleteProperty(target, name);
  else Reflect.set(target, name, value);
  return () => {
    if (had) Reflect.set(target, name, before);
    else Reflect.deleteProperty(target, name);
  };
}

/**
 * Sets Uint8Array.fromBase64 and Uint8Array.prototype.toBase64 (the fakes by
 * default, or none for null); the answer puts back what was there.
 */
export function installFakeBase64Engine(engine: EngineBase64Decoder | null = fakeBase64Engine): () => void {
  const decoder = swap(Uint8Array, 'fromBase64', engine);
  const encoder = swap(Uint8Array.prototype, 'toBase64', engine === null ? null : fakeBase64Encoder);
  return () => {
    encoder();
    decoder();
  };
}
