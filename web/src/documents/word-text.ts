// The text of a Word (.docx) document: its paragraphs, from the archive's
// "word/document.xml" only.
import { type ExtractionResult, textResult } from './extraction-result';
import { readZipEntry } from './zip-entry';

export const WORD_NOT_EXTRACTABLE = 'Le texte de ce document Word ne peut pas être extrait.';
export const WORD_NOT_READABLE = 'Le document Word est illisible.';

/** Largest "word/document.xml" read, declared or inflated. */
export const WORD_DOCUMENT_BYTES = 8_388_608;

/** The elements under `root` (itself excluded) whose local name is `name`, in document order. */
function descendantsNamed(root: Element, name: string): Element[] {
  const found: Element[] = [];
  const stack: Element[] = Array.from(root.children).reverse();
  for (let element = stack.pop(); element !== undefined; element = stack.pop()) {
    if (element.localName === name) found.push(element);
    for (let i = element.children.length - 1; i >= 0; i -= 1) stack.push(element.children[i] as Element);
  }
  return found;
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
  const paragraphs: string[] = [];
  for (const paragraph of [root, ...descendantsNamed(root, 'p')]) {
    if (paragraph.localName !== 'p') continue;
    let text = '';
    for (const run of descendantsNamed(paragraph, 't')) text += run.textContent ?? '';
    paragraphs.push(text);
  }
  return textResult(paragraphs.join('\n'));
}
