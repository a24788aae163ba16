// The text of a PDF, page by page, each page opened by a "Page N" line.
import { DOCUMENT_LIMITS } from '../records/limits';
import { type ExtractionResult, readingCancelled, throwIfCancelled } from '../records/extraction-result';
import { openPdfDocument, type PdfDocument } from './pdf-document';
import { PageTextJoiner } from './text-items';

const PAGE_MARKER = /Page \d+/g;

type PdfPage = Awaited<ReturnType<PdfDocument['getPage']>>;

/**
 * The page's text items put together (see text-items.ts), read from the
 * page's text stream with a reader: the web view cannot iterate a stream with
 * for-await, which the library's own getTextContent relies on. Reading stops once the page's text is longer
 * than `room`: what follows would be cut away, and a crafted page may hold
 * far more text than memory. The stream is left unread rather than cancelled
 * (the library does not expect its text stream to be cancelled); it goes with
 * the loading task, which is always destroyed.
 */
export async function pageText(page: Pick<PdfPage, 'streamTextContent'>, room: number): Promise<string> {
  const reader = page.streamTextContent().getReader();
  const joiner = new PageTextJoiner();
  let text = '';
  try {
    while (text.length <= room) {
      const { value, done } = await reader.read();
      if (done) break;
      for (const item of (value as { items: unknown[] }).items) text += joiner.add(item);
    }
  } finally {
    reader.releaseLock();
  }
  return text + joiner.end();
}

export async function extractPdfText(bytes: Uint8Array, signal: AbortSignal): Promise<ExtractionResult> {
  const { pdf, close } = await openPdfDocument(bytes, signal);
  try {
    const limit = DOCUMENT_LIMITS.textCharacters;
    const pagesToRead = Math.min(pdf.numPages, DOCUMENT_LIMITS.pdfPages);
    let text = '';
    let pagesRead = 0;
    for (let number = 1; number <= pagesToRead; number += 1) {
      throwIfCancelled(signal);
      const page = await pdf.getPage(number);
      try {
        text += `\n\nPage ${number}\n`;
        text += await pageText(page, limit - text.length);
      } finally {
        page.cleanup();
      }
      pagesRead = number;
      if (text.length >= limit) break;
    }
    throwIfCancelled(signal);
    const present = text.replace(PAGE_MARKER, '').trim() !== '';
    if (!present) return { text: '', state: 'no_text' };
    const partial = pagesRead < pdf.numPages || text.length > limit;
    return { text: text.slice(0, limit), state: partial ? 'partial' : 'ready' };
  } catch (error) {
    // An abort destroys the document: the step in progress fails with the
    // library's own error, and the reading reports the cancellation instead.
    if (signal.aborted) throw readingCancelled();
    throw error;
  } finally {
    await close();
  }
}
