// The record of a document attached to an account dossier, as the native
// dossier-files feature hands it over; the page checks it again with the
// same rules before it keeps or shows it.
import { exactRecord, isCanonicalInstant } from '../lib/records';
import { isWellFormedText } from '../lib/utf8';
import { isUuidV4 } from '../lib/uuid';

export const ACCOUNT_DOCUMENT_KINDS = ['contrat', 'courrier', 'decision', 'preuve', 'autre'] as const;
export const ACCOUNT_DOCUMENT_TYPES = ['application/pdf', 'text/plain'] as const;
export const ACCOUNT_DOCUMENT_MAX_BYTES = 10_485_760;
const NAME_MAX = 120;
const DESCRIPTION_MAX = 200;
const RECORD_KEYS = ['id', 'name', 'description', 'kind', 'mime', 'sizeBytes', 'sha256', 'createdAt'] as const;

export interface AccountDocumentRecord {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly kind: (typeof ACCOUNT_DOCUMENT_KINDS)[number];
  readonly mime: (typeof ACCOUNT_DOCUMENT_TYPES)[number];
  readonly sizeBytes: number;
  readonly sha256: string;
  readonly createdAt: string;
}

const CONTROL = /[\u0000-\u001f\u007f]/;
// Any white space but the plain space, in JavaScript's sense or Unicode's.
const OTHER_WHITE_SPACE = /[^\S ]|[\u0085]/u;
export const SHA256_HEX = /^[0-9a-f]{64}$/;

/** A text of at most `max` units: no control character, no lone surrogate, single spaces only, nothing to trim. */
export function isDocumentText(value: unknown, max: number): value is string {
  return (
    typeof value === 'string' &&
    value.length <= max &&
    !CONTROL.test(value) &&
    isWellFormedText(value) &&
    value === value.trim() &&
    !OTHER_WHITE_SPACE.test(value) &&
    !value.includes('  ')
  );
}

/** A document name: the text rule, 1 to 120 units, neither "." nor "..", no slash of either kind. */
export function isDocumentName(value: unknown): value is string {
  return (
    isDocumentText(value, NAME_MAX) && value.length > 0 && value !== '.' && value !== '..' && !value.includes('/') && !value.includes('\\')
  );
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value);
}

/** The record, checked and frozen in its key order; null when any rule fails. */
export function checkAccountDocument(value: unknown): AccountDocumentRecord | null {
  const record = exactRecord(value, RECORD_KEYS);
  if (record === null) return null;
  const { id, name, description, kind, mime, sizeBytes, sha256, createdAt } = record;
  const valid =
    isUuidV4(id) &&
    isDocumentName(name) &&
    isDocumentText(description, DESCRIPTION_MAX) &&
    oneOf(kind, ACCOUNT_DOCUMENT_KINDS) &&
    oneOf(mime, ACCOUNT_DOCUMENT_TYPES) &&
    typeof sizeBytes === 'number' &&
    Number.isSafeInteger(sizeBytes) &&
    sizeBytes >= 1 &&
    sizeBytes <= ACCOUNT_DOCUMENT_MAX_BYTES &&
    typeof sha256 === 'string' &&
    SHA256_HEX.test(sha256) &&
    isCanonicalInstant(createdAt);
  if (!valid) return null;
  return Object.freeze({ id, name, description, kind, mime, sizeBytes, sha256, createdAt });
}
