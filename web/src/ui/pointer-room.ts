// What a move of the page's content (a box scrolled, a window placed) would
// bring under the pointer's point: the moves that put a control there (one
// that acts when pressed: a field one types into only takes the caret), so
// that the least move that puts none can be chosen.
//
//   const blocked = blockedMoves(box, point, kept);      // ranges of moves, px
//   const move = freeMove([0, 1, -1, 2, -2], blocked, [-40, 40]);
//
// A move is counted as a scroll: a move of D brings what lies D px below the
// point up to it (a box's scrollTop growing by D); a window shifted down by S
// is a move of -S. Places are read as they will settle: an element that rises
// into place (an animation's translation) is read at its end place.
import type { PointerPlace } from './pointer-watch';

/** What a person can press or type into. */
export const CONTROLS = 'button, input:not([type=hidden]), select, textarea, summary, a[href], label, [tabindex]:not([tabindex="-1"])';

/**
 * What acts when it is pressed: the controls but the fields one types into (and their labels),
 * which a press only gives the caret. A press that meets one of those does nothing the person
 * did not mean.
 */
const TYPED = 'input:not([type]), input[type=text], input[type=search], input[type=email], input[type=number], input[type=password], input[type=tel], input[type=url], textarea';

export function acts(control: Element): boolean {
  if (control.matches(TYPED)) return false;
  if (control instanceof HTMLLabelElement) return control.control === null || !control.control.matches(TYPED);
  return true;
}

/** How far a control is kept from the pointer's point: a hand that drifts a little still meets none. */
const CLEARANCE = 8;

/**
 * How far what comes rises into its place (the `rise` animation of screens.css):
 * on its way a control passes over the place under its end place.
 */
const RISE = 10;

/** The vertical translation of E and its ancestors (up to the document), as drawn now. */
function translation(e: Element, cache: Map<Element, number>): number {
  const view = e.ownerDocument.defaultView;
  let total = 0;
  for (let a: Element | null = e; a !== null && view !== null; a = a.parentElement) {
    let own = cache.get(a);
    if (own === undefined) {
      const matrix = view.getComputedStyle(a).transform;
      const values = /^matrix(3d)?\((.*)\)$/.exec(matrix ?? '');
      const parts = values === null ? [] : (values[2] ?? '').split(',').map(Number);
      own = values === null ? 0 : (values[1] === '3d' ? parts[13] : parts[5]) ?? 0;
      cache.set(a, Number.isFinite(own) ? own : 0);
    }
    total += own;
  }
  return total;
}

/** The element's box where it settles: as drawn, less the translations that carry it now. */
export function settledRect(e: Element, cache = new Map<Element, number>()): { top: number; bottom: number; left: number; right: number; height: number } {
  const r = e.getBoundingClientRect();
  const dy = translation(e, cache);
  return { top: r.top - dy, bottom: r.bottom - dy, left: r.left, right: r.right, height: r.height };
}

/** The moves of ROOT's content that would put one of its controls other than KEPT under POINT, as closed ranges. */
export function blockedMoves(root: ParentNode, point: PointerPlace, kept: Element | null): [number, number][] {
  const blocked: [number, number][] = [];
  const cache = new Map<Element, number>();
  for (const control of root.querySelectorAll(CONTROLS)) {
    if (!acts(control) || (kept !== null && (control === kept || control.contains(kept) || kept.contains(control)))) continue;
    const r = settledRect(control, cache);
    if (r.height === 0 || r.right === r.left || point.x < r.left - CLEARANCE || point.x > r.right + CLEARANCE) continue;
    blocked.push([Math.floor(r.top - point.y - CLEARANCE), Math.ceil(r.bottom - point.y + CLEARANCE + RISE)]);
  }
  return blocked;
}

/** Whether a control of ROOT other than KEPT lies under POINT, where it settles. */
export function controlUnder(root: ParentNode, point: PointerPlace, kept: Element | null): boolean {
  const cache = new Map<Element, number>();
  for (const control of root.querySelectorAll(CONTROLS)) {
    if (!acts(control) || (kept !== null && (control === kept || control.contains(kept) || kept.contains(control)))) continue;
    const r = settledRect(control, cache);
    if (r.height > 0 && point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) return true;
  }
  return false;
}

/**
 * The first move in ORDER within REACH (the least and the most that can be made) that puts no
 * control under the pointer; else the first within reach, else the first of ORDER, else none.
 */
export function freeMove(order: readonly number[], blocked: readonly [number, number][], reach: readonly [number, number]): number {
  const possible = order.filter((d) => d >= reach[0] && d <= reach[1]);
  return possible.find((d) => isFree(d, blocked)) ?? possible[0] ?? order[0] ?? 0;
}

/** Whether the move D puts no control under the pointer. */
export function isFree(d: number, blocked: readonly [number, number][]): boolean {
  return blocked.every(([from, to]) => d < from || d > to);
}

/** The whole numbers from FROM to TO, both included, in that direction. */
export function run(from: number, to: number): number[] {
  const step = to >= from ? 1 : -1;
  const found: number[] = [];
  for (let d = from; step > 0 ? d <= to : d >= to; d += step) found.push(d);
  return found;
}
