// A window of the frame: a native dialog element opened modally, with its
// title and a "Fermer" button. While busy it cannot be closed (the button is
// disabled and Escape does nothing). Closing gives the focus back to the
// element that had it when the window opened.
import { useContext, useEffect, useId, useRef, type ReactNode } from 'react';
import { ModalLayer } from './modal-layer';
import { MODAL } from './ui-texts';

export interface ModalProps {
  title: string;
  onClose: () => void;
  busy?: boolean;
  className?: string;
  children: ReactNode;
}

export function Modal({ title, onClose, busy = false, className, children }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const report = useContext(ModalLayer);

  useEffect(() => {
    const element = dialog.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (element !== null && !element.open && typeof element.showModal === 'function') element.showModal();
    report(element);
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
      <div className="modal__body">{children}</div>
    </dialog>
  );
}
