// A window of the frame: a native dialog element opened modally, with its
// title and a "Fermer" button. While busy it cannot be closed (the button is
// disabled and Escape does nothing). Closing gives the focus back to the
// element that had it when the window opened.
//
// The window takes the page's height when its content needs it: the content
// scrolls between the head and the answers, which stay in view. Between the
// content and the answers lie the window's own note (a refusal) and the
// frame's messages shown over it; as they come and go the window keeps its
// height (useSteadyHeight), so the answers never move.
//
// Opened by a press, the window comes where none of its controls lies under
// the pointer that pressed (keepOffPointer): a second press there meets the
// window's text or the page's backdrop, never one of its answers.
import { useContext, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { ModalLayer } from './modal-layer';
import { blockedMoves, freeMove, run } from './pointer-room';
import { pointerPlace } from './pointer-watch';
import { MODAL } from './ui-texts';
import { useSteadyHeight } from './use-steady-height';

export interface ModalProps {
  title: string;
  onClose: () => void;
  busy?: boolean;
  className?: string;
  /** The window's answers, in a row under its content that never scrolls away. */
  actions?: ReactNode;
  /** A passing line of the window's own (a refusal), over its answers. */
  note?: ReactNode;
  children: ReactNode;
}

export function Modal({ title, onClose, busy = false, className, actions, note, children }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const passing = useRef<HTMLDivElement>(null);
  const messages = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const report = useContext(ModalLayer);
  useSteadyHeight(dialog, content, passing);

  // Opened, and its messages' place lent to the frame, before the first paint:
  // messages already shown then are part of the window from the start.
  useLayoutEffect(() => {
    const element = dialog.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (element !== null && !element.open && typeof element.showModal === 'function') element.showModal();
    if (element !== null) keepOffPointer(element);
    report(messages.current);
    return () => {
      report(null);
      if (element?.open === true) element.close();
      if (previous !== null && previous.isConnected) previous.focus();
    };
  }, [report]);

  return (
    <dialog
      ref={dialog}
      className={className === undefined ? 'modal' : `modal ${className}`}
      aria-labelledby={titleId}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        if (!busyRef.current) onClose();
      }}
      onCancel={(event) => {
        // Escape: the dialog stays open unless the frame closes it.
        event.preventDefault();
        if (!busyRef.current) onClose();
      }}
    >
      <div className="modal__head">
        <h2 id={titleId} className="modal__title">
          {title}
        </h2>
        <button type="button" className="button button--quiet modal__close" aria-label={`${MODAL.closeName}${title}`} disabled={busy} onClick={onClose}>
          {MODAL.close}
        </button>
      </div>
      <div className="modal__body">
        <div ref={content} className="modal__content">
          {children}
        </div>
      </div>
      <div ref={passing} className="modal__passing">
        {note}
        <div ref={messages} className="modal__messages" />
      </div>
      {actions !== undefined ? <div className="modal__actions">{actions}</div> : null}
    </dialog>
  );
}

/**
 * Moves the window just opened up or down, as little as needed and within the page, so that
 * none of its controls lies under the pointer; left where it hangs when no place is free.
 */
function keepOffPointer(dialog: HTMLDialogElement): void {
  const point = pointerPlace();
  const view = dialog.ownerDocument.defaultView;
  if (point === null || view === null) return;
  const r = dialog.getBoundingClientRect();
  if (r.height === 0) return;
  // A shift down by S is a move of -S: from the window at the page's top to its bottom at the page's bottom.
  const reach: [number, number] = [Math.floor(r.bottom - view.innerHeight), Math.ceil(r.top)];
  if (reach[0] > reach[1]) return;
  const order = run(reach[0], reach[1]).sort((a, b) => Math.abs(a) - Math.abs(b) || a - b);
  const move = freeMove(order, blockedMoves(dialog, point, null), reach);
  const blocked = blockedMoves(dialog, point, null).some(([from, to]) => move >= from && move <= to);
  if (move === 0 || blocked) return;
  const style = view.getComputedStyle(dialog);
  const margin = parseFloat(style.marginTop) || 0;
  const tallest = parseFloat(style.maxHeight);
  dialog.style.marginTop = `${margin - move}px`;
  // Lower by as much, it is as much shorter at the most: grown later (a fold opened), its
  // content scrolls and its answers stay in the page.
  if (move < 0 && Number.isFinite(tallest)) dialog.style.maxHeight = `${tallest + move}px`;
  // A window of another size lays it out anew, where it hangs.
  const done = new AbortController();
  const back = () => {
    dialog.style.removeProperty('margin-top');
    dialog.style.removeProperty('max-height');
    done.abort();
  };
  view.addEventListener('resize', back, { signal: done.signal });
  dialog.addEventListener('close', () => done.abort(), { signal: done.signal });
}
