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
/** Two directions whose unit vectors' cross product is larger than this are different. */
const TURN_TOLERANCE = 0.01;
const STARTS_WITH_SPACE = /^\s/;
const ENDS_WITH_SPACE = /\s$/;
const LETTER = /^\p{L}$/u;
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

export class PageTextJoiner {
  #previous: Drawn | null = null;
  #endsLine = true;
  #endsWithSpace = true;

  /** The text the item adds to the page's text. */
  add(item: unknown): string {
    if (typeof item !== 'object' || item === null) return '';
    const textItem = item as TextItemFields;
    if (typeof textItem.str !== 'string') return '';
    const str = textItem.str;
    const current = drawn(textItem, str);
    let text = str;
    if (str !== '' && !this.#endsLine && !this.#endsWithSpace && !STARTS_WITH_SPACE.test(str) && this.#previous !== null) {
      if (apart(this.#previous, current)) text = ` ${str}`;
    }
    const endsLine = textItem.hasEOL === true;
    if (endsLine) text += '\n';
    if (str !== '') {
      this.#previous = current;
      this.#endsWithSpace = ENDS_WITH_SPACE.test(str);
    }
    if (str !== '' || endsLine) this.#endsLine = endsLine;
    return text;
  }
}
