// Limits and accepted types of the documents kept on this device, and the
// rules for the names of the files they come from.

export const DOCUMENT_LIMITS = Object.freeze({
  /** Bytes of one document (at least one byte). */
  fileBytes: 26_214_400,
  /** Bytes of all documents of the open dossiers together. */
  totalBytes: 536_870_912,
  /** Documents in one dossier. */
  perDossier: 200,
  /** Characters of extracted text kept per document. */
  textCharacters: 2_000_000,
  /** Pages read from one PDF. */
  pdfPages: 500,
});

export const PDF_TYPE = 'application/pdf';
export const WORD_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

/** Extension (lower case) to the type the document is kept with. */
const TYPE_BY_EXTENSION: ReadonlyMap<string, string> = new Map([
  ['pdf', PDF_TYPE],
  ['docx', WORD_TYPE],
  ['txt', 'text/plain'],
  ['md', 'text/markdown'],
  ['csv', 'text/csv'],
  ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'],
  ['png', 'image/png'],
  ['webp', 'image/webp'],
]);

/** The eight types a document may have. */
export const DOCUMENT_TYPES: ReadonlySet<string> = new Set(TYPE_BY_EXTENSION.values());

/**
 * The type of a file from its name: the text after the last "." (the whole
 * name when it has none), lower-cased. Null for an extension not accepted.
 */
export function documentTypeFromName(name: string): string | null {
  const dot = name.lastIndexOf('.');
  const extension = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return TYPE_BY_EXTENSION.get(extension) ?? null;
}

// U+0000 to U+001F, U+007F, "/" and "\".
const FORBIDDEN_NAME_CHARACTER = /[\u0000-\u001f\u007f/\\]/;

/** A file name is 1 to 255 characters without control characters or slashes. */
export function isUsableFileName(name: string): boolean {
  return name.length >= 1 && name.length <= 255 && !FORBIDDEN_NAME_CHARACTER.test(name);
}

/** Largest document the account's dossiers take. */
export const ACCOUNT_DOCUMENT_BYTES = 10_485_760;

/**
 * Only PDF and plain-text documents of at most 10 MiB, named ".pdf" or ".txt"
 * in any letter case, go to an account dossier; the others stay on the device.
 */
export function isEligibleForAccount(document: { type: string; size: number; name: string }): boolean {
  const name = document.name.toLowerCase();
  return (
    (document.type === PDF_TYPE || document.type === 'text/plain') &&
    document.size <= ACCOUNT_DOCUMENT_BYTES &&
    (name.endsWith('.pdf') || name.endsWith('.txt'))
  );
}
