// How the text items of a PDF page are put together into its text.
//
// The items' strings go one after the other, with a line feed after each item
// that ends a line. Nothing is put between the other items: a word is often
// drawn in pieces (a capital and small capitals, a change of font or of
// kerning), and the library already gives the gaps of left-to-right text as
// whitespace items of its own, so a space after every item would split such
// words ("R equest" for "Request"). Where the library leaves a gap without a
// whitespace item, the items' places tell it, and they are separated by a
// space:
// - on the same baseline, an item drawn back to the left of where the
//   previous one ended (a table cell overflowing into the next one, text
//   drawn out of order), or drawn well to the right of it;
// - an item raised or lowered (an index, an exponent, a footnote mark) that
//   starts apart from the previous one, or far back from it; one drawn right
//   against it, or slightly back over it, stays in the word (the letters of a
//   logo such as LaTeX, "Mme", "Cie");
// - an item whose baseline moved by half a font height or more: another line
//   (a table cell of several lines) that the library did not end;
// - an item drawn along another direction than the previous one (a turned
//   watermark, a turned label).
//
// Right-to-left text (Arabic, Persian, Hebrew) reads leftwards: an item
// follows the previous one when it ends where that one starts, to its left.
// The library gives no whitespace items there at all (it gives the glyphs of
// such text one by one when they are drawn leftwards), so the gap alone
// tells a word break, from a smaller width than in left-to-right text. Items
// of the two directions next to each other are read as near whichever side
// they touch, and a letter of one direction never makes a word with a letter
// of the other.
//
// Japanese and Chinese are written without spaces, and their typesetting
// draws a character back over the blank half of the punctuation before it
// (",", "(") or pulls small kana closer: next to such a character, an item
// drawn up to a whole character back still follows on.
//
// Some PDFs (LaTeX's older fonts, above all) draw an accented letter as two
// glyphs: the accent as a character of its own ("´", "ˆ", "¸"), then the
// letter drawn back under it, or the letter, then the accent drawn back over
// it. The library ends an item where the drawing goes back. An accent at the
// end of an item, with a letter drawn back under it at the start of the next
// one, or a letter at the end of an item, with an accent drawn back over its
// middle at the start of the next one, make that one letter, composed as a
// person types it ("é", "ç"); LaTeX's dotless "ı" and "ȷ" under an accent are
// "i" and "j" ("connaître"). So that the letter before an accent can still
// take it, the last character of each item is held back until the next item
// (or the page's end) tells what it is.

/** How far back (in font heights) an item on the same baseline must start to be taken apart. */
const BACK_TOLERANCE = 0.1;
/** How far ahead (in font heights) an item on the same baseline must start to be taken apart. */
const GAP_TOLERANCE = 0.3;
/** From this baseline shift (in font heights) on, an item is raised or lowered. */
const SHIFTED = 0.1;
/** Beyond this baseline shift (in font heights), an item is on another line. */
const OTHER_LINE = 0.5;
/** How far ahead (in font heights) a raised or lowered item must start to be taken apart. */
const SHIFTED_GAP_TOLERANCE = 0.03;
/** How far back (in font heights) a raised or lowered item must start to be taken apart. */
const SHIFTED_BACK_TOLERANCE = 0.5;
/**
 * How far ahead (in font heights) right-to-left text must start to be taken
 * apart: Arabic word spaces are 0.25 to 0.35 wide, while a letter that does
 * not join the next one stands up to 0.15 from it.
 */
