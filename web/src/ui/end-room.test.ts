import { describe, expect, it } from 'vitest';
import { endRoom, scrollWithRoom } from './end-room';

/** A box of 100 px showing 300 px of content, whose bottom padding adds to what it scrolls, and
 * which clamps its scroll to what it holds, as a browser does. */
function box(): HTMLElement {
  const element = document.createElement('div');
  document.body.append(element);
  let top = 0;
  const height = () => 300 + (parseFloat(element.style.paddingBottom) || 0);
  Object.defineProperties(element, {
    clientHeight: { get: () => 100 },
    scrollHeight: { get: height },
    scrollTop: {
      get: () => top,
      set: (value: number) => {
        top = Math.max(0, Math.min(value, height() - 100));
      },
    },
  });
  return element;
}

describe('the room at the end of a scrolling box', () => {
  it('lets the box scroll past its content, and takes the room back without clamping the scroll on the way', () => {
    const b = box();
    b.scrollTop = 200;
    scrollWithRoom(b, 250);
    expect([b.scrollTop, endRoom(b)]).toEqual([250, 50]);
    // Back up, but still past the content's end: the room shrinks after the scroll.
    scrollWithRoom(b, 230);
    expect([b.scrollTop, endRoom(b)]).toEqual([230, 30]);
    scrollWithRoom(b, 120);
    expect([b.scrollTop, endRoom(b), b.style.paddingBottom]).toEqual([120, 0, '']);
  });

  it('is taken back once the person scrolls back within the content, or the window changes size', () => {
    const b = box();
    b.scrollTop = 200;
    scrollWithRoom(b, 240);
    b.dispatchEvent(new Event('scroll'));
    expect(endRoom(b)).toBe(40);
    b.scrollTop = 150;
    b.dispatchEvent(new Event('scroll'));
    expect([endRoom(b), b.style.paddingBottom]).toEqual([0, '']);
    scrollWithRoom(b, 230);
    window.dispatchEvent(new Event('resize'));
    expect(endRoom(b)).toBe(0);
  });
});
