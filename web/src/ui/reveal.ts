// Brings a new step into view by its top, with the least scrolling: each box
// that scrolls it, from the nearest out, is scrolled only when the element's
// top (or the first lines under it) lies outside what that box shows, and
// then only as far as needed to show it whole, or its top when it is taller
// than the view. An element already in view stays where it is, so nothing
// moves without need.
//
// Nor does a step bring a control under the pointer where it rests (the
// control the person last pressed aside): of the scrolls that show the
// element, the least one that leaves the pointer over no other control is
// taken, so that a second press where the person just pressed meets nothing
// new. When the element shows already and a control other than the one
// pressed lies under the pointer still resting where it pressed, the least
// scroll that frees it is taken too. When only a scroll past the end of
// the box's content is free, room is given at its end for it (end-room.ts);
// when every scroll would leave a control there, the least scroll is taken. Call it before the page is
// painted (a layout effect): the control then never shows under the pointer.
//
//   useLayoutEffect(() => revealTop(question.current), [asked]);
import { endRoom, scrollWithRoom } from './end-room';
import { blockedMoves, CONTROLS, freeMove, isFree, run, settledRect } from './pointer-room';
import { pointerPlace, pressedElement, restsWherePressed, type PointerPlace } from './pointer-watch';

/** How much of the element must show under its top: about two lines. */
const SHOWN_UNDER_TOP = 48;

/** The control the pointer rests on when the person pressed it last, else null. */
function keptControl(document: Document, point: PointerPlace): Element | null {
  const under = document.elementFromPoint(point.x, point.y)?.closest(CONTROLS) ?? null;
  const pressed = pressedElement();
  return under !== null && pressed !== null && (under === pressed || under.contains(pressed)) ? under : null;
}

/** Whether a control other than the one last pressed lies under the pointer now. */
function controlUnderPointer(document: Document): boolean {
  const point = pointerPlace();
  if (point === null) return false;
  const under = document.elementFromPoint(point.x, point.y)?.closest(CONTROLS) ?? null;
  return under !== null && under !== keptControl(document, point);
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
    const shown = Math.min(r.height, SHOWN_UNDER_TOP);
    // The scrolls that show the element's top: from `up` (its first lines at
    // the box's bottom) to `down` (its top at the box's top).
    const up = Math.round(r.top + shown - bottom + margin);
    const down = Math.round(r.top - top - margin);
    let order: number[];
    if (r.top < top) {
      order = run(down, up);
    } else if (r.top + shown > bottom) {
      // Whole when it fits, else its top at the box's top; failing that, less.
      const whole = Math.min(Math.round(r.bottom - bottom + margin), down);
      order = [...run(whole, down), ...run(whole - 1, up)];
    } else if (restsWherePressed() && controlUnderPointer(element.ownerDocument)) {
      order = run(up, down).sort((a, b) => Math.abs(a) - Math.abs(b) || b - a);
    } else {
      continue;
    }
    const point = pointerPlace();
    const pointed = point !== null && point.x >= seen.left && point.x <= seen.right && point.y >= top && point.y <= bottom;
    let scroll = order[0] ?? 0;
    if (pointed) {
      const blocked = blockedMoves(box, point, keptControl(element.ownerDocument, point));
      const end = box.scrollHeight - endRoom(box) - box.clientHeight - box.scrollTop;
      scroll = freeMove(order, blocked, [-box.scrollTop, end]);
      // No free scroll within the box's content: one past its end, with room given there (in a
      // box that scrolls its content: another lays its content out to its height).
      const scrolls = box.scrollHeight - endRoom(box) > box.clientHeight;
      if (!isFree(scroll, blocked) && scrolls) scroll = order.find((d) => d > end && d <= end + box.clientHeight && isFree(d, blocked)) ?? scroll;
    }
    scrollWithRoom(box, box.scrollTop + scroll);
  }
}
