// Brings a new step into view by its top, with the least scrolling: each box
// that scrolls it, from the nearest out, is scrolled only when less of the
// element shows than the box can hold of it (the whole of it when it fits,
// else half the box's height from its top), and then only as far as needed
// to show it whole, or its top at the box's top when it is taller than the
// view. An element that shows as it should stays where it is, so nothing
// moves without need.
//
// Nor does a step bring a control under the pointer where it rests (the
// control the person last pressed aside): of the scrolls that show the
// element, the least one that leaves the pointer over no other control is
// taken, so that a second press where the person just pressed meets nothing
// new; a scroll that shows it whole comes before one that shows less, even
// one past the end of the box's content, for which room is given at its end
// (end-room.ts). When the element shows already and a control other than
// the one pressed lies under the pointer still resting where it pressed, the
// least scroll that frees it is taken too. When every scroll would leave a
// control there, the least scroll is taken. Call it before the page is
// painted (a layout effect): the control then never shows under the pointer.
//
//   useLayoutEffect(() => revealTop(question.current), [asked]);
//   useLayoutEffect(() => freePointer(document), [shown]);   // what a press changed, under the pointer
import { endRoom, scrollWithRoom } from './end-room';
import { acts, blockedMoves, CONTROLS, controlUnder, freeMove, isFree, run, settledRect } from './pointer-room';
import { pointerPlace, pressedElement, restsWherePressed, type PointerPlace } from './pointer-watch';

/** How much of the element must show under its top at the least: about two lines. */
const SHOWN_UNDER_TOP = 48;

/** The control the pointer rests on when the person pressed it last, else null. */
function keptControl(document: Document, point: PointerPlace): Element | null {
  const under = document.elementFromPoint(point.x, point.y)?.closest(CONTROLS) ?? null;
  const pressed = pressedElement();
  return under !== null && pressed !== null && (under === pressed || under.contains(pressed)) ? under : null;
}

/** The control other than the one last pressed that lies under the pointer resting where it pressed, else null. */
function strayControl(document: Document): Element | null {
  const point = pointerPlace();
  if (point === null || !restsWherePressed()) return null;
  const under = document.elementFromPoint(point.x, point.y)?.closest(CONTROLS) ?? null;
  return under !== null && acts(under) && under !== keptControl(document, point) ? under : null;
}

/** Whether some of ELEMENT shows: inside every box that clips it, and the window. */
export function inView(element: Element): boolean {
  const view = element.ownerDocument.defaultView;
  if (view === null) return false;
  const r = element.getBoundingClientRect();
  let top = Math.max(r.top, 0);
  let bottom = Math.min(r.bottom, view.innerHeight);
  for (let box = element.parentElement; box !== null; box = box.parentElement) {
    if (view.getComputedStyle(box).overflowY === 'visible') continue;
    const seen = box.getBoundingClientRect();
    top = Math.max(top, seen.top);
    bottom = Math.min(bottom, seen.bottom);
  }
  return bottom > top && r.width > 0;
}

/** The whole numbers from FROM down to TO, both included; none when TO lies above FROM. */
function downFrom(from: number, to: number): number[] {
  return from >= to ? run(from, to) : [];
}

/** Where an element lies and what the box that scrolls it shows, in the window's pixels. */
export interface RevealPlace {
  readonly top: number;
  readonly bottom: number;
  /** What the box shows: its top and bottom inside the window. */
  readonly seenTop: number;
  readonly seenBottom: number;
}

/**
 * The scrolls of the box worth trying to reveal the element at PLACE, best first (a scroll of D
 * brings what lies D px lower up), or null when it shows as it should already.
 */
