// Text extraction of a document being added. Loaded on first use as a script
// of its own (see extractor.ts), with the PDF library behind it.
import { type ExtractionResult, throwIfCancelled } from '../records/extraction-result';
import { PDF_TYPE, WORD_TYPE } from '../records/limits';
import { extractPdfText } from '../pdf/pdf-text';
import { extractPlainText } from './plain-text';
import { extractWordText } from '../word/word-text';

export type { ExtractionResult } from '../records/extraction-result';

/**
 * The text of the document and its index state. Rejects on a failure, and
 * with an AbortError "Lecture annulée." once the signal is aborted.
 */
export async function extractDocument(bytes: Uint8Array, type: string, signal: AbortSignal): Promise<ExtractionResult> {
  throwIfCancelled(signal);
  if (type.startsWith('image/')) return { text: '', state: 'image' };
  if (type === PDF_TYPE) return extractPdfText(bytes, signal);
  const result = type === WORD_TYPE ? extractWordText(bytes) : extractPlainText(bytes);
  throwIfCancelled(signal);
  return result;
}
