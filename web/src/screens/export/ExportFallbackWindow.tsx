// The window shown when a local export was not confirmed: the whole text,
// ready to be selected and copied elsewhere. Closing it forgets the text
// (the screens drop it), and so does a page hide.
import { useRef } from 'react';
import { Modal } from '../../ui/Modal';
import { FALLBACK_SELECT_ACTION, FALLBACK_TEXT, FALLBACK_TITLE } from './answer-export-texts';
import './export.css';

export interface ExportFallbackWindowProps {
  text: string;
  /** The export's file label, which names the text. */
  label: string;
  onClose: () => void;
}

export function ExportFallbackWindow({ text, label, onClose }: ExportFallbackWindowProps) {
  const area = useRef<HTMLTextAreaElement>(null);

  function selectAll(): void {
    area.current?.focus();
    area.current?.select();
  }

  return (
    <Modal
      title={FALLBACK_TITLE}
      onClose={onClose}
      className="export-fallback"
      actions={
        <button type="button" className="button button--primary" onClick={selectAll}>
          {FALLBACK_SELECT_ACTION}
        </button>
      }
    >
      <p>{FALLBACK_TEXT}</p>
      <textarea ref={area} className="export-fallback__text" readOnly rows={12} aria-label={label} value={text} />
    </Modal>
  );
}
