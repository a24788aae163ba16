// How the text items of a PDF page are put together into its text.
//
// The items' strings go one after the other, with a line feed after each item
// that ends a line. Nothing is put between the other items: a word is often
// drawn in pieces (a capital and small capitals, a change of font or of
// kerning), and the library already gives the gaps of the layout as
// whitespace items of their own, so a space after every item would split such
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
/** Two directions whose unit vectors' cross product is larger than this are different. */
const TURN_TOLERANCE = 0.01;
const STARTS_WITH_SPACE = /^\s/;
const ENDS_WITH_SPACE = /\s$/;

/** An item drawn upright left to right: where it starts and ends, its baseline and its font height. */
interface Placed {
  readonly start: number;
  readonly end: number;
  readonly baseline: number;
  readonly height: number;
}

interface Drawn {
  /** Null when the item is not drawn upright left to right. */
  readonly placed: Placed | null;
  /** The unit vector of the item's baseline, or null when its transform is unusable. */
  readonly direction: readonly [number, number] | null;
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

function drawn(item: TextItemFields): Drawn {
  const t = item.transform;
  if (!Array.isArray(t) || t.length !== 6) return { placed: null, direction: null };
  const [a, b, c, , x, y] = t as unknown[];
  const length = finite(a) && finite(b) ? Math.hypot(a, b) : 0;
  const direction = length > 0 && Number.isFinite(length) ? ([(a as number) / length, (b as number) / length] as const) : null;
  const upright =
    item.dir !== 'rtl' && finite(a) && a > 0 && b === 0 && c === 0 && finite(x) && finite(y) && finite(item.width) && finite(item.height);
  const placed = upright ? { start: x, end: x + (item.width as number), baseline: y, height: item.height as number } : null;
  return { placed, direction };
}

/** Whether the places of two items drawn upright left to right, one after the other, tell a word break. */
function placesApart(previous: Placed, next: Placed): boolean {
  const height = Math.max(previous.height, next.height);
  const shift = Math.abs(next.baseline - previous.baseline);
  const gap = next.start - previous.end;
  if (shift > OTHER_LINE * height) return true;
  if (shift > SHIFTED * height) return gap > SHIFTED_GAP_TOLERANCE * height || gap < -SHIFTED_BACK_TOLERANCE * height;
  return gap < -BACK_TOLERANCE * height || gap > GAP_TOLERANCE * height;
}

function apart(previous: Drawn, next: Drawn): boolean {
  if (previous.placed !== null && next.placed !== null) return placesApart(previous.placed, next.placed);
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
    const current = drawn(textItem);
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
