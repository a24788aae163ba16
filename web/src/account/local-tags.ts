// Two details of a local dossier have no field on the account: its category
// and the person (or title) it is linked to. They travel inside the account
// dossier's tags, in tags this codec owns: those beginning, in any letter
// case, with "@q1k" (the category) or "@q1c" (the linked person, escaped and
// cut into numbered chunks). Every other tag is the user's and is kept as is.
//
//   writeLocalTags(['urgent'], { related: 'Jean ~ Dupont', category: 'client' })
//     → ['urgent', '@q1c0/1:Jean~s~~~sDupont', '@q1k:client']
//   readLocalTags(thoseTags) → { related: 'Jean ~ Dupont', category: 'client' }
import { isWellFormedText } from '../lib/utf8';
import { DOSSIER_LIMITS } from './dossier-fields';

export const LOCAL_CATEGORIES = ['client', 'affaire', 'problematique', 'matiere'] as const;
export type LocalCategory = (typeof LOCAL_CATEGORIES)[number];

export interface LocalTagFields {
  /** The linked person or title; empty when absent. */
  readonly related: string;
  /** One of the four categories; empty when absent. */
  readonly category: LocalCategory | '';
}

export const LOCAL_TAG_MESSAGES = Object.freeze({
  ambiguousPerson: 'Les informations de client du compte sont ambiguës.',
  incompletePerson: 'Les informations de client du compte sont incomplètes.',
  ambiguousText: 'Les informations de classement du compte sont ambiguës.',
  ambiguousCategory: 'La catégorie du compte est ambiguë.',
  cannotSync: 'Les informations du dossier ne peuvent pas être synchronisées.',
  noRoom: 'Le classement du dossier dépasse la place disponible sur le compte.',
});

/** A tag this codec cannot read, or fields it cannot write; the message says which. */
export class LocalTagsError extends Error {
  override readonly name = 'LocalTagsError';
}

const PERSON_PREFIX = '@q1c';
const CATEGORY_PREFIX = '@q1k';
const PERSON_TAG = /^@q1c(0|[1-9][0-9]*)\/([1-9][0-9]*):(.+)$/;
const CHUNK_UNITS = 21;
const MAX_CHUNKS = 12;
export const RELATED_MAX = 200;

function isPersonTag(tag: string): boolean {
  return tag.toLowerCase().startsWith(PERSON_PREFIX);
}

function isCategoryTag(tag: string): boolean {
  return tag.toLowerCase().startsWith(CATEGORY_PREFIX);
}

/** Whether a tag belongs to this codec. */
export function isLocalTag(tag: string): boolean {
  return isPersonTag(tag) || isCategoryTag(tag);
}

function isLocalCategory(value: unknown): value is LocalCategory {
  return typeof value === 'string' && (LOCAL_CATEGORIES as readonly string[]).includes(value);
}

// White space in either sense: JavaScript's (which has U+FEFF) and Unicode's
// (which has U+0085); none of it may reach a tag unescaped.
const WHITE_SPACE = /[\s\p{White_Space}]/u;

/** "~" → "~~", a space → "~s", other white space and control characters → "~u" and four hex digits. */
export function escapeRelated(text: string): string {
  let escaped = '';
  for (let i = 0; i < text.length; i += 1) {
    const character = text.charAt(i);
    const unit = text.charCodeAt(i);
    if (character === '~') escaped += '~~';
    else if (character === ' ') escaped += '~s';
    else if (unit < 0x20 || unit === 0x7f || WHITE_SPACE.test(character)) escaped += `~u${unit.toString(16).padStart(4, '0')}`;
    else escaped += character;
  }
  return escaped;
}

const HEX4 = /^[0-9a-f]{4}$/;

/** The text of an escaped form, or null for a "~" sequence that is not one of the three. */
function unescapeRelated(escaped: string): string | null {
  let text = '';
  for (let i = 0; i < escaped.length; i += 1) {
    const character = escaped.charAt(i);
    if (character !== '~') {
      text += character;
      continue;
    }
    const next = escaped.charAt(i + 1);
    if (next === '~') {
      text += '~';
      i += 1;
    } else if (next === 's') {
      text += ' ';
      i += 1;
    } else if (next === 'u' && HEX4.test(escaped.slice(i + 2, i + 6))) {
      text += String.fromCharCode(parseInt(escaped.slice(i + 2, i + 6), 16));
      i += 5;
    } else {
      return null;
    }
  }
  return text;
}

