// Whether a card that comes by itself (the sibling application's invitation)
// may show in its place: never where the person is using something. It waits
// while the control with the focus, or the real pointer (where it rests, as
// ui/pointer-watch.ts follows it), lies where it would show; once shown, it
// steps aside again whenever the focus goes under it (a Tab, a scroll). The
// pointer coming onto it once it shows is the person going to it, and keeps
// it.
//
//   const place = useClearPlace(cardRef, offered, window);
//   <Card ref={cardRef} waiting={!place.shown} />   // laid out unseen while waiting
//
// The card stays laid out while it waits, so its place can be read. While it
// shows, the height it takes from the window's foot is given too: what it
// lies over keeps that much room at its end, to be scrolled out from under it.
import { useEffect, useState, type RefObject } from 'react';
import { pointerPlace, watchPointer } from '../ui/pointer-watch';

/** How far around the card counts as its place: a focus ring and a little air. */
const AIR = 8;

/** How often the place is looked at again while the card is offered (what moves by itself). */
const LOOK_AGAIN_MS = 300;

interface Box {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

function meets(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

export interface CardPlace {
  /** The card may show. */
  readonly shown: boolean;
  /** While it shows, the height from its top to the window's foot, else 0. */
  readonly height: number;
}

export function useClearPlace(place: RefObject<HTMLElement | null>, offered: boolean, view: Window): CardPlace {
  const [clear, setClear] = useState(false);
  const [height, setHeight] = useState(0);

  useEffect(() => watchPointer(view), [view]);

  useEffect(() => {
    if (!offered) {
      setClear(false);
      return undefined;
    }
    let frame = 0;
    const look = () => {
      frame = 0;
      const card = place.current;
      if (card === null) return;
      const r = card.getBoundingClientRect();
      const around = { left: r.left - AIR, top: r.top - AIR, right: r.right + AIR, bottom: r.bottom + AIR };
      const focused = view.document.activeElement;
      const focusUnder =
        focused instanceof HTMLElement && focused !== view.document.body && !card.contains(focused) && meets(around, focused.getBoundingClientRect());
      const at = pointerPlace();
      const pointerIn = at !== null && at.x >= around.left && at.x <= around.right && at.y >= around.top && at.y <= around.bottom;
      setClear((shown) => !focusUnder && (shown || !pointerIn));
      setHeight(Math.ceil(view.innerHeight - r.top));
    };
    const soon = () => {
      if (frame === 0) frame = view.requestAnimationFrame(look);
    };
    look();
    const timer = view.setInterval(soon, LOOK_AGAIN_MS);
    const options = { capture: true, passive: true } as const;
    const events = ['pointermove', 'focusin', 'focusout', 'scroll', 'resize'] as const;
    for (const name of events) view.addEventListener(name, soon, options);
    return () => {
      view.clearInterval(timer);
      if (frame !== 0) view.cancelAnimationFrame(frame);
      for (const name of events) view.removeEventListener(name, soon, options);
    };
  }, [offered, place, view]);

  const shown = offered && clear;
  return { shown, height: shown ? height : 0 };
}
