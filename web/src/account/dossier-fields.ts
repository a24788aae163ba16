// The eight fields of an account dossier and the record the service sends,
// with their rules. The fields travel as JSON in one fixed key order, so the
// page can compare what the service echoes with what it sent, text for text.
//
//   const fields = checkDossierFields(input);      // frozen copy, or null
//   const body = dossierFieldsJson(fields);         // the exact body sent
//   const record = parseDossierRecord(value);      // frozen, or null
import { exactRecord, isCanonicalInstant, isPlainObject } from '../lib/records';
import { isWellFormedText } from '../lib/utf8';
import { isUuidV4 } from '../lib/uuid';
import { isVersionTag } from '../service/service-tokens';

export const DOSSIER_MODES = ['avocat', 'particulier'] as const;
export const DOSSIER_STATUSES = ['active', 'archived'] as const;
export type DossierMode = (typeof DOSSIER_MODES)[number];
export type DossierStatus = (typeof DOSSIER_STATUSES)[number];

export const DOSSIER_FIELD_KEYS = ['title', 'question', 'notes', 'mode', 'status', 'tags', 'internalReference', 'dueAt'] as const;
const DOSSIER_KEYS = ['id', ...DOSSIER_FIELD_KEYS, 'createdAt', 'updatedAt'] as const;

export const DOSSIER_LIMITS = Object.freeze({
  title: 160,
  question: 4_000,
  notes: 20_000,
  tags: 12,
  tag: 32,
  internalReference: 80,
});

export interface AccountDossierFields {
  readonly title: string;
  readonly question: string;
  readonly notes: string;
  readonly mode: DossierMode;
  readonly status: DossierStatus;
  readonly tags: readonly string[];
  readonly internalReference: string;
  /** A calendar date "YYYY-MM-DD", or null. */
  readonly dueAt: string | null;
}

export interface AccountDossier extends AccountDossierFields {
  readonly id: string;
  readonly createdAt: string;
  readonly updatedAt: string;
}

export interface AccountDossierRecord {
  readonly dossier: AccountDossier;
  /** The version tag: a double quote, "qda1-", 64 lower-case hex digits, a double quote. */
  readonly etag: string;
}

const OTHER_WHITE_SPACE = /[^\S ]/;
const CALENDAR_DATE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

/** A text of `min` to `max` UTF-16 units that equals itself trimmed and converts to UTF-8 without loss. */
function isFieldText(value: unknown, min: number, max: number): value is string {
  return (
    typeof value === 'string' &&
    value.length >= min &&
    value.length <= max &&
    value === value.trim() &&
    isWellFormedText(value)
  );
}

/** One tag: 1 to 32 units, trimmed, and no white space but single spaces. */
function isTag(value: unknown): value is string {
  return isFieldText(value, 1, DOSSIER_LIMITS.tag) && !OTHER_WHITE_SPACE.test(value) && !value.includes('  ');
}

function areTags(value: unknown): value is readonly string[] {
  if (!Array.isArray(value) || value.length > DOSSIER_LIMITS.tags) return false;
  const seen = new Set<string>();
  for (const tag of value as unknown[]) {
    if (!isTag(tag)) return false;
    const folded = tag.toLocaleLowerCase('fr');
    if (seen.has(folded)) return false;
    seen.add(folded);
  }
  return true;
}

/** A real calendar date: read as UTC midnight and written back, it comes out unchanged. */
export function isCalendarDate(value: unknown): value is string {
  if (typeof value !== 'string' || !CALENDAR_DATE.test(value)) return false;
  const time = Date.parse(`${value}T00:00:00.000Z`);
  return Number.isFinite(time) && new Date(time).toISOString().slice(0, 10) === value;
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value);
}

/** The fields, checked in full and frozen in their key order; null when any rule fails. */
export function checkDossierFields(value: unknown): AccountDossierFields | null {
  const fields = exactRecord(value, DOSSIER_FIELD_KEYS);
  if (fields === null) return null;
  const { title, question, notes, mode, status, tags, internalReference, dueAt } = fields;
  const valid =
    isFieldText(title, 1, DOSSIER_LIMITS.title) &&
    isFieldText(question, 0, DOSSIER_LIMITS.question) &&
    isFieldText(notes, 0, DOSSIER_LIMITS.notes) &&
    oneOf(mode, DOSSIER_MODES) &&
    oneOf(status, DOSSIER_STATUSES) &&
    areTags(tags) &&
    isFieldText(internalReference, 0, DOSSIER_LIMITS.internalReference) &&
    (dueAt === null || isCalendarDate(dueAt));
  if (!valid) return null;
  return Object.freeze({
    title: title as string,
    question: question as string,
    notes: notes as string,
    mode: mode as DossierMode,
    status: status as DossierStatus,
    tags: Object.freeze([...(tags as string[])]),
    internalReference: internalReference as string,
    dueAt: dueAt as string | null,
  });
}

/** The fields' JSON in their fixed key order: the body sent and the text echoes are compared with. */
export function dossierFieldsJson(fields: AccountDossierFields): string {
  const { title, question, notes, mode, status, tags, internalReference, dueAt } = fields;
  return JSON.stringify({ title, question, notes, mode, status, tags, internalReference, dueAt });
}

/** The eight fields of a dossier, without its identity and times. */
export function fieldsOf(dossier: AccountDossierFields): AccountDossierFields {
  const { title, question, notes, mode, status, tags, internalReference, dueAt } = dossier;
  return Object.freeze({ title, question, notes, mode, status, tags, internalReference, dueAt });
}

/** A service record {dossier, etag}, checked and frozen; null when it breaks the contract. */
export function parseDossierRecord(value: unknown): AccountDossierRecord | null {
  const record = exactRecord(value, ['dossier', 'etag']);
  if (record === null || !isVersionTag(record.etag) || !isPlainObject(record.dossier)) return null;
  const dossier = exactRecord(record.dossier, DOSSIER_KEYS);
  if (dossier === null) return null;
  const { id, createdAt, updatedAt, ...rest } = dossier;
  const fields = checkDossierFields(rest);
  if (fields === null || !isUuidV4(id) || !isCanonicalInstant(createdAt) || !isCanonicalInstant(updatedAt)) return null;
  return Object.freeze({
    dossier: Object.freeze({ id, ...fields, createdAt, updatedAt }),
    etag: record.etag,
  });
}