/** Pieces of 21 UTF-16 units; a piece that would end between the two halves of a pair ends one unit earlier. */
export function chunkEscaped(escaped: string): string[] {
  const chunks: string[] = [];
  let start = 0;
  while (start < escaped.length) {
    let end = Math.min(start + CHUNK_UNITS, escaped.length);
    const last = escaped.charCodeAt(end - 1);
    const after = escaped.charCodeAt(end);
    if (end < escaped.length && last >= 0xd800 && last <= 0xdbff && after >= 0xdc00 && after <= 0xdfff) end -= 1;
    chunks.push(escaped.slice(start, end));
    start = end;
  }
  return chunks;
}

function fail(message: string): never {
  throw new LocalTagsError(message);
}

/** The linked person and category held in `tags`; throws LocalTagsError when they are ambiguous or incomplete. */
export function readLocalTags(tags: readonly string[]): LocalTagFields {
  const chunks = new Map<number, string>();
  let count: number | null = null;
  for (const tag of tags) {
    if (!isPersonTag(tag)) continue;
    const match = PERSON_TAG.exec(tag);
    if (match === null) fail(LOCAL_TAG_MESSAGES.ambiguousPerson);
    const index = Number(match[1]);
    const total = Number(match[2]);
    const chunk = match[3] as string;
    if (chunk.length > CHUNK_UNITS || total > MAX_CHUNKS || index >= total) fail(LOCAL_TAG_MESSAGES.ambiguousPerson);
    if ((count !== null && total !== count) || chunks.has(index)) fail(LOCAL_TAG_MESSAGES.ambiguousPerson);
    count = total;
    chunks.set(index, chunk);
  }
  let related = '';
  if (count !== null) {
    if (chunks.size < count) fail(LOCAL_TAG_MESSAGES.incompletePerson);
    let joined = '';
    for (let index = 0; index < count; index += 1) joined += chunks.get(index) as string;
    const text = unescapeRelated(joined);
    // Only the one escaped form of a text is accepted, so a text never has two spellings.
    if (text === null || text.length > RELATED_MAX || !isWellFormedText(text) || escapeRelated(text) !== joined) {
      fail(LOCAL_TAG_MESSAGES.ambiguousText);
    }
    related = text;
  }

  const categoryTags = tags.filter(isCategoryTag);
  if (categoryTags.length > 1) fail(LOCAL_TAG_MESSAGES.ambiguousCategory);
  let category: LocalCategory | '' = '';
  const only = categoryTags[0];
  if (only !== undefined) {
    const value = only.slice(CATEGORY_PREFIX.length + 1);
    if (!only.startsWith(`${CATEGORY_PREFIX}:`) || !isLocalCategory(value)) fail(LOCAL_TAG_MESSAGES.ambiguousCategory);
    category = value;
  }
  return Object.freeze({ related, category });
}

/** The user's tags of `existing`, then the codec's tags for `fields`; throws LocalTagsError. */
export function writeLocalTags(existing: readonly string[], fields: LocalTagFields): string[] {
  try {
    readLocalTags(existing);
  } catch {
    fail(LOCAL_TAG_MESSAGES.cannotSync);
  }
  const { related, category } = fields;
  if (typeof related !== 'string' || related.length > RELATED_MAX || !isWellFormedText(related)) fail(LOCAL_TAG_MESSAGES.cannotSync);
  if (category !== '' && !isLocalCategory(category)) fail(LOCAL_TAG_MESSAGES.cannotSync);

  const tags = existing.filter((tag) => !isLocalTag(tag));
  if (related !== '') {
    const chunks = chunkEscaped(escapeRelated(related));
    chunks.forEach((chunk, index) => tags.push(`${PERSON_PREFIX}${index}/${chunks.length}:${chunk}`));
  }
  if (category !== '') tags.push(`${CATEGORY_PREFIX}:${category}`);
  if (tags.length > DOSSIER_LIMITS.tags || tags.some((tag) => tag.length > DOSSIER_LIMITS.tag)) fail(LOCAL_TAG_MESSAGES.noRoom);
  return tags;
}