const RIGHT_TO_LEFT_GAP_TOLERANCE = 0.2;
/** How far back (in font heights) right-to-left text must start to be taken apart (letters overlap where they join). */
const RIGHT_TO_LEFT_BACK_TOLERANCE = 0.5;
/** How far back (in font heights) an item next to a Japanese or Chinese character must start to be taken apart. */
const CJK_BACK_TOLERANCE = 1.1;
/** How far back (in font heights) a letter or an accent may be drawn and still be taken as drawn under or over the other. */
const ACCENT_REACH = 1.2;
/** The width (in font heights) taken for an accent drawn at the start of a longer item: the usual width of an accent glyph. */
const ACCENT_WIDTH = 0.5;
/** Two directions whose unit vectors' cross product is larger than this are different. */
const TURN_TOLERANCE = 0.01;
const STARTS_WITH_SPACE = /^\s/;
const ENDS_WITH_SPACE = /\s$/;
const LETTER = /^\p{L}$/u;
/** The spacing forms of the accents a PDF may draw apart, and the combining mark each stands for. */
const SPACING_ACCENTS: ReadonlyMap<string, string> = new Map([
  ['\u0060', '\u0300'], // grave
  ['\u00b4', '\u0301'], // acute
  ['\u005e', '\u0302'], // circumflex
  ['\u02c6', '\u0302'],
  ['\u007e', '\u0303'], // tilde
  ['\u02dc', '\u0303'],
  ['\u00af', '\u0304'], // macron
  ['\u02c9', '\u0304'],
  ['\u02d8', '\u0306'], // breve
  ['\u02d9', '\u0307'], // dot above
  ['\u00a8', '\u0308'], // diaeresis
  ['\u02da', '\u030a'], // ring above
  ['\u02dd', '\u030b'], // double acute
  ['\u02c7', '\u030c'], // caron
  ['\u00b8', '\u0327'], // cedilla
  ['\u02db', '\u0328'], // ogonek
]);
/** The marks drawn below the letter, which leave a dotless letter as it is. */
const BELOW = new Set(['\u0327', '\u0328']);
const DOTLESS: ReadonlyMap<string, string> = new Map([
  ['\u0131', 'i'],
  ['\u0237', 'j'],
]);
/** Han characters, kana, and the punctuation and full-width forms written with them. */
const CJK = /^[\p{sc=Han}\u3000-\u30ff\u31f0-\u31ff\ufe30-\ufe4f\uff00-\uffef]$/u;

/** An item drawn upright: its left and right edges, its baseline, its font height and its direction. */
interface Placed {
  readonly left: number;
  readonly right: number;
  readonly baseline: number;
  readonly height: number;
  readonly rightToLeft: boolean;
}

interface Drawn {
  /** Null when the item is not drawn upright. */
  readonly placed: Placed | null;
  /** The unit vector of the item's baseline, or null when its transform is unusable. */
  readonly direction: readonly [number, number] | null;
  /** The item's string (in reading order: the library turns right-to-left runs around). */
  readonly str: string;
}

