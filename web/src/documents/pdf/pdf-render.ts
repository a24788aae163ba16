// Draws one page of a PDF into a canvas, for the preview.
import { readingCancelled, throwIfCancelled } from '../records/extraction-result';
import { loadPdfLibrary, PDF_OPEN_OPTIONS } from './pdf-library';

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

/**
 * Opens the bytes, calls `onCount` with the number of pages, and draws page
 * min(`page`, count). Aborting the signal stops the drawing and destroys the
 * loading task; it is destroyed in any case at the end.
 */
export async function renderPdfPage(
  canvas: HTMLCanvasElement,
  bytes: Uint8Array,
  page: number,
  signal: AbortSignal,
  onCount: (count: number) => void = () => {},
): Promise<RenderedPage> {
  throwIfCancelled(signal);
  const library = await loadPdfLibrary();
  throwIfCancelled(signal);
  const task = library.getDocument({ data: bytes.slice(), ...PDF_OPEN_OPTIONS });
  let cancelDrawing = () => {};
  const stop = () => {
    cancelDrawing();
    void task.destroy();
  };
  signal.addEventListener('abort', stop, { once: true });
  try {
    const pdf = await task.promise;
    throwIfCancelled(signal);
    const count = pdf.numPages;
    onCount(count);
    const number = Math.min(page, count);
    const pdfPage = await pdf.getPage(number);
    throwIfCancelled(signal);
    const viewport = pdfPage.getViewport({ scale: previewScale(pdfPage.getViewport({ scale: 1 }).width) });
    const context = canvas.getContext('2d');
    if (context === null) throw new Error('no 2-D context');
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    const drawing = pdfPage.render({ canvas, canvasContext: context, viewport });
    cancelDrawing = () => drawing.cancel();
    await drawing.promise;
    throwIfCancelled(signal);
    return { count, page: number };
  } catch (error) {
    if (signal.aborted) throw readingCancelled();
    throw error;
  } finally {
    signal.removeEventListener('abort', stop);
    await task.destroy();
  }
}
