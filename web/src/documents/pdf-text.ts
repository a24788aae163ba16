// The text of a PDF, page by page, each page opened by a "Page N" line.
import { DOCUMENT_LIMITS } from './limits';
import { type ExtractionResult, readingCancelled, throwIfCancelled } from './extraction-result';
import { loadPdfLibrary, PDF_OPEN_OPTIONS } from './pdf-library';

const PAGE_MARKER = /Page \d+/g;

export async function extractPdfText(bytes: Uint8Array, signal: AbortSignal): Promise<ExtractionResult> {
  throwIfCancelled(signal);
  const library = await loadPdfLibrary();
  throwIfCancelled(signal);
  // The library takes the bytes over (to its worker): hand it a copy.
  const task = library.getDocument({ data: bytes.slice(), ...PDF_OPEN_OPTIONS });
  const destroy = () => void task.destroy();
  signal.addEventListener('abort', destroy, { once: true });
  try {
    const pdf = await task.promise;
    const limit = DOCUMENT_LIMITS.textCharacters;
    const pagesToRead = Math.min(pdf.numPages, DOCUMENT_LIMITS.pdfPages);
    let text = '';
    let pagesRead = 0;
    for (let number = 1; number <= pagesToRead; number += 1) {
      throwIfCancelled(signal);
      const page = await pdf.getPage(number);
      try {
        const content = await page.getTextContent();
        text += `\n\nPage ${number}\n`;
        for (const item of content.items) {
          if ('str' in item && typeof item.str === 'string') text += item.str + (item.hasEOL ? '\n' : ' ');
        }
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
    // Destroying the task makes the pending step fail with the library's own
    // error; a cancelled reading reports the cancellation instead.
    if (signal.aborted) throw readingCancelled();
    throw error;
  } finally {
    signal.removeEventListener('abort', destroy);
    await task.destroy();
  }
}
