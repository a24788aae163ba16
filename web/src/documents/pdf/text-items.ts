// How the text items of a PDF page are put together into its text.
//
// The items' strings go one after the other, with a line feed after each item
// that ends a line. Nothing is put between the other items: a word is often
// drawn in pieces (a capital and small capitals, a change of font or of
// kerning), and the library already gives the gaps of the layout as
// whitespace items of their own, so a space after every item would split such
// words ("R equest" for "Request"). The one gap it leaves without a whitespace
// item is text drawn back to the left of where the previous item ended on the
// same line (a table cell overflowing into the next one, text drawn out of
// order): such items are separated by a space.

/** How far back (in font heights) the next item must start to be taken apart. */
const BACK_TOLERANCE = 0.1;
const STARTS_WITH_SPACE = /^\s/;
const ENDS_WITH_SPACE = /\s$/;

interface Placed {
  /** Where the item ends and the height of its font, for left-to-right text drawn upright; else null. */
  readonly end: number;
  readonly height: number;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The item's start and end along an upright left-to-right line, or null when it is drawn otherwise. */
function placement(item: { transform?: unknown; width?: unknown; height?: unknown; dir?: unknown }): { start: number; end: number; height: number } | null {
  const t = item.transform;
  if (!Array.isArray(t) || t.length !== 6 || item.dir === 'rtl') return null;
  const [a, b, c, , x] = t as unknown[];
  if (!finite(a) || a <= 0 || b !== 0 || c !== 0 || !finite(x) || !finite(item.width) || !finite(item.height)) return null;
  return { start: x, end: x + item.width, height: item.height };
}

export class PageTextJoiner {
  #previous: Placed | null = null;
  #endsLine = true;
  #endsWithSpace = true;

  /** The text the item adds to the page's text. */
  add(item: unknown): string {
    const textItem = item as { str?: unknown; hasEOL?: unknown; transform?: unknown; width?: unknown; height?: unknown; dir?: unknown };
    if (typeof textItem.str !== 'string') return '';
    const str = textItem.str;
    const place = placement(textItem);
    let text = str;
    if (str !== '' && !this.#endsLine && !this.#endsWithSpace && !STARTS_WITH_SPACE.test(str) && place !== null && this.#previous !== null) {
      if (place.start < this.#previous.end - BACK_TOLERANCE * Math.max(place.height, this.#previous.height)) text = ` ${str}`;
    }
    const endsLine = textItem.hasEOL === true;
    if (endsLine) text += '\n';
    if (str !== '') {
      this.#previous = place === null ? null : { end: place.end, height: place.height };
      this.#endsWithSpace = ENDS_WITH_SPACE.test(str);
    }
    if (str !== '' || endsLine) this.#endsLine = endsLine;
    return text;
  }
}
