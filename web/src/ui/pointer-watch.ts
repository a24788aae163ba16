// What the page knows of the person's pointer: where it rests over the page
// (its last move or press; null before it was seen and once it left the
// page), and when the last press began and when the series of presses it
// belongs to began. The series is the desktop's own: the engine counts a
// press as a repeat (its `detail` above 1) only within the desktop's
// double-click time and distance (GTK's gtk-double-click-time), so the page
// needs no double-click time of its own.
//
//   watchPointer(window);        // once, by the frame; idempotent
//   pointerPlace()               // { x, y } in the window, or null
//   lastPress()                  // { began, seriesBegan } (ms, event time)
//   pressedElement()             // what the last press began on
//   restsWherePressed()          // the pointer has not left the place of the last press

export interface PointerPlace {
  readonly x: number;
  readonly y: number;
}

export interface PressTimes {
  /** When the last press began (its mousedown's time stamp), or -Infinity. */
  readonly began: number;
  /** When the first press of its series of repeated presses began, or -Infinity. */
  readonly seriesBegan: number;
}

let place: PointerPlace | null = null;
let press: PressTimes = { began: -Infinity, seriesBegan: -Infinity };
let pressed: WeakRef<Element> | null = null;
let pressedAt: PointerPlace | null = null;
const watched = new WeakSet<Window>();

/** Starts following the pointer over the window VIEW (once per window). */
export function watchPointer(view: Window): void {
  if (watched.has(view)) return;
  watched.add(view);
  const rest = (event: MouseEvent) => {
    place = { x: event.clientX, y: event.clientY };
  };
  const options = { capture: true, passive: true } as const;
  view.addEventListener('pointermove', rest, options);
  view.addEventListener('pointerdown', rest, options);
  view.addEventListener(
    'mousedown',
    (event: MouseEvent) => {
      rest(event);
      const began = event.timeStamp;
      pressed = event.target instanceof Element ? new WeakRef(event.target) : null;
      pressedAt = place;
      press = { began, seriesBegan: event.detail > 1 ? press.seriesBegan : began };
    },
    options,
  );
  // Out of the page: the pointer no longer rests anywhere on it.
  view.addEventListener(
    'mouseout',
    (event: MouseEvent) => {
      if (event.relatedTarget === null) place = null;
    },
    options,
  );
}

export function pointerPlace(): PointerPlace | null {
  return place;
}

export function lastPress(): PressTimes {
  return press;
}

/** The element the last press began on, while it is still in the page. */
export function pressedElement(): Element | null {
  const element = pressed?.deref() ?? null;
  return element !== null && element.isConnected ? element : null;
}

/** How far the pointer may drift from where it pressed and still rest there. */
const REST = 4;

/** Whether the pointer still rests where the last press was made. */
export function restsWherePressed(): boolean {
  return place !== null && pressedAt !== null && Math.abs(place.x - pressedAt.x) <= REST && Math.abs(place.y - pressedAt.y) <= REST;
}
