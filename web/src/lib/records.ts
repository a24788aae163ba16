// Shapes of the records the page reads from outside (service answers, native
// results, stored records): a plain object holding exactly the expected keys.

/** An object made by an object literal or JSON.parse (no other prototype), not an array. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** Whether the object's own enumerable keys are exactly `keys` (any order). */
export function hasExactKeys(value: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.hasOwn(value, key));
}

/** A plain object with exactly `keys`, or null. */
export function exactRecord(value: unknown, keys: readonly string[]): Record<string, unknown> | null {
  return isPlainObject(value) && hasExactKeys(value, keys) ? value : null;
}

const CANONICAL_INSTANT = /^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$/;

/**
 * A UTC instant written as the page and the service write them: date, "T",
 * time with three digits of milliseconds, "Z", and equal to its own canonical
 * form, so no impossible date (30 February, hour 24) passes.
 */
export function isCanonicalInstant(value: unknown): value is string {
  if (typeof value !== 'string' || !CANONICAL_INSTANT.test(value)) return false;
  const time = Date.parse(value);
  return Number.isFinite(time) && new Date(time).toISOString() === value;
}
