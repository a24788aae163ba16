// Reads a JSON text as JSON.parse does, except that an object naming one key
// twice is refused: JSON.parse keeps the last value without a word, so two
// readers of the same text could each see a different record.
//
//   const value = parseStrictJson('{"a":1}');   // throws SyntaxError on '{"a":1,"a":2}'

const WHITESPACE = /[ \t\n\r]*/y;
const STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
const LITERAL = /true|false|null/y;

/** Deeper nesting is refused rather than risking the stack. */
const MAX_DEPTH = 512;

/** The value of a JSON text; throws SyntaxError when it is not exactly one JSON value or repeats a key. */
export function parseStrictJson(text: string): unknown {
  let at = 0;

  const fail = (): never => {
    throw new SyntaxError('not a JSON text without repeated keys');
  };

  const match = (pattern: RegExp): string | null => {
    pattern.lastIndex = at;
    const found = pattern.exec(text);
    if (found === null) return null;
    at = pattern.lastIndex;
    return found[0];
  };

  const space = (): void => void match(WHITESPACE);

  const take = (character: string): void => {
    space();
    if (text[at] !== character) fail();
    at += 1;
  };

  /** Whether the next character (after spaces) is `character`, taken when it is. */
  const next = (character: string): boolean => {
    space();
    if (text[at] !== character) return false;
    at += 1;
    return true;
  };

  // The token was checked against the JSON grammar; JSON.parse decodes its escapes.
  const string = (): string => JSON.parse(match(STRING) ?? fail()) as string;

  function object(depth: number): Record<string, unknown> {
    const result: Record<string, unknown> = {};
    if (next('}')) return result;
    const seen = new Set<string>();
    do {
      space();
      const key = string();
      if (seen.has(key)) fail();
      seen.add(key);
      take(':');
      // As JSON.parse does: an own property even for "__proto__".
      Object.defineProperty(result, key, { value: value(depth), enumerable: true, writable: true, configurable: true });
    } while (next(','));
    take('}');
    return result;
  }

  function array(depth: number): unknown[] {
    const result: unknown[] = [];
    if (next(']')) return result;
    do {
      result.push(value(depth));
    } while (next(','));
    take(']');
    return result;
  }

  function value(depth: number): unknown {
    if (depth > MAX_DEPTH) fail();
    if (next('{')) return object(depth + 1);
    if (next('[')) return array(depth + 1);
    if (text[at] === '"') return string();
    const literal = match(LITERAL);
    if (literal !== null) return literal === 'null' ? null : literal === 'true';
    const number = match(NUMBER);
    if (number !== null) return Number(number);
    return fail();
  }

  if (typeof text !== 'string') fail();
  const result = value(0);
  space();
  if (at !== text.length) fail();
  return result;
}
