// The shape rules of the sign-in's addresses, shared by the PKCE attempt and
// the sign-in port. They read a query the way the native sign-in rules do, so
// the page never accepts an address the native side would read differently.

/** Longest authorize or callback address accepted. */
export const MAX_SIGN_IN_URL = 4096;

/**
 * A text of at most `max` UTF-16 units with no backslash, no "#", no space, no
 * control character and no DEL.
 */
export function isPlainUrlText(value: unknown, max = MAX_SIGN_IN_URL): value is string {
  if (typeof value !== 'string' || value.length > max) return false;
  for (let i = 0; i < value.length; i += 1) {
    const unit = value.charCodeAt(i);
    if (unit <= 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit === 0x23 || unit === 0x5c) return false;
  }
  return true;
}

function decodeFormPart(text: string): string | null {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return null;
  }
}

/**
 * The parameters of a form-encoded query, or null when a piece has no name,
 * a name or value does not decode ("+" as a space, percent escapes forming
 * UTF-8), or a name repeats.
 */
export function parseQueryOnce(query: string): Map<string, string> | null {
  const parameters = new Map<string, string>();
  for (const piece of query.split('&')) {
    const equals = piece.indexOf('=');
    if (equals <= 0) return null;
    const name = decodeFormPart(piece.slice(0, equals));
    const value = decodeFormPart(piece.slice(equals + 1));
    if (name === null || value === null || parameters.has(name)) return null;
    parameters.set(name, value);
  }
  return parameters;
}

/**
 * The parameters of `url` when it is a plain address text that begins with
 * `base` + "?", else null.
 */
export function queryAfter(url: unknown, base: string): Map<string, string> | null {
  if (!isPlainUrlText(url) || !url.startsWith(base + '?')) return null;
  return parseQueryOnce(url.slice(base.length + 1));
}

/** The form encoding of `pairs` in their order, spaces as "+". */
export function formEncode(pairs: ReadonlyArray<readonly [string, string]>): string {
  return new URLSearchParams(pairs.map(([name, value]) => [name, value])).toString();
}

/**
 * Compares two texts in time that depends only on their lengths: the
 * exclusive-or of the lengths and of every pair of UTF-16 units up to the
 * longer length (a missing unit counts as 0) is folded, and only zero is equal.
 */
export function constantTimeEqual(a: string, b: string): boolean {
  let difference = a.length ^ b.length;
  const length = Math.max(a.length, b.length);
  for (let i = 0; i < length; i += 1) {
    difference |= (i < a.length ? a.charCodeAt(i) : 0) ^ (i < b.length ? b.charCodeAt(i) : 0);
  }
  return difference === 0;
}

/** Whether a parameter map holds exactly these names. */
export function hasExactNames(parameters: Map<string, string>, names: readonly string[]): boolean {
  return parameters.size === names.length && names.every((name) => parameters.has(name));
}
