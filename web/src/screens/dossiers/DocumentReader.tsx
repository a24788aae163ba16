// One document in the reading pane: its heading and state, the preview or
// text toggle of a PDF with text, the download of the original (outside the
// shell only), the removal with its confirmation, and its body: the PDF
// preview, the picture, or the extracted text.
import { useEffect, useRef, useState } from 'react';
import { INDEX_STATE_LABELS, type LocalDocument } from '../../documents/records/document';
import { PDF_TYPE } from '../../documents/records/limits';
import { PdfPreview } from '../documents/PdfPreview';
import { ActionButton } from '../../ui/ActionButton';
import { Icon } from '../../ui/Icon';
import { revealTop } from '../../ui/reveal';
import { formatSize, VIEW_TEXTS } from './view-texts';

/** How long the temporary address of a downloaded original stays valid. */
export const ORIGINAL_ADDRESS_MS = 60_000;

export interface DocumentReaderProps {
  document: LocalDocument;
  /** The page runs in the native shell, where the original is not offered for download. */
  inShell: boolean;
  /** Removal is off (the view is disabled, a batch runs, the documents are not ready). */
  removeDisabled: boolean;
  /** Removes the document; the view reports the outcome. */
  remove: () => Promise<void>;
  /** Shows a text on the list pane's status line. */
  setStatus: (text: string) => void;
}

function isPicture(document: LocalDocument): boolean {
  return document.type.startsWith('image/');
}

/** A temporary object address for the picture shown, revoked when the document changes or the reader goes. */
function usePictureAddress(document: LocalDocument): string | null {
  const [address, setAddress] = useState<{ blob: Blob; url: string } | null>(null);
  useEffect(() => {
    if (!isPicture(document)) return undefined;
    const url = URL.createObjectURL(document.blob);
    setAddress({ blob: document.blob, url });
    return () => {
      URL.revokeObjectURL(url);
      setAddress(null);
    };
  }, [document]);
  return address !== null && address.blob === document.blob ? address.url : null;
}

function saveOriginal(document: LocalDocument): void {
  const url = URL.createObjectURL(document.blob);
  const link = window.document.createElement('a');
  link.href = url;
  link.download = document.name;
  link.rel = 'noopener';
  link.click();
  window.setTimeout(() => URL.revokeObjectURL(url), ORIGINAL_ADDRESS_MS);
}

export function DocumentReader({ document, inShell, removeDisabled, remove, setStatus }: DocumentReaderProps) {
  const [mode, setMode] = useState<'preview' | 'text'>('preview');
  const [removeAsked, setRemoveAsked] = useState(false);
  const [removing, setRemoving] = useState(false);
  const removeButton = useRef<HTMLButtonElement>(null);
  const question = useRef<HTMLDivElement>(null);
  const picture = usePictureAddress(document);

  // The removal's question shows as it opens, and again whenever the window
  // changes size under it.
  useEffect(() => {
    const asked = question.current;
    if (!removeAsked || asked === null) return undefined;
    revealTop(asked);
    const view = asked.ownerDocument.defaultView;
    const again = () => revealTop(asked);
    view?.addEventListener('resize', again);
    return () => view?.removeEventListener('resize', again);
  }, [removeAsked]);

  // The question answered "Annuler", or a removal that failed: the focus goes
  // back to the control that asked, which stays.
  const wasAsked = useRef(false);
  useEffect(() => {
    if (wasAsked.current && !removeAsked) removeButton.current?.focus({ preventScroll: true });
    wasAsked.current = removeAsked;
  }, [removeAsked]);
  const pdf = document.type === PDF_TYPE;
  const pdfWithText = pdf && document.text !== '';

  async function confirmRemoval(): Promise<void> {
    setRemoving(true);
    try {
      await remove();
    } finally {
      setRemoving(false);
      setRemoveAsked(false);
    }
  }

  let body;
  if (pdf && (mode === 'preview' || !pdfWithText)) {
    body = <PdfPreview blob={document.blob} />;
  } else if (isPicture(document) && picture !== null) {
    body = <img className="zv-picture" src={picture} alt={document.name} />;
  } else if (document.text !== '') {
    body = <div className="zv-text">{document.text}</div>;
  } else {
    body = <p className="help">{document.indexState === 'image' ? VIEW_TEXTS.imageKept : VIEW_TEXTS.noText}</p>;
  }

  return (
    <article className="zv-reader" aria-labelledby="zv-document-name">
      <header className="zv-reader__head">
        <p className="kicker">{VIEW_TEXTS.pieceCaption}</p>
        <h2 id="zv-document-name" className="zv-reader__title" tabIndex={-1}>
          {document.name}
        </h2>
        <p className="zv-meta">{`${formatSize(document.size)} · ${INDEX_STATE_LABELS[document.indexState]}`}</p>
        <div className="zv-actions">
          {pdfWithText ? (
            <button type="button" className="button button--quiet" onClick={() => setMode(mode === 'preview' ? 'text' : 'preview')}>
              {/* As wide under either name: the actions beside it stay in place as it is renamed. */}
              <span className="zv-steady-label">
                <span aria-hidden={mode !== 'preview'}>{VIEW_TEXTS.showText}</span>
                <span aria-hidden={mode === 'preview'}>{VIEW_TEXTS.showPreview}</span>
              </span>
            </button>
          ) : null}
          {!inShell ? (
            <button
              type="button"
              className="button button--quiet"
              onClick={() => {
                saveOriginal(document);
                setStatus(VIEW_TEXTS.originalRequested);
              }}
            >
              <Icon name="download" />
              {VIEW_TEXTS.saveOriginal}
            </button>
          ) : null}
          <button
            ref={removeButton}
            type="button"
            className="button button--danger"
            disabled={removeDisabled || removing}
            onClick={() => setRemoveAsked(true)}
          >
            <Icon name="trash" />
            {VIEW_TEXTS.removePiece}
          </button>
        </div>
        {removeAsked ? (
          <div ref={question} className="zv-confirm" role="group" aria-label={VIEW_TEXTS.removeQuestion}>
            <p>{VIEW_TEXTS.removeQuestion}</p>
            <button type="button" className="button" disabled={removing} onClick={() => setRemoveAsked(false)}>
              {VIEW_TEXTS.cancel}
            </button>
            <ActionButton
              className="button button--danger"
              disabled={removeDisabled}
              waiting={removing}
              consequent
              onClick={() => void confirmRemoval()}
            >
              {VIEW_TEXTS.remove}
            </ActionButton>
          </div>
        ) : null}
      </header>
      {document.indexState === 'partial' ? <p className="help">{VIEW_TEXTS.partial}</p> : null}
      {body}
    </article>
  );
}
