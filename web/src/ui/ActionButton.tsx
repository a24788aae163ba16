// A button of the screens with two ways of being careful with the person's
// hands, each asked for by a flag:
//
// - `waiting`: off while the work it started runs. It keeps the focus (a
//   disabled button would drop it on the page's body) and says it is off
//   (aria-disabled); presses do nothing until it is on again.
// - `consequent`: its press has consequences (it pays, sends, deletes,
//   replaces or clears). Where it has just come (drawn, or turned on), it
//   takes no press that began before it came, nor the repeat of a press made
//   before it came (the second press of a double-click, as the desktop counts
//   it): the hand was aimed at what lay there before.
//
//   <ActionButton className="button" waiting={busy} onClick={load}>Charger</ActionButton>
//   <ActionButton className="button button--danger" consequent onClick={remove}>Retirer</ActionButton>
import { forwardRef, useLayoutEffect, useRef, type ButtonHTMLAttributes, type MouseEvent } from 'react';
import { lastPress, watchPointer, type PressTimes } from './pointer-watch';

export interface ActionButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  waiting?: boolean | undefined;
  consequent?: boolean | undefined;
}

/** Whether a click (its click count DETAIL) on a control that came at ARRIVED was aimed at it. */
export function aimedAt(detail: number, arrived: number, press: PressTimes): boolean {
  // A key or a script presses what has the focus, where it is now; with no
  // press seen yet, nothing says the hand was aimed elsewhere.
  if (detail === 0 || press.began === -Infinity) return true;
  if (press.began < arrived) return false;
  return detail === 1 || press.seriesBegan >= arrived;
}

export const ActionButton = forwardRef<HTMLButtonElement, ActionButtonProps>(function ActionButton(
  { waiting = false, consequent = false, disabled = false, type = 'button', onClick, ...rest },
  ref,
) {
  const arrived = useRef(-Infinity);
  const on = !disabled && !waiting;
  useLayoutEffect(() => {
    if (on) arrived.current = performance.now();
  }, [on]);
  useLayoutEffect(() => watchPointer(window), []);
  const press = (event: MouseEvent<HTMLButtonElement>) => {
    if (!on || (consequent && !aimedAt(event.detail, arrived.current, lastPress()))) {
      event.preventDefault();
      return;
    }
    onClick?.(event);
  };
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled}
      aria-disabled={waiting && !disabled ? true : undefined}
      onClick={press}
      {...rest}
    />
  );
});
