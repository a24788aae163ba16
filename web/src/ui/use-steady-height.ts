// Keeps a window's height while what passes over its answers (a refusal, the
// frame's messages) comes and goes: the scrolling content above gives up or
// takes back the room, and the answers under it stay where they are. The
// control with the focus (the one just pressed), when the room given up hid
// it, is brought back into view. A change of the content itself lets the
// window take its own height again.
//
//   useSteadyHeight(dialog, content, passing);   // in the window's component
//
// The height is set through the element's style object, which the page's
// style policy allows (it refuses style attributes and elements only).
import { useLayoutEffect, type RefObject } from 'react';
import { inView, revealTop } from './reveal';

export function useSteadyHeight(
  frame: RefObject<HTMLElement | null>,
  content: RefObject<HTMLElement | null>,
  passing: RefObject<HTMLElement | null>,
): void {
  useLayoutEffect(() => {
    const box = frame.current;
    const inner = content.current;
    const lines = passing.current;
    if (box === null || inner === null || lines === null || typeof ResizeObserver === 'undefined') return undefined;
    let boxHeight = box.offsetHeight;
    let innerHeight = inner.offsetHeight;
    let linesHeight = lines.offsetHeight;
    const observer = new ResizeObserver(() => {
      const nextInner = inner.offsetHeight;
      const nextLines = lines.offsetHeight;
      if (nextInner !== innerHeight) {
        box.style.removeProperty('height');
      } else if (nextLines !== linesHeight && boxHeight > 0) {
        box.style.height = `${boxHeight}px`;
        const focused = box.ownerDocument.activeElement;
        if (focused instanceof HTMLElement && inner.contains(focused) && !inView(focused)) revealTop(focused);
      }
      innerHeight = nextInner;
      linesHeight = nextLines;
      boxHeight = box.offsetHeight;
    });
    observer.observe(box);
    observer.observe(inner);
    observer.observe(lines);
    return () => {
      observer.disconnect();
      box.style.removeProperty('height');
    };
  }, [frame, content, passing]);
}
