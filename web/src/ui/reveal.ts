// Brings a new step into view by its top, as little as needed: each box that
// scrolls it, from the nearest out, is scrolled only when the element's top
// (or the first lines under it) lies outside what that box shows. An element
// already in view stays where it is, so nothing moves without need.

/** How much of the element must show under its top: about two lines. */
const SHOWN_UNDER_TOP = 48;

export function revealTop(element: HTMLElement, margin = 16): void {
  const view = element.ownerDocument.defaultView;
  if (view === null) return;
  for (let box = element.parentElement; box !== null; box = box.parentElement) {
    if (!/auto|scroll/.test(view.getComputedStyle(box).overflowY)) continue;
    const seen = box.getBoundingClientRect();
    const top = element.getBoundingClientRect().top;
    const bottom = Math.min(seen.bottom, view.innerHeight);
    if (top < seen.top || top + Math.min(element.offsetHeight, SHOWN_UNDER_TOP) > bottom) {
      box.scrollTop += top - seen.top - margin;
    }
  }
}
