// The entry page carries exactly one empty element with id "root"; the
// interface renders nowhere else. A page without it is not ours: fail loudly
// instead of rendering into some other element.
export const ROOT_ELEMENT_ID = 'root';

export function requireRootElement(doc: Document): HTMLElement {
  const element = doc.getElementById(ROOT_ELEMENT_ID);
  if (element === null || element.tagName !== 'DIV') {
    throw new Error('ZORVIK: élément racine introuvable');
  }
  return element;
}
