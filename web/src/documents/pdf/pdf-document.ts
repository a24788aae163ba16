// Opens the bytes of a PDF with the library, for the text and for the preview.
import { readingCancelled, throwIfCancelled } from '../records/extraction-result';
import { loadPdfLibrary, PDF_OPEN_OPTIONS, type PdfLibrary } from './pdf-library';

export type PdfDocument = Awaited<ReturnType<PdfLibrary['getDocument']>['promise']>;

/** A document opened from bytes, kept until it is closed. */
export interface OpenPdfDocument {
  readonly pdf: PdfDocument;
  /** Lets the document go: its loading task is destroyed; what is still using it fails. */
  close(): Promise<void>;
}

/**
 * Opens a copy of the bytes (the library takes the bytes it is given over to
 * its worker). Aborting the signal destroys the loading task, while opening
 * and afterwards until the document is closed, so that the step in progress
 * fails at once. A cancelled opening rejects with the cancellation; a failed
 * or cancelled one leaves nothing open.
 */
export async function openPdfDocument(bytes: Uint8Array, signal: AbortSignal): Promise<OpenPdfDocument> {
  throwIfCancelled(signal);
  const library = await loadPdfLibrary();
  throwIfCancelled(signal);
  const task = library.getDocument({ data: bytes.slice(), ...PDF_OPEN_OPTIONS });
  const destroy = () => void task.destroy();
  signal.addEventListener('abort', destroy, { once: true });
  const close = () => {
    signal.removeEventListener('abort', destroy);
    return task.destroy();
  };
  try {
    const pdf = await task.promise;
    throwIfCancelled(signal);
    return { pdf, close };
  } catch (error) {
    await close();
    // Destroying the task makes the pending step fail with the library's own
    // error; a cancelled opening reports the cancellation instead.
    if (signal.aborted) throw readingCancelled();
    throw error;
  }
}
