import { describe, expect, it } from 'vitest';
import { decodeCanonicalBase64, encodeBase64 } from './base64';

describe('Base64', () => {
  it('round-trips every length around the padding cases and across encoding runs', () => {
    for (const length of [0, 1, 2, 3, 4, 5, 32_767, 32_768, 32_769, 100_000]) {
      const bytes = Uint8Array.from({ length }, (_, index) => (index * 151 + 7) % 256);
      const text = encodeBase64(bytes);
      expect(text.length).toBe(Math.ceil(length / 3) * 4);
      // Compared byte by byte without the matcher's deep walk, which takes
      // seconds for the larger buffers on a loaded machine.
      const decoded = decodeCanonicalBase64(text);
      expect(decoded).toBeInstanceOf(Uint8Array);
      expect(decoded?.length).toBe(length);
      expect(decoded?.findIndex((byte, index) => byte !== bytes[index])).toBe(-1);
    }
  });

  it('matches the standard alphabet and padding', () => {
    expect(encodeBase64(new Uint8Array([0xfb, 0xff, 0xbf]))).toBe('+/+/');
    expect(encodeBase64(new TextEncoder().encode('zorvik'))).toBe('em9ydmlr');
    expect(encodeBase64(new TextEncoder().encode('zo'))).toBe('em8=');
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
  ])('refuses %s', (_, text) => {
    expect(decodeCanonicalBase64(text)).toBeNull();
  });
});
