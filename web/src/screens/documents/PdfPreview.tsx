// The preview of a PDF, one page at a time on a canvas, with buttons to move
// between pages. PDF.js is loaded when the first preview is shown.
import { useEffect, useRef, useState } from 'react';
import { renderPdfPage } from '../../documents/pdf/pdf-render';
import './pdf-preview.css';

export const PREVIEW_UNAVAILABLE = 'L’aperçu du PDF est indisponible. Le texte extrait reste accessible.';

interface Shown {
  readonly blob: Blob;
  readonly page: number;
  readonly count: number;
  readonly failed: boolean;
}

export function PdfPreview({ blob }: { blob: Blob }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [shown, setShown] = useState<Shown>({ blob, page: 1, count: 0, failed: false });
  // A new document starts again at its first page.
  const current: Shown = shown.blob === blob ? shown : { blob, page: 1, count: 0, failed: false };
  if (current !== shown) setShown(current);
  const { page, count, failed } = current;

  useEffect(() => {
    const target = canvas.current;
    if (target === null) return undefined;
    const run = new AbortController();
    const update = (change: Partial<Shown>) => {
      if (!run.signal.aborted) setShown((before) => (before.blob === blob ? { ...before, ...change } : before));
    };
    update({ failed: false });
    void (async () => {
      try {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const drawn = await renderPdfPage(target, bytes, page, run.signal, (total) => update({ count: total }));
        update({ page: drawn.page });
      } catch {
        update({ failed: true });
      }
    })();
    // A change of document or page, or leaving, stops this run.
    return () => run.abort();
  }, [blob, page]);

  const move = (to: number) => setShown((before) => ({ ...before, page: to }));
  return (
    <div className="pdf-preview">
      {failed ? (
        <p className="pdf-preview__unavailable" role="status">
          {PREVIEW_UNAVAILABLE}
        </p>
      ) : null}
      <canvas
        ref={canvas}
        className="pdf-preview__page"
        hidden={failed}
        role="img"
        aria-label={`Page ${page} du document PDF`}
      />
      {count > 1 ? (
        <div className="pdf-preview__pages">
          <button type="button" className="button" disabled={page <= 1} onClick={() => move(page - 1)}>
            Page précédente
          </button>
          <span>{`Page ${page} sur ${count}`}</span>
          <button type="button" className="button" disabled={page >= count} onClick={() => move(page + 1)}>
            Page suivante
          </button>
        </div>
      ) : null}
    </div>
  );
}
