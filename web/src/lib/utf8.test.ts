import { describe, expect, it } from 'vitest';
import { utf8LengthWithin } from './utf8';

describe('utf8LengthWithin', () => {
  it.each([
    ['ascii', 'abc', 3, 3],
    ['two-byte letters', 'éé', 4, 4],
    ['a letter outside the basic plane', '𝄞', 4, 4],
    ['one byte over the limit', 'éé', 3, null],
    ['more units than the limit', 'abcd', 3, null],
    ['a lone high surrogate', 'a\ud800b', 10, null],
    ['a lone low surrogate', '\udc00', 10, null],
    ['a surrogate pair in the wrong order', '\udc00\ud800', 10, null],
    ['not a text', 12, 10, null],
  ])('%s', (_, text, limit, expected) => {
    expect(utf8LengthWithin(text, limit)).toBe(expected);
  });
});
