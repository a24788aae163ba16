import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeBase64Engine, installFakeBase64Engine } from '../testing/fake-base64-engine';
import { decodeCanonicalBase64, encodeBase64 } from './base64';

// The same cases in script and over engine coders (fakes as lenient as the
// real ones), as the module picks them.
describe.each([
  ['in script', null],
  ['over the engine coders', fakeBase64Engine],
] as const)('Base64 %s', (_, engine) => {
  let restore: () => void = () => undefined;
  beforeEach(() => {
    restore = installFakeBase64Engine(engine);
  });
  afterEach(() => restore());
  const decode = decodeCanonicalBase64;

  it('writes the standard alphabet and padding', () => {
    expect(encodeBase64(new Uint8Array([0xfb, 0xff, 0xbf]))).toBe('+/+/');
    expect(encodeBase64(new TextEncoder().encode('zorvik'))).toBe('em9ydmlr');
    expect(encodeBase64(new TextEncoder().encode('zo'))).toBe('em8=');
    expect(encodeBase64(new Uint8Array(0))).toBe('');
  });

  it('round-trips every length around the padding cases and across encoding runs', () => {
    for (const length of [0, 1, 2, 3, 4, 5, 32_767, 32_768, 32_769, 100_000]) {
      const bytes = Uint8Array.from({ length }, (_, index) => (index * 151 + 7) % 256);
      const text = encodeBase64(bytes);
      expect(text.length).toBe(Math.ceil(length / 3) * 4);
      // Compared byte by byte without the matcher's deep walk, which takes
      // seconds for the larger buffers on a loaded machine.
      const decoded = decode(text);
      expect(decoded).toBeInstanceOf(Uint8Array);
      expect(decoded?.length).toBe(length);
      expect(decoded?.findIndex((byte, index) => byte !== bytes[index])).toBe(-1);
    }
  });

  it('reads the standard alphabet and padding', () => {
    expect(Array.from(decode('+/+/') ?? [])).toEqual([0xfb, 0xff, 0xbf]);
    expect(new TextDecoder().decode(decode('em8=') ?? undefined)).toBe('zo');
    expect(decode('')).toEqual(new Uint8Array(0));
  });

  it.each([
    ['missing padding', 'em8'],
    ['URL-safe alphabet', '-_-_'],
    ['white space', 'em9y dmlr'],
    ['a trailing line break', 'em9ydmlr\n'],
    ['padding in the middle', 'em8=em8='],
    ['three padding characters', 'e==='],
    ['stray bits under "=="', 'eB=='],
    ['stray bits under "="', 'em9='],
    ['a non-ASCII character', 'em9ydmlé'],
    ['a line break inside a group', 'em9y\ndmlr'],
    ['a tab', '\tem9ydmlr'],
    ['a padding group alone', '===='],
    ['one character', 'e'],
    ['white space making up the length', 'em8 '],
    ['four spaces after the last group', 'em9ydmlr    '],
    ['four line breaks between groups', 'em9y\n\n\n\ndmlr'],
    ['four tabs after the padding', 'em8=\t\t\t\t'],
  ])('refuses %s', (_, text) => {
    expect(decode(text)).toBeNull();
  });
});
