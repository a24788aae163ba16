// Room given at the end of a scrolling box, so that it can scroll as far as
// a reveal or a kept place needs: the box's bottom padding grows by it. The
// room is always set to just what the last need was, and taken back when
// nothing needs it: once the box is scrolled back within its content, and
// when the window changes size (its layout is made anew). It is set through
// the element's style object, which the page's style policy allows (it
// refuses style attributes and elements only).
//
//   scrollWithRoom(box, box.scrollTop + 120);  // scrolled 120 px down, past its content's end if need be
//   endRoom(box)                               // the room given now, px

const rooms = new WeakMap<HTMLElement, { height: number; padding: string }>();

/** The room given at BOX's end now. */
export function endRoom(box: HTMLElement): number {
  return rooms.get(box)?.height ?? 0;
}

/** Gives BOX just the room it needs to show its content down to END (px from its content's top). */
function setEndRoom(box: HTMLElement, end: number): void {
  const held = rooms.get(box);
  const height = Math.max(0, Math.ceil(end - (box.scrollHeight - (held?.height ?? 0))));
  if (height === (held?.height ?? 0)) return;
  const padding = held?.padding ?? box.style.paddingBottom;
  if (height === 0) {
    box.style.paddingBottom = padding;
    rooms.delete(box);
    return;
  }
  const view = box.ownerDocument.defaultView;
  const own = parseFloat(view?.getComputedStyle(box).paddingBottom ?? '0') || 0;
  const base = held === undefined ? own : own - held.height;
  box.style.paddingBottom = `${base + height}px`;
  rooms.set(box, { height, padding });
  if (held === undefined) takeBackLater(box, view);
}

/** Takes the room back from BOX once it is scrolled back within its content, or the window changes size. */
function takeBackLater(box: HTMLElement, view: Window | null): void {
  const done = new AbortController();
  const takeBack = (always: boolean) => {
    const held = rooms.get(box);
    if (held === undefined) {
      done.abort();
    } else if (always || box.scrollTop + box.clientHeight <= box.scrollHeight - held.height) {
      box.style.paddingBottom = held.padding;
      rooms.delete(box);
      done.abort();
    }
  };
  box.addEventListener('scroll', () => takeBack(false), { passive: true, signal: done.signal });
  view?.addEventListener('resize', () => takeBack(true), { signal: done.signal });
}

/**
 * Scrolls BOX to TARGET (its scrollTop), giving it the room that needs at its end and taking
 * back the room it no longer needs. The room grows before the scroll and shrinks after it:
 * the box never clamps its scroll on the way.
 */
export function scrollWithRoom(box: HTMLElement, target: number): void {
  setEndRoom(box, Math.max(target, box.scrollTop) + box.clientHeight);
  box.scrollTop = target;
  setEndRoom(box, target + box.clientHeight);
}
