// Draws one page of a PDF into a canvas, for the preview.
import { readingCancelled, throwIfCancelled } from '../records/extraction-result';
import { openPdfDocument } from './pdf-document';

/** Widest drawing, in canvas pixels, and the largest zoom. */
const PREVIEW_WIDTH = 850;
const PREVIEW_MAX_SCALE = 1.6;

export function previewScale(pageWidth: number): number {
  return Math.min(PREVIEW_MAX_SCALE, PREVIEW_WIDTH / pageWidth);
}

export interface RenderedPage {
  /** Pages in the document. */
  readonly count: number;
  /** The page drawn: the one asked for, or the last one when the document is shorter. */
  readonly page: number;
}

/** A document opened for the preview, kept while it is shown. */
export interface OpenedPdf {
  /** Pages in the document. */
  readonly count: number;
  /**
   * Draws page min(`page`, count) into the canvas, sized to it. Aborting the
   * signal stops the drawing.
   */
  draw(canvas: HTMLCanvasElement, page: number, signal: AbortSignal): Promise<RenderedPage>;
  /** Lets the document go (its loading task is destroyed); drawing afterwards fails. */
  close(): Promise<void>;
}

/**
 * Opens the bytes once, for as many drawings as the preview asks until it
 * closes the document. Aborting the signal destroys the document's loading
 * task, as closing it does; so does a failure to open.
 */
export async function openPdf(bytes: Uint8Array, signal: AbortSignal): Promise<OpenedPdf> {
  const { pdf, close } = await openPdfDocument(bytes, signal);
  return {
    count: pdf.numPages,
    draw: async (canvas, page, drawSignal) => {
      throwIfCancelled(drawSignal);
      const number = Math.min(page, pdf.numPages);
      const pdfPage = await pdf.getPage(number);
      throwIfCancelled(drawSignal);
      const viewport = pdfPage.getViewport({ scale: previewScale(pdfPage.getViewport({ scale: 1 }).width) });
      const context = canvas.getContext('2d');
      if (context === null) throw new Error('no 2-D context');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const drawing = pdfPage.render({ canvas, canvasContext: context, viewport });
      const stop = () => drawing.cancel();
      drawSignal.addEventListener('abort', stop, { once: true });
      try {
        await drawing.promise;
      } catch (error) {
        if (drawSignal.aborted) throw readingCancelled();
        throw error;
      } finally {
        drawSignal.removeEventListener('abort', stop);
        // The page's drawing resources go; the document stays open.
        pdfPage.cleanup();
      }
      throwIfCancelled(drawSignal);
      return { count: pdf.numPages, page: number };
    },
    close,
  };
}
