// Keeps what a person reads where it is when the end of its scrolling box
// draws in: a step under it gone, the room at its end taken back (a card
// that lay over the view's foot, gone or stepped aside), the box grown
// taller (a band under it gone). A box scrolled further than its content
// then allows keeps its scroll, with room given at its end (end-room.ts)
// until it is scrolled back within its content. Without it the box would
// clamp its scroll, and what lay under the pointer would jump down by as
// much.
//
//   useKeptEnd(() => desktop.current?.querySelectorAll('.content__scroll') ?? [], invitationRoom);
//   useKeptEnd(() => scrollingAncestors(screen.current), state);   // after every change of state
import { useEffect, useLayoutEffect, useRef } from 'react';
import { scrollWithRoom } from './end-room';

/** The boxes that scroll ELEMENT, from the nearest out. */
export function scrollingAncestors(element: HTMLElement | null): HTMLElement[] {
  const view = element?.ownerDocument.defaultView ?? null;
  const found: HTMLElement[] = [];
  for (let box = element?.parentElement ?? null; box !== null && view !== null; box = box.parentElement) {
    if (/auto|scroll/.test(view.getComputedStyle(box).overflowY)) found.push(box);
  }
  return found;
}

/** After each change of CHANGE, the boxes BOXES gives keep the scroll they had before it. */
export function useKeptEnd(boxes: () => Iterable<HTMLElement>, change: unknown): void {
  // Where each box was last scrolled to: by the person, or as the last change left it.
  const scrolled = useRef(new WeakMap<Element, number>());
  const find = useRef(boxes);
  find.current = boxes;
  useEffect(() => {
    const remember = (event: Event) => {
      if (event.target instanceof HTMLElement) scrolled.current.set(event.target, event.target.scrollTop);
    };
    document.addEventListener('scroll', remember, { capture: true, passive: true });
    return () => document.removeEventListener('scroll', remember, { capture: true });
  }, []);
  useLayoutEffect(() => {
    for (const box of find.current()) {
      // Not drawn (hidden under another screen): its scroll is not its own to read.
      if (box.getClientRects().length === 0) continue;
      const before = scrolled.current.get(box);
      if (before !== undefined && box.scrollTop < before - 0.5) scrollWithRoom(box, before);
      scrolled.current.set(box, box.scrollTop);
    }
  }, [change]);
}
