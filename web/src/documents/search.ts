// Search in the documents of a dossier: a query matches when each of its
// words occurs in the document's name or text, compared without accents,
// case or extra white space; the excerpt shows the text around the first word.
//
// A document never changes, so its folded text and the map back to its text
// are made once and kept with it, and its excerpt is kept for the query's
// first word: a keystroke then costs a look-up in the folded texts, not a
// fold of every text again.
import { collapseWhiteSpace, foldedWords, foldText, isWhiteSpace } from '../lib/search-fold';
import { foldWithMap, type FoldedText, originalIndexOf, TextFolder } from './folded-text';
import type { LocalDocument } from './records/document';

interface SearchedDocument {
  readonly name: string;
  readonly text: FoldedText;
  /** Where the query's first word was last looked for in the folded text (-1: absent). */
  found: { readonly word: string; readonly index: number } | null;
  /** The excerpt last shown, and the query word it is for. */
  excerpt: { readonly word: string; readonly shown: string } | null;
}

const searchedDocuments = new WeakMap<LocalDocument, SearchedDocument>();
// Documents whose preparation has begun, and how far it went.
const folding = new WeakMap<LocalDocument, TextFolder>();

function searched(document: LocalDocument): SearchedDocument {
  let entry = searchedDocuments.get(document);
  if (entry === undefined) {
    const text = (folding.get(document) ?? new TextFolder(document.text)).result();
    folding.delete(document);
    entry = { name: foldText(document.name), text, found: null, excerpt: null };
    searchedDocuments.set(document, entry);
  }
  return entry;
}

/**
 * A slice of the folding done between two yields to the page while
 * preparing: at most this many characters, and no longer than a few
 * milliseconds, in steps of a few thousand characters, so that a key typed
 * meanwhile is answered within a frame even on a busy machine.
 */
const PREPARE_SLICE = 131_072;
const PREPARE_STEP = 16_384;
const PREPARE_SLICE_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Folds the next slice of the text; answers whether the whole text is folded. */
function foldSlice(folder: TextFolder): boolean {
  const until = performance.now() + PREPARE_SLICE_MS;
  for (let folded = 0; folded < PREPARE_SLICE; folded += PREPARE_STEP) {
    if (folder.step(PREPARE_STEP)) return true;
    if (performance.now() >= until) return false;
  }
  return folder.done;
}

/**
 * Folds the documents' texts ahead of a search, a slice at a time with the
 * page free in between, so that the first keystroke of a search does not
 * wait for every long text to be folded. A search that comes first folds
 * what is left itself. Stops when the signal is aborted.
 */
export async function prepareSearch(documents: readonly LocalDocument[], signal: AbortSignal): Promise<void> {
  for (const document of documents) {
    if (searchedDocuments.has(document)) continue;
    let folder = folding.get(document);
    if (folder === undefined) {
      folder = new TextFolder(document.text);
      folding.set(document, folder);
    }
    while (!foldSlice(folder)) {
      await nextTask();
      if (signal.aborted) return;
      // A search may have finished this document meanwhile.
      if (searchedDocuments.has(document)) break;
    }
    searched(document);
    await nextTask();
    if (signal.aborted) return;
  }
}

/**
 * The first index of `word` in the document's folded text. Typing makes each
 * word longer one letter at a time, and a word found first at some index is
 * never found before the first index of its beginning: the look-up goes on
 * from there rather than from the start of a long text.
 */
function firstIndex(entry: SearchedDocument, word: string): number {
  const last = entry.found;
  if (last !== null && last.word === word) return last.index;
  const from = last !== null && word.startsWith(last.word) ? last.index : 0;
  const index = from < 0 ? -1 : entry.text.folded.indexOf(word, from);
  entry.found = { word, index };
  return index;
}

export function matchesQuery(document: LocalDocument, query: string): boolean {
  const words = foldedWords(query);
  if (words.length === 0) return true;
  const entry = searched(document);
  return words.every((word, position) =>
    entry.name.includes(word) || (position === 0 ? firstIndex(entry, word) >= 0 : entry.text.folded.includes(word)),
  );
}

const EXCERPT_BEFORE = 75;
const EXCERPT_LENGTH = 250;

function isLowSurrogate(text: string, index: number): boolean {
  const code = text.charCodeAt(index);
  return code >= 0xdc00 && code <= 0xdfff;
}

/**
 * About 250 characters of the text, white space shown as single spaces,
 * from 75 before the character at `at` (an index in `text`), with "…" where
 * the text was cut; never half of a surrogate pair. Walks the original text
 * around `at` only, counting a run of white space as the one space it shows.
 */
function excerptAround(text: string, at: number): string {
  let first = 0;
  while (first < text.length && isWhiteSpace(text, first)) first += 1;
  let end = text.length;
  while (end > first && isWhiteSpace(text, end - 1)) end -= 1;
  let start = Math.max(first, Math.min(at, end));
  for (let before = 0; before < EXCERPT_BEFORE && start > first; before += 1) {
    if (isWhiteSpace(text, start - 1)) {
      while (start > first && isWhiteSpace(text, start - 1)) start -= 1;
    } else {
      start -= 1;
    }
  }
  if (start > first && isLowSurrogate(text, start)) start += 1;
  let stop = start;
  for (let shown = 0; shown < EXCERPT_LENGTH && stop < end; shown += 1) {
    if (isWhiteSpace(text, stop)) {
      while (stop < end && isWhiteSpace(text, stop)) stop += 1;
    } else {
      stop += 1;
    }
  }
  if (stop < end && isLowSurrogate(text, stop)) stop -= 1;
  return (start > first ? '…' : '') + collapseWhiteSpace(text.slice(start, stop)) + (stop < end ? '…' : '');
}

function excerptAt(text: string, folded: FoldedText, found: number): string {
  return excerptAround(text, found < 0 ? 0 : originalIndexOf(text, folded, found));
}

/**
 * About 250 characters of the text around the first word of the query, with
 * "…" where the text was cut.
 */
export function excerpt(text: string, query: string): string {
  const word = foldedWords(query)[0];
  const folded = foldWithMap(text);
  return excerptAt(text, folded, word === undefined ? -1 : folded.folded.indexOf(word));
}

/** The excerpt of a document's text for the query, made once per document and query word. */
export function documentExcerpt(document: LocalDocument, query: string): string {
  const entry = searched(document);
  const word = foldedWords(query)[0] ?? '';
  if (entry.excerpt === null || entry.excerpt.word !== word) {
    entry.excerpt = { word, shown: excerptAt(document.text, entry.text, word === '' ? -1 : firstIndex(entry, word)) };
  }
  return entry.excerpt.shown;
}
