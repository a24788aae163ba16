import { describe, expect, it } from 'vitest';
import { parseStrictJson } from './strict-json';

describe('parseStrictJson', () => {
  it.each([
    ['a record', '{"version":2,"scopes":["a","b"],"rotation":"ready"}'],
    ['spaces between every token', ' { "a" : [ 1 , -2.5e3 , true , false , null ] , "b" : { } , "c" : [ ] } '],
    ['escapes and letters beyond the basic plane', '["\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9", "𝄞 é"]'],
    ['the same key in sibling objects', '[{"a":1},{"a":2}]'],
    ['a bare value', '0'],
    ['"__proto__" as a key', '{"__proto__":{"x":1}}'],
  ])('reads %s as JSON.parse does', (_, text) => {
    expect(parseStrictJson(text)).toStrictEqual(JSON.parse(text));
  });

  it('keeps "__proto__" as an own key, not as the prototype', () => {
    const value = parseStrictJson('{"__proto__":{"x":1}}') as Record<string, unknown>;
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value)).toEqual(['__proto__']);
  });

  it.each([
    ['a repeated key', '{"a":1,"a":2}'],
    ['a repeated key in a nested object', '{"a":{"b":1,"c":2,"b":1}}'],
    ['a repeated key written with an escape', '{"a":1,"\\u0061":1}'],
    ['an empty text', ''],
    ['a trailing comma', '{"a":1,}'],
    ['a trailing value', '{} {}'],
    ['a leading zero', '01'],
    ['a single-quoted text', "['a']"],
    ['a control character in a text', '"a\nb"'],
    ['an unknown escape', '"\\x41"'],
    ['a key that is not a text', '{a:1}'],
    ['a literal with more letters', '[nulll]'],
    ['nesting beyond 512 levels', `${'['.repeat(600)}${']'.repeat(600)}`],
  ])('refuses %s', (_, text) => {
    expect(() => parseStrictJson(text)).toThrow(SyntaxError);
  });
});
