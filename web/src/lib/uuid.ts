// Identifiers the page makes and checks: lower-case version-4 UUIDs in
// canonical form (request identifiers, session identifiers, idempotency keys).
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const UUID_ANY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export function isUuidV4(value: unknown): value is string {
  return typeof value === 'string' && UUID_V4.test(value);
}

/** A lower-case UUID of any version (8-4-4-4-12 hexadecimal digits). */
export function isLowerCaseUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID_ANY.test(value);
}

/** A fresh random lower-case version-4 UUID from the system's random source. */
export function newUuidV4(): string {
  return crypto.randomUUID();
}

/** The source of fresh identifiers, replaced in tests. */
export type IdSource = () => string;
