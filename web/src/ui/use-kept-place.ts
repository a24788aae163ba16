// Keeps the element a person works with at its place in the window while
// what lies above it in its scrolling box grows (entries coming in above
// it): the box is scrolled by as much, and given room at its end when it
// cannot scroll that far (end-room.ts). Another element chosen is brought
// into view. Of several selectors, the first that finds an element names it.
//
//   useKeptPlace(sidebar, ['.sidebar :focus', '.sidebar__dossier[aria-pressed="true"]']);
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { scrollWithRoom } from './end-room';
import { revealTop } from './reveal';

interface Kept {
  readonly element: HTMLElement;
  readonly box: HTMLElement;
  /** The element's top in its box's content, whatever the box's scroll. */
  readonly offset: number;
}

function scrollingBox(element: HTMLElement): HTMLElement | null {
  const view = element.ownerDocument.defaultView;
  for (let box = element.parentElement; box !== null && view !== null; box = box.parentElement) {
    if (/auto|scroll/.test(view.getComputedStyle(box).overflowY)) return box;
  }
  return null;
}

function offsetIn(box: HTMLElement, element: HTMLElement): number {
  return element.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
}

/** After every drawing, keeps the element SELECTORS name inside ROOT where it was (see above). */
export function useKeptPlace(root: RefObject<HTMLElement | null>, selectors: string | readonly string[]): void {
  const kept = useRef<Kept | null>(null);
  useLayoutEffect(() => {
    let element: HTMLElement | null = null;
    for (const selector of typeof selectors === 'string' ? [selectors] : selectors) {
      element ??= root.current?.querySelector<HTMLElement>(selector) ?? null;
    }
    // Not drawn (the whole screen hidden under another): nothing to keep, and nothing learnt.
    if (element !== null && element.getClientRects().length === 0) return;
    const box = element === null ? null : scrollingBox(element);
    const before = kept.current;
    if (before !== null && before.box !== box) scrollWithRoom(before.box, before.box.scrollTop);
    if (element === null || box === null) {
      kept.current = null;
      return;
    }
    if (before === null || before.element !== element || before.box !== box) {
      if (before !== null) revealTop(element, 0);
    } else {
      const moved = offsetIn(box, element) - before.offset;
      if (moved !== 0) scrollWithRoom(box, box.scrollTop + moved);
    }
    kept.current = { element, box, offset: offsetIn(box, element) };
  });
}