interface TextItemFields {
  str?: unknown;
  hasEOL?: unknown;
  transform?: unknown;
  width?: unknown;
  height?: unknown;
  dir?: unknown;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function firstCharacter(str: string): string {
  const code = str.codePointAt(0);
  return code === undefined ? '' : String.fromCodePoint(code);
}

function lastCharacter(str: string): string {
  const pair = str.length > 1 ? (str.codePointAt(str.length - 2) as number) : 0;
  const code = pair > 0xffff ? pair : str.codePointAt(str.length - 1);
  return code === undefined ? '' : String.fromCodePoint(code);
}

function drawn(item: TextItemFields, str: string): Drawn {
  const t = item.transform;
  if (!Array.isArray(t) || t.length !== 6) return { placed: null, direction: null, str };
  const [a, b, c, , x, y] = t as unknown[];
  const length = finite(a) && finite(b) ? Math.hypot(a, b) : 0;
  const direction = length > 0 && Number.isFinite(length) ? ([(a as number) / length, (b as number) / length] as const) : null;
  const upright = finite(a) && a > 0 && b === 0 && c === 0 && finite(x) && finite(y) && finite(item.width) && finite(item.height);
  const placed = upright
    ? { left: x, right: x + (item.width as number), baseline: y, height: item.height as number, rightToLeft: item.dir === 'rtl' }
    : null;
  return { placed, direction, str };
}

/**
 * How far past the end of the previous item the next one starts, along the
 * way the text reads (negative: drawn back over it).
 */
function readingGap(previous: Placed, next: Placed): number {
  const rightwards = next.left - previous.right;
  const leftwards = previous.left - next.right;
  if (previous.rightToLeft === next.rightToLeft) return previous.rightToLeft ? leftwards : rightwards;
  return Math.abs(rightwards) <= Math.abs(leftwards) ? rightwards : leftwards;
}

/** Whether the places of two items drawn upright, one after the other, tell a word break. */
function placesApart(previous: Drawn, next: Drawn, p: Placed, n: Placed): boolean {
  const height = Math.max(p.height, n.height);
  const shift = Math.abs(n.baseline - p.baseline);
  if (shift > OTHER_LINE * height) return true;
  const last = lastCharacter(previous.str);
  const first = firstCharacter(next.str);
  if (p.rightToLeft !== n.rightToLeft && LETTER.test(last) && LETTER.test(first)) return true;
  const gap = readingGap(p, n);
  // An accent drawn back over the end of a word is in that word: on its last
  // letter, or (wider than a narrow letter) on the letter drawn under it next.
  if (SPACING_ACCENTS.has(first) && LETTER.test(last) && onOneLine(p, n) && gap < 0 && gap >= -ACCENT_REACH * height) return false;
  if (shift > SHIFTED * height) return gap > SHIFTED_GAP_TOLERANCE * height || gap < -SHIFTED_BACK_TOLERANCE * height;
  if (CJK.test(last) || CJK.test(first)) return gap < -CJK_BACK_TOLERANCE * height || gap > GAP_TOLERANCE * height;
  if (p.rightToLeft || n.rightToLeft) return gap < -RIGHT_TO_LEFT_BACK_TOLERANCE * height || gap > RIGHT_TO_LEFT_GAP_TOLERANCE * height;
  return gap < -BACK_TOLERANCE * height || gap > GAP_TOLERANCE * height;
}

function apart(previous: Drawn, next: Drawn): boolean {
  if (previous.placed !== null && next.placed !== null) return placesApart(previous, next, previous.placed, next.placed);
  if (previous.direction === null || next.direction === null) return false;
  const [px, py] = previous.direction;
  const [nx, ny] = next.direction;
  return Math.abs(px * ny - py * nx) > TURN_TOLERANCE;
}

/** The letter with the accent on it, composed. */
function withMark(letter: string, mark: string): string {
  const base = BELOW.has(mark) ? letter : (DOTLESS.get(letter) ?? letter);
  return `${base}${mark}`.normalize('NFC');
}

/** Whether two items drawn upright left to right are near enough for an accent of one to sit on a letter of the other. */
function onOneLine(p: Placed, n: Placed): boolean {
  return !p.rightToLeft && !n.rightToLeft && Math.abs(n.baseline - p.baseline) < OTHER_LINE * Math.max(p.height, n.height);
}

/**
 * The next item's string with the held character (the previous item's last)
 * made one letter with its first, when one is an accent drawn on the other;
 * else null.
 */
function accentJoined(previous: Drawn, next: Drawn, held: string): string | null {
  const p = previous.placed;
  const n = next.placed;
  if (p === null || n === null || !onOneLine(p, n)) return null;
  const height = Math.max(p.height, n.height);
  const gap = n.left - p.right;
  if (gap < -ACCENT_REACH * height) return null;
  const first = firstCharacter(next.str);
  const heldAccent = SPACING_ACCENTS.get(held);
  // An accent, then the letter drawn back under it.
  if (heldAccent !== undefined && LETTER.test(first) && gap < -BACK_TOLERANCE * height) {
    return withMark(first, heldAccent) + next.str.slice(first.length);
  }
  // A letter, then an accent drawn back with its middle over the letter.
  const nextAccent = SPACING_ACCENTS.get(first);
  if (nextAccent !== undefined && LETTER.test(held)) {
    const width = next.str.length === first.length ? n.right - n.left : ACCENT_WIDTH * height;
    if (n.left + width / 2 < p.right) return withMark(held, nextAccent) + next.str.slice(first.length);
  }
  return null;
}

export class PageTextJoiner {
  #previous: Drawn | null = null;
  #endsLine = true;
  #endsWithSpace = true;
  /** The previous item's last character, not given yet: the next item may draw an accent on it, or under it. */
  #held = '';

  /** The text the item adds to the page's text (the item's last character comes with the next item, or with end()). */
  add(item: unknown): string {
    if (typeof item !== 'object' || item === null) return '';
    const textItem = item as TextItemFields;
    if (typeof textItem.str !== 'string') return '';
    const str = textItem.str;
    const current = drawn(textItem, str);
    let text = this.#held + str;
    if (str !== '' && !this.#endsLine && this.#previous !== null) {
      const joined = accentJoined(this.#previous, current, this.#held);
      if (joined !== null) text = joined;
      else if (!this.#endsWithSpace && !STARTS_WITH_SPACE.test(str) && apart(this.#previous, current)) text = `${this.#held} ${str}`;
    }
    const endsLine = textItem.hasEOL === true;
    if (endsLine) {
      text += '\n';
      this.#held = '';
    } else if (str !== '') {
      this.#held = lastCharacter(text);
      text = text.slice(0, text.length - this.#held.length);
    } else {
      text = '';
    }
    if (str !== '') {
      this.#previous = current;
      this.#endsWithSpace = ENDS_WITH_SPACE.test(str);
    }
    if (str !== '' || endsLine) this.#endsLine = endsLine;
    return text;
  }

  /** What is left of the page's text once its last item is added. */
  end(): string {
    const held = this.#held;
    this.#held = '';
    return held;
  }
}
