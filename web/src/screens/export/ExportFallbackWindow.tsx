// The window shown when a local export was not confirmed: the whole text,
// ready to be selected and copied elsewhere. Closing it forgets the text
// (the screens drop it), and so does a page hide.
import { useContext, useEffect, useRef } from 'react';
import { ModalLayer } from '../../ui/modal-layer';
import { FALLBACK_SELECT_ACTION, FALLBACK_TEXT, FALLBACK_TITLE } from './answer-export-texts';
import './export.css';

export interface ExportFallbackWindowProps {
  text: string;
  /** The export's file label, which names the text. */
  label: string;
  onClose: () => void;
}

export function ExportFallbackWindow({ text, label, onClose }: ExportFallbackWindowProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const report = useContext(ModalLayer);

  useEffect(() => {
    const element = dialog.current;
    if (element !== null && !element.open && typeof element.showModal === 'function') element.showModal();
    report(element);
    return () => {
      report(null);
      if (element?.open === true) element.close();
    };
  }, [report]);

  function selectAll(): void {
    area.current?.focus();
    area.current?.select();
  }

  return (
    <dialog
      ref={dialog}
      className="export-fallback"
      aria-labelledby="export-fallback-title"
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
    >
      <div className="export-fallback__head">
        <h2 id="export-fallback-title">{FALLBACK_TITLE}</h2>
        <button type="button" className="button button--quiet" aria-label={`Fermer : ${FALLBACK_TITLE}`} onClick={onClose}>
          Fermer
        </button>
      </div>
      <p>{FALLBACK_TEXT}</p>
      <textarea ref={area} className="export-fallback__text" readOnly rows={12} aria-label={label} value={text} />
      <button type="button" className="button button--primary" onClick={selectAll}>
        {FALLBACK_SELECT_ACTION}
      </button>
    </dialog>
  );
}
