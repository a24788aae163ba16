import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { endRoom } from './end-room';
import { useKeptEnd } from './use-kept-end';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** A box of 100 px whose content is CONTENT px high (its bottom padding added), and which
 * clamps its scroll to what it holds, as a browser does. */
function box(content: { height: number }): HTMLElement {
  const element = document.createElement('div');
  let top = 0;
  const height = () => content.height + (parseFloat(element.style.paddingBottom) || 0);
  Object.defineProperties(element, {
    clientHeight: { get: () => 100 },
    scrollHeight: { get: height },
    scrollTop: {
      get: () => Math.min(top, Math.max(0, height() - 100)),
      set: (value: number) => {
        top = Math.max(0, Math.min(value, height() - 100));
      },
    },
  });
  return element;
}

function Keeper({ scroller, change }: { scroller: HTMLElement; change: number }) {
  useKeptEnd(() => [scroller], change);
  return null;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe('a box whose end draws in', () => {
  it('keeps the scroll the person left it at, with room at its end, and moves no box scrolled within what stays', () => {
    const content = { height: 400 };
    const scroller = box(content);
    document.body.append(scroller);
    const host = document.createElement('div');
    root = createRoot(host);
    act(() => root?.render(<Keeper scroller={scroller} change={0} />));
    // Read down to the end, then a step of 150 px under what is read goes.
    scroller.scrollTop = 300;
    scroller.dispatchEvent(new Event('scroll'));
    content.height = 250;
    act(() => root?.render(<Keeper scroller={scroller} change={1} />));
    expect([scroller.scrollTop, endRoom(scroller)]).toEqual([300, 150]);
    // Read back up within the content: the room goes, and a later change keeps that place.
    scroller.scrollTop = 100;
    scroller.dispatchEvent(new Event('scroll'));
    expect(endRoom(scroller)).toBe(0);
    act(() => root?.render(<Keeper scroller={scroller} change={2} />));
    expect([scroller.scrollTop, endRoom(scroller)]).toEqual([100, 0]);
  });
});
