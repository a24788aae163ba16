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
// pressed has come under the pointer still resting where it pressed, the
// least scroll that frees it is taken too. When every scroll would leave a
// control there, the least scroll is taken. Call it before the page is
// painted (a layout effect): the control then never shows under the pointer.
//
//   useLayoutEffect(() => revealTop(question.current), [asked]);
import { blockedMoves, CONTROLS, freeMove, run, settledRect } from './pointer-room';
import { pointerPlace, pressedElement, restsWherePressed, type PointerPlace } from './pointer-watch';

/** How much of the element must show under its top: about two lines. */
const SHOWN_UNDER_TOP = 48;

/** The control the pointer rests on when the person pressed it last, else null. */
function keptControl(document: Document, point: PointerPlace): Element | null {
  const under = document.elementFromPoint(point.x, point.y)?.closest(CONTROLS) ?? null;
  const pressed = pressedElement();
  return under !== null && pressed !== null && (under === pressed || under.contains(pressed)) ? under : null;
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
    } else if (restsWherePressed()) {
      order = run(up, down).sort((a, b) => Math.abs(a) - Math.abs(b) || b - a);
    } else {
      continue;
    }
    const point = pointerPlace();
    const pointed = point !== null && point.x >= seen.left && point.x <= seen.right && point.y >= top && point.y <= bottom;
    const reach: [number, number] = [-box.scrollTop, box.scrollHeight - box.clientHeight - box.scrollTop];
    const scroll = pointed ? freeMove(order, blockedMoves(box, point, keptControl(element.ownerDocument, point)), reach) : order[0] ?? 0;
    if (scroll !== 0) box.scrollTop += scroll;
  }
}
