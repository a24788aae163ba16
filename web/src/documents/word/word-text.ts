// The text of a Word (.docx) document: its paragraphs, from the archive's
// "word/document.xml" only.
import { type ExtractionResult, textResult } from '../records/extraction-result';
import { DOCUMENT_LIMITS } from '../records/limits';
import { readZipEntry } from './zip-entry';

export const WORD_NOT_EXTRACTABLE = 'Le texte de ce document Word ne peut pas être extrait.';
export const WORD_NOT_READABLE = 'Le document Word est illisible.';

/** Largest "word/document.xml" read, declared or inflated. */
export const WORD_DOCUMENT_BYTES = 8_388_608;

/**
 * For every element named "p" (any namespace), in document order, the text
 * of its descendants named "t", with a tab for each "tab" element of a run
 * ("r") and a line feed for each "br" or "cr" element of a run (a "tab"
 * elsewhere is a tab stop of the paragraph's properties, not text),
 * paragraphs joined by a line feed; reading stops once the text passes the
 * limit. A paragraph's pieces (those elements) are consecutive ones in
 * document order, so one walk notes each paragraph's range of pieces and the
 * text is joined afterwards, reading only what it keeps: nested paragraphs
 * repeat their text in every enclosing one, and a crafted document would
 * otherwise make gigabytes of text out of a few megabytes.
 */
function paragraphText(root: Element): string {
  const pieces: Element[] = [];
  const paragraphs: { first: number; end: number }[] = [];
  // An entry is an element to enter, or the index of a paragraph being left.
  const stack: (Element | number)[] = [root];
  for (let entry = stack.pop(); entry !== undefined; entry = stack.pop()) {
    if (typeof entry === 'number') {
      (paragraphs[entry] as { end: number }).end = pieces.length;
      continue;
    }
    if (isPiece(entry)) pieces.push(entry);
    if (entry.localName === 'p') {
      stack.push(paragraphs.length);
      paragraphs.push({ first: pieces.length, end: pieces.length });
    }
    const children = entry.children;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i] as Element);
  }

  const parts: string[] = [];
  let length = 0;
  const keep = (text: string): boolean => {
    parts.push(text);
    length += text.length;
    return length <= DOCUMENT_LIMITS.textCharacters;
  };
  paragraphs.every(({ first, end }, index) => {
    if (index > 0 && !keep('\n')) return false;
    for (let i = first; i < end; i += 1) {
      if (!keep(pieceText(pieces[i] as Element))) return false;
    }
    return true;
  });
  return parts.join('');
}

const RUN_BREAKS = new Set(['tab', 'br', 'cr']);

function isPiece(element: Element): boolean {
  if (element.localName === 't') return true;
  return RUN_BREAKS.has(element.localName) && element.parentElement?.localName === 'r';
}

function pieceText(piece: Element): string {
  switch (piece.localName) {
    case 't':
      return piece.textContent ?? '';
    case 'tab':
      return '\t';
    default:
      return '\n';
  }
}

export function extractWordText(bytes: Uint8Array): ExtractionResult {
  let xml: Uint8Array | null;
  try {
    xml = readZipEntry(bytes, 'word/document.xml', WORD_DOCUMENT_BYTES);
  } catch {
    throw new Error(WORD_NOT_EXTRACTABLE);
  }
  if (xml === null) throw new Error(WORD_NOT_EXTRACTABLE);
  // Invalid sequences become replacement characters rather than failing.
  const source = new TextDecoder('utf-8').decode(xml);
  const document = new DOMParser().parseFromString(source, 'application/xml');
  // The web view reports a malformed document with a "parsererror" element.
  const root = document.documentElement;
  if (root === null || document.getElementsByTagName('parsererror').length > 0) throw new Error(WORD_NOT_READABLE);
  return textResult(paragraphText(root));
}
