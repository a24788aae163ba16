// A stand-in for the engine's Uint8Array.fromBase64 where the test
// environment has none, as lenient as the real one: ASCII white space is
// skipped anywhere, and only the "strict" last-chunk handling refuses a
// missing padding or stray bits under it.
//
//   const restore = installFakeBase64Engine();   // Uint8Array.fromBase64 = fakeBase64Engine
//   ... the code under test decodes over it ...
//   restore();
import type { EngineBase64Decoder } from '../lib/base64';

export const fakeBase64Engine: EngineBase64Decoder = (text, options) => {
  if (options.alphabet !== 'base64' || options.lastChunkHandling !== 'strict') throw new TypeError('options');
  const compact = text.replace(/[\t\n\f\r ]/g, '');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(compact) || compact.length % 4 !== 0) throw new SyntaxError('not Base64');
  const binary = atob(compact);
  if (btoa(binary) !== compact) throw new SyntaxError('stray bits');
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
};

/** Sets Uint8Array.fromBase64 (the fake by default, or none for null); the answer puts back what was there. */
export function installFakeBase64Engine(engine: EngineBase64Decoder | null = fakeBase64Engine): () => void {
  const had = Object.hasOwn(Uint8Array, 'fromBase64');
  const before: unknown = Reflect.get(Uint8Array, 'fromBase64');
  if (engine === null) Reflect.deleteProperty(Uint8Array, 'fromBase64');
  else Reflect.set(Uint8Array, 'fromBase64', engine);
  return () => {
    if (had) Reflect.set(Uint8Array, 'fromBase64', before);
    else Reflect.deleteProperty(Uint8Array, 'fromBase64');
  };
}
