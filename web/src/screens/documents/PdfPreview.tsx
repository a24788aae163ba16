// The preview of a PDF, one page at a time on a canvas, with buttons to move
// between pages. PDF.js is loaded when the first preview is shown. The
// document is opened once and kept while the preview shows it, so turning a
// page draws that page only; it is let go when another document is shown or
// the preview closes. Until its first page is drawn, a document shows a
// waiting page with the activity mark rather than an empty white sheet.
//
// The page is shown as wide as its column, up to the width it is drawn at,
// so that its text reads; it is then taller than the view, and the page
// buttons above it stay at the top of the view while it is read down.
import { useEffect, useRef, useState } from 'react';
import { openPdf, type OpenedPdf } from '../../documents/pdf/pdf-render';
import { ActivityMark } from '../../ui/ActivityMark';
import { Icon } from '../../ui/Icon';
import { revealTop } from '../../ui/reveal';
import './pdf-preview.css';

export const PREVIEW_UNAVAILABLE = 'L’aperçu du PDF est indisponible. Le texte extrait reste accessible.';

interface Shown {
  readonly blob: Blob;
  readonly page: number;
  readonly count: number;
  readonly failed: boolean;
  /** A page of this document has been drawn on the canvas. */
  readonly drawn: boolean;
}

interface Opened {
  readonly blob: Blob;
  readonly pdf: OpenedPdf;
}

export function PdfPreview({ blob }: { blob: Blob }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [shown, setShown] = useState<Shown>({ blob, page: 1, count: 0, failed: false, drawn: false });
  const [opened, setOpened] = useState<Opened | null>(null);
  // A new document starts again at its first page.
  const current: Shown = shown.blob === blob ? shown : { blob, page: 1, count: 0, failed: false, drawn: false };
  if (current !== shown) setShown(current);
  const { page, count, failed, drawn } = current;

  // Opens the document and keeps it until another one is shown or the preview closes.
  useEffect(() => {
    const run = new AbortController();
    let kept: OpenedPdf | null = null;
    const update = (change: Partial<Shown>) => {
      if (!run.signal.aborted) setShown((before) => (before.blob === blob ? { ...before, ...change } : before));
    };
    update({ failed: false });
    void (async () => {
      try {
        const pdf = await openPdf(new Uint8Array(await blob.arrayBuffer()), run.signal);
        if (run.signal.aborted) {
          void pdf.close();
          return;
        }
        kept = pdf;
        update({ count: pdf.count });
        setOpened({ blob, pdf });
      } catch {
        update({ failed: true });
      }
    })();
    return () => {
      run.abort();
      if (kept !== null) void kept.close();
    };
  }, [blob]);

  // Draws the page asked for on the document kept open.
  const pdf = opened !== null && opened.blob === blob ? opened.pdf : null;
  useEffect(() => {
    const target = canvas.current;
    if (target === null || pdf === null) return undefined;
    const run = new AbortController();
    const update = (change: Partial<Shown>) => {
      if (!run.signal.aborted) setShown((before) => (before.blob === blob ? { ...before, ...change } : before));
    };
    update({ failed: false });
    void (async () => {
      try {
        const drawn = await pdf.draw(target, page, run.signal);
        update({ page: drawn.page, drawn: true });
      } catch {
        update({ failed: true });
      }
    })();
    // A change of page or document, or leaving, stops this drawing.
    return () => run.abort();
  }, [blob, pdf, page]);

  // A page turned is read from its top, under the page buttons, which stay
  // where they are. The button pressed at the first or last page turns off:
  // the focus goes to the other one.
  const preview = useRef<HTMLDivElement>(null);
  const previous = useRef<HTMLButtonElement>(null);
  const next = useRef<HTMLButtonElement>(null);
  const turned = useRef<'previous' | 'next' | null>(null);
  useEffect(() => {
    const by = turned.current;
    if (by === null || !drawn) return;
    turned.current = null;
    if (preview.current !== null) revealTop(preview.current, 0);
    if (by === 'next' && page >= count) previous.current?.focus({ preventScroll: true });
    if (by === 'previous' && page <= 1) next.current?.focus({ preventScroll: true });
  }, [page, count, drawn]);
  const move = (to: number) => {
    turned.current = to > page ? 'next' : 'previous';
    setShown((before) => ({ ...before, page: to }));
  };
  return (
    <div ref={preview} className="pdf-preview">
      {/* Once the first page is drawn, above it. */}
      {count > 1 && drawn ? (
        <div className="pdf-preview__pages">
          <button ref={previous} type="button" className="button pdf-preview__turn" disabled={page <= 1} onClick={() => move(page - 1)}>
            <Icon name="chevronLeft" />
            <span className="pdf-preview__turn-label">Page précédente</span>
          </button>
          <span>{`Page ${page} sur ${count}`}</span>
          <button ref={next} type="button" className="button pdf-preview__turn" disabled={page >= count} onClick={() => move(page + 1)}>
            <span className="pdf-preview__turn-label">Page suivante</span>
            <Icon name="chevronRight" />
          </button>
        </div>
      ) : null}
      {failed ? (
        <p className="pdf-preview__unavailable" role="status">
          {PREVIEW_UNAVAILABLE}
        </p>
      ) : null}
      {!failed && !drawn ? (
        <div className="pdf-preview__waiting" aria-hidden="true">
          <ActivityMark />
        </div>
      ) : null}
      <canvas
        ref={canvas}
        className={drawn ? 'pdf-preview__page' : 'pdf-preview__page pdf-preview__page--pending'}
        hidden={failed}
        role="img"
        aria-label={`Page ${page} du document PDF`}
      />
    </div>
  );
}
