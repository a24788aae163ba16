// What text extraction answers, and the rules shared by its readers.
import type { IndexState } from './document';
import { DOCUMENT_LIMITS } from './limits';

export interface ExtractionResult {
  readonly text: string;
  readonly state: IndexState;
}

export const READING_CANCELLED = 'Lecture annulée.';

/** The error a cancelled reading rejects with. */
export function readingCancelled(): DOMException {
  return new DOMException(READING_CANCELLED, 'AbortError');
}

export function throwIfCancelled(signal: AbortSignal): void {
  if (signal.aborted) throw readingCancelled();
}

/** Word and plain texts: cut to the limit, "partial" when cut. */
export function textResult(text: string): ExtractionResult {
  const limit = DOCUMENT_LIMITS.textCharacters;
  if (text.length > limit) return { text: text.slice(0, limit), state: 'partial' };
  return { text, state: text.trim() === '' ? 'no_text' : 'ready' };
}
