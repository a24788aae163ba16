// A text folded for search (the page's one fold, lib/search-fold) together
// with the way back from a position in the folded text to the character of
// the original it comes from.
//
// The text is folded in chunks of a few thousand characters, each cut just
// after a white-space character where there is one near, else between two
// characters; as folding works character by character, the chunks' folds put
// together are the fold of the whole text. Each chunk notes where it starts
// in both texts; a position is found back by walking its one chunk only, not
// the whole text, folding each character again as the whole was folded.
import { collapseWhiteSpace, foldCharacters, isWhiteSpace } from '../lib/search-fold';

/** Characters of a chunk, and how far past that a white space to cut after is looked for. */
const CHUNK_LENGTH = 2048;
const CUT_SEARCH = 512;

export interface FoldedText {
  /** The folded text, as foldText (lib/search-fold) gives it. */
  readonly folded: string;
  /** For each chunk: where it starts in the original and in the folded text. */
  readonly starts: Int32Array;
  readonly foldedStarts: Int32Array;
  /** For each chunk: 1 when the folded text before it is empty or ends with a space (a leading space is dropped). */
  readonly afterSpace: Uint8Array;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** Where the chunk starting at `start` ends. */
function chunkEnd(text: string, start: number): number {
  const end = start + CHUNK_LENGTH;
  if (end >= text.length) return text.length;
  const limit = Math.min(text.length, end + CUT_SEARCH);
  for (let index = end; index < limit; index += 1) {
    if (isWhiteSpace(text, index)) return index + 1;
  }
  // No space near (a script written without them): cut between two characters.
  return isHighSurrogate(text.charCodeAt(end - 1)) ? end + 1 : end;
}

/**
 * Folds a text chunk by chunk, a slice at a time when asked (a long text can
 * take a tenth of a second, which a page busy with typing should not wait
 * for in one go).
 */
export class TextFolder {
  readonly #text: string;
  readonly #pieces: string[] = [];
  readonly #starts: number[] = [];
  readonly #foldedStarts: number[] = [];
  readonly #afterSpace: number[] = [];
  #length = 0;
  #endsWithSpace = true;
  #next = 0;

  constructor(text: string) {
    this.#text = text;
  }

  get done(): boolean {
    return this.#next >= this.#text.length;
  }

  /** Folds the next chunks, about `characters` of the text; answers whether the whole text is folded. */
  step(characters: number): boolean {
    const text = this.#text;
    const until = this.#next + characters;
    while (this.#next < text.length && this.#next < until) {
      const start = this.#next;
      const end = chunkEnd(text, start);
      let piece = collapseWhiteSpace(foldCharacters(text.slice(start, end)));
      this.#starts.push(start);
      this.#foldedStarts.push(this.#length);
      this.#afterSpace.push(this.#endsWithSpace ? 1 : 0);
      if (this.#endsWithSpace && piece.startsWith(' ')) piece = piece.slice(1);
      if (piece !== '') {
        this.#pieces.push(piece);
        this.#length += piece.length;
        this.#endsWithSpace = piece.endsWith(' ');
      }
      this.#next = end;
    }
    return this.done;
  }

  /** The folded text and its map, folding what is left first. */
  result(): FoldedText {
    this.step(Number.POSITIVE_INFINITY);
    let folded = this.#pieces.join('');
    if (folded.endsWith(' ')) folded = folded.slice(0, -1);
    return {
      folded,
      starts: Int32Array.from(this.#starts),
      foldedStarts: Int32Array.from(this.#foldedStarts),
      afterSpace: Uint8Array.from(this.#afterSpace),
    };
  }
}

export function foldWithMap(text: string): FoldedText {
  return new TextFolder(text).result();
}

/** The folds of the characters walked lately: a text holds few distinct characters, each met often. */
const characterFolds = new Map<string, string>();
const CHARACTER_FOLDS_KEPT = 4096;

function foldedCharacter(character: string): string {
  let folded = characterFolds.get(character);
  if (folded === undefined) {
    folded = foldCharacters(character);
    if (characterFolds.size >= CHARACTER_FOLDS_KEPT) characterFolds.clear();
    characterFolds.set(character, folded);
  }
  return folded;
}

/**
 * The index in `text` of the character whose fold holds position
 * `foldedIndex` of `map.folded` (made from `text`); text.length when there is
 * none.
 */
export function originalIndexOf(text: string, map: FoldedText, foldedIndex: number): number {
  if (foldedIndex < 0 || foldedIndex >= map.folded.length) return text.length;
  // The last chunk starting at or before the position in the folded text.
  let low = 0;
  let high = map.foldedStarts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if ((map.foldedStarts[middle] as number) <= foldedIndex) low = middle;
    else high = middle - 1;
  }
  // Walk the chunk counting what each character becomes, as the fold made it:
  // its fold, where a run of white space, also one spanning several
  // characters, counts as one space and none after a space.
  let emitted = map.foldedStarts[low] as number;
  let lastWasSpace = map.afterSpace[low] === 1;
  let index = map.starts[low] as number;
  while (index < text.length) {
    const character = String.fromCodePoint(text.codePointAt(index) as number);
    const folded = foldedCharacter(character);
    let length = 0;
    for (let unit = 0; unit < folded.length; unit += 1) {
      const space = isWhiteSpace(folded, unit);
      if (!space || !lastWasSpace) length += 1;
      lastWasSpace = space;
    }
    if (emitted + length > foldedIndex) return index;
    emitted += length;
    index += character.length;
  }
  return text.length;
}
