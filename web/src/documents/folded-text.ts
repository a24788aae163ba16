// A text folded for search (without accents, in lower case, with single
// spaces, trimmed) together with the way back from a position in the folded
// text to the character of the original it comes from.
//
// Folding works character by character: a letter's fold never depends on the
// letters around it. The one letter whose lower case does, the capital sigma
// ("ς" at the end of a word, "σ" elsewhere), folds to "σ" in both forms, as
// the final "ς" itself does; so a search for the start of a Greek word finds
// it, and a text can be folded in pieces cut anywhere.
//
// The text is folded in chunks of a few thousand characters, each cut just
// after a white-space character where there is one near, else between two
// characters; the chunks' folds put together are the fold of the whole text.
// Each chunk notes where it starts in both texts; a position is found back by
// walking its one chunk only, not the whole text.

const COMBINING_MARKS = /\p{M}/gu;
const FINAL_SIGMA = /\u03c2/g;
const WHITE_SPACE_RUN = /\s+/g;
const SINGLE_WHITE_SPACE = /^\s$/u;

/** Characters of a chunk, and how far past that a white space to cut after is looked for. */
const CHUNK_LENGTH = 2048;
const CUT_SEARCH = 512;

export function foldCharacters(text: string): string {
  return text.normalize('NFD').replace(COMBINING_MARKS, '').toLocaleLowerCase('fr').replace(FINAL_SIGMA, '\u03c3');
}

/** The text without accents, in lower case, with single spaces and trimmed. */
export function foldText(text: string): string {
  return foldCharacters(text).replace(WHITE_SPACE_RUN, ' ').trim();
}

export function isWhiteSpace(text: string, index: number): boolean {
  return SINGLE_WHITE_SPACE.test(text.charAt(index));
}

export interface FoldedText {
  /** The folded text, as foldText gives it. */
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
      let piece = foldCharacters(text.slice(start, end)).replace(WHITE_SPACE_RUN, ' ');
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
  // Walk the chunk counting what each character becomes, as the fold made it.
  let emitted = map.foldedStarts[low] as number;
  let lastWasSpace = map.afterSpace[low] === 1;
  let index = map.starts[low] as number;
  while (index < text.length) {
    const code = text.codePointAt(index) as number;
    const character = String.fromCodePoint(code);
    let length: number;
    if (isWhiteSpace(character, 0)) {
      length = lastWasSpace ? 0 : 1;
      lastWasSpace = true;
    } else {
      length = foldCharacters(character).length;
      if (length > 0) lastWasSpace = false;
    }
    if (emitted + length > foldedIndex) return index;
    emitted += length;
    index += character.length;
  }
  return text.length;
}
