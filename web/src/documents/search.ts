// Search in the documents of a dossier: a query matches when each of its
// words occurs in the document's name or text, compared without accents,
// case or extra white space; the excerpt shows the text around the first word.
import type { LocalDocument } from './records/document';

const COMBINING_MARKS = /\p{M}/gu;
const WHITE_SPACE_RUN = /\s+/g;

function foldCharacters(text: string): string {
  return text.normalize('NFD').replace(COMBINING_MARKS, '').toLocaleLowerCase('fr');
}

/** The text without accents, in lower case, with single spaces and trimmed. */
export function foldText(text: string): string {
  return foldCharacters(text).replace(WHITE_SPACE_RUN, ' ').trim();
}

function queryWords(query: string): string[] {
  return foldText(query).split(' ').filter((word) => word !== '');
}

// Folding a 2,000,000-character text takes a while; a document never changes,
// so its folded text is kept with it for the next keystroke of the query.
const foldedDocuments = new WeakMap<LocalDocument, string>();

function foldedDocument(document: LocalDocument): string {
  let folded = foldedDocuments.get(document);
  if (folded === undefined) {
    folded = foldText(`${document.name}\n${document.text}`);
    foldedDocuments.set(document, folded);
  }
  return folded;
}

export function matchesQuery(document: LocalDocument, query: string): boolean {
  const words = queryWords(query);
  if (words.length === 0) return true;
  const folded = foldedDocument(document);
  return words.every((word) => folded.includes(word));
}

const EXCERPT_BEFORE = 75;
const EXCERPT_LENGTH = 250;
const SINGLE_WHITE_SPACE = /^\s$/u;

/**
 * The index in `display` (a text with single spaces, trimmed) of the character
 * that folds to position `foldedIndex` of its folded form. Folding removes
 * accents written as separate marks and may change a character's length, so
 * the two positions differ; this walks the text and counts what each
 * character becomes, the way `foldText` makes it.
 */
function displayIndexOf(display: string, foldedIndex: number): number {
  let emitted = 0;
  let lastWasSpace = true; // a leading space is trimmed away
  let index = 0;
  for (const character of display) {
    let length: number;
    if (SINGLE_WHITE_SPACE.test(character)) {
      length = lastWasSpace ? 0 : 1;
      if (length === 1) lastWasSpace = true;
    } else {
      length = foldCharacters(character).length;
      if (length > 0) lastWasSpace = false;
    }
    if (emitted + length > foldedIndex) return index;
    emitted += length;
    index += character.length;
  }
  return display.length;
}

// Cut at a code-unit index without leaving half of a surrogate pair.
function startsInsidePair(text: string, index: number): boolean {
  const code = text.charCodeAt(index);
  return index > 0 && code >= 0xdc00 && code <= 0xdfff;
}

/**
 * About 250 characters of the text around the first word of the query, with
 * "…" where the text was cut.
 */
export function excerpt(text: string, query: string): string {
  const display = text.replace(WHITE_SPACE_RUN, ' ').trim();
  const words = queryWords(query);
  const found = words.length === 0 ? -1 : foldText(text).indexOf(words[0] ?? '');
  const at = found < 0 ? 0 : displayIndexOf(display, found);
  let start = Math.max(0, at - EXCERPT_BEFORE);
  if (startsInsidePair(display, start)) start += 1;
  let end = Math.min(display.length, start + EXCERPT_LENGTH);
  if (end < display.length && startsInsidePair(display, end)) end -= 1;
  return (start > 0 ? '…' : '') + display.slice(start, end) + (end < display.length ? '…' : '');
}