export function revealScrolls(place: RevealPlace, margin: number): number[] | null {
  const { top, bottom, seenTop, seenBottom } = place;
  const height = bottom - top;
  const room = seenBottom - seenTop;
  // What it should show: the whole of it when it fits, else half the view from its top; and
  // what will do, when showing that would bring a control under the pointer: half the view.
  const wanted = height <= room ? height : room / 2;
  const least = Math.min(height, room / 2);
  // From `up` (its first lines at the box's bottom) through what must show of it (shown, with
  // the margin when there is room for it) to `down` (its top at the box's top).
  const up = Math.round(top + Math.min(height, SHOWN_UNDER_TOP) - seenBottom + margin);
  const shows = (part: number) => Math.round(top + part - seenBottom + Math.max(0, Math.min(margin, room - part)));
  const enough = shows(wanted);
  const fair = shows(least);
  const down = Math.round(top - seenTop - margin);
  if (top < seenTop) return run(down, up);
  if (enough <= 0) return null;
  // Whole when it fits, else its top at the box's top; failing that, less, down to half the
  // view, then less still; never a scroll the other way.
  const whole = Math.min(Math.round(bottom - seenBottom + margin), down);
  return [...run(whole, down), ...downFrom(whole - 1, fair), ...downFrom(Math.min(whole, fair) - 1, Math.max(up, 1))];
}

export function revealTop(element: HTMLElement, margin = 16): void {
  const view = element.ownerDocument.defaultView;
  if (view === null) return;
  for (let box = element.parentElement; box !== null; box = box.parentElement) {
    if (!/auto|scroll/.test(view.getComputedStyle(box).overflowY)) continue;
    const seen = box.getBoundingClientRect();
    const r = settledRect(element);
    const top = Math.max(seen.top, 0);
    const bottom = Math.min(seen.bottom, view.innerHeight);
    let order = revealScrolls({ top: r.top, bottom: r.bottom, seenTop: top, seenBottom: bottom }, margin);
    if (order === null && strayControl(element.ownerDocument) !== null) {
      // Shown already, with a control come under the pointer: the least scroll either way that
      // keeps its first lines in view.
      const up = Math.round(r.top + Math.min(r.height, SHOWN_UNDER_TOP) - bottom + margin);
      const down = Math.round(r.top - top - margin);
      order = run(up, down).sort((a, b) => Math.abs(a) - Math.abs(b) || b - a);
    }
    if (order === null) continue;
    scrollBy(box, order, top, bottom, seen);
  }
}

/**
 * Scrolls BOX by the first of ORDER that leaves no control under the pointer when it rests
 * inside what the box shows (TOP to BOTTOM, within SEEN across), else by the first of ORDER.
 */
function scrollBy(box: HTMLElement, order: readonly number[], top: number, bottom: number, seen: DOMRect): void {
  const point = pointerPlace();
  const pointed = point !== null && point.x >= seen.left && point.x <= seen.right && point.y >= top && point.y <= bottom;
  const end = box.scrollHeight - endRoom(box) - box.clientHeight - box.scrollTop;
  if (!pointed) {
    scrollWithRoom(box, box.scrollTop + (order[0] ?? 0));
    return;
  }
  const blocked = blockedMoves(box, point, keptControl(box.ownerDocument, point));
  // Past the end of the box's content with room given there, in a box that scrolls its
  // content (another lays its content out to its height).
  const past = box.scrollHeight - endRoom(box) > box.clientHeight ? box.clientHeight : 0;
  scrollWithRoom(box, box.scrollTop + freeMove(order, blocked, [-box.scrollTop, end + past]));
}

/**
 * Frees the pointer where it rests after a press changed what lies under it (a step gone, a
 * view shown in its place): when a control other than the one pressed lies there, the box
 * that scrolls it takes the least scroll that leaves no control under the pointer, either
 * way, past its end with room if need be. Nothing moves when no scroll frees it.
 */
export function freePointer(document: Document): void {
  const point = pointerPlace();
  const view = document.defaultView;
  if (point === null || view === null || !restsWherePressed()) return;
  // Read where things settle: what has just come may still be rising into its place.
  const kept = keptControl(document, point);
  for (let box = document.elementFromPoint(point.x, point.y); box !== null; box = box.parentElement) {
    if (!(box instanceof HTMLElement) || !/auto|scroll/.test(view.getComputedStyle(box).overflowY)) continue;
    if (!controlUnder(box, point, kept)) return;
    const blocked = blockedMoves(box, point, kept);
    const end = box.scrollHeight - endRoom(box) - box.clientHeight - box.scrollTop;
    const order = run(-box.clientHeight, box.clientHeight).sort((a, b) => Math.abs(a) - Math.abs(b) || b - a);
    const move = freeMove(order, blocked, [-box.scrollTop, end + box.clientHeight]);
    if (move !== 0 && isFree(move, blocked)) scrollWithRoom(box, box.scrollTop + move);
    return;
  }
}
