// The text of a Word (.docx) document: its paragraphs, from the archive's
// "word/document.xml" only.
import { type ExtractionResult, textResult } from './extraction-result';
import { readZipEntry } from './zip-entry';

export const WORD_NOT_EXTRACTABLE = 'Le texte de ce document Word ne peut pas être extrait.';
export const WORD_NOT_READABLE = 'Le document Word est illisible.';

/** Largest "word/document.xml" read, declared or inflated. */
export const WORD_DOCUMENT_BYTES = 8_388_608;

/**
 * For every element named "p" (any namespace), in document order, the text
 * of its descendants named "t". One walk over the tree: a "t" adds its text
 * to each "p" that encloses it.
 */
function paragraphTexts(root: Element): string[] {
  const paragraphs: string[] = [];
  const stack: { element: Element; open: readonly number[] }[] = [{ element: root, open: [] }];
  for (let frame = stack.pop(); frame !== undefined; frame = stack.pop()) {
    const { element } = frame;
    let open = frame.open;
    if (element.localName === 't' && open.length > 0) {
      const text = element.textContent ?? '';
      for (const index of open) paragraphs[index] += text;
    }
    if (element.localName === 'p') {
      open = [...open, paragraphs.length];
      paragraphs.push('');
    }
    const children = element.children;
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push({ element: children[i] as Element, open });
  }
  return paragraphs;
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
  return textResult(paragraphTexts(root).join('\n'));
}
