// Plain texts (.txt, .md, .csv) must be strict UTF-8 without NUL characters.
import { type ExtractionResult, textResult } from '../records/extraction-result';

export const NOT_READABLE_TEXT = 'Ce fichier ne contient pas un texte lisible.';

export function extractPlainText(bytes: Uint8Array): ExtractionResult {
  let text: string;
  try {
    // A leading byte-order mark is dropped by the decoder.
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(NOT_READABLE_TEXT);
  }
  if (text.includes('\u0000')) throw new Error(NOT_READABLE_TEXT);
  return textResult(text);
}
