// The local document record and the check every document passes when it is
// read back from storage and before it is sealed.
import { DOCUMENT_LIMITS, DOCUMENT_TYPES } from './limits';

export type IndexState = 'ready' | 'partial' | 'no_text' | 'image' | 'unavailable';

export const INDEX_STATES: readonly IndexState[] = ['ready', 'partial', 'no_text', 'image', 'unavailable'];

export const INDEX_STATE_LABELS: Readonly<Record<IndexState, string>> = Object.freeze({
  ready: 'Texte consultable',
  partial: 'Texte partiellement indexé',
  no_text: 'Texte non détecté',
  image: 'Image conservée',
  unavailable: 'Texte non extrait',
});

/** One document of a local dossier; frozen once made. */
export interface LocalDocument {
  readonly id: string;
  readonly dossierId: string;
  /** The file's name, unchanged. */
  readonly name: string;
  /** One of the accepted types, from the name's extension. */
  readonly type: string;
  readonly size: number;
  /** Lower-case hexadecimal SHA-256 of the bytes. */
  readonly sha256: string;
  /** ISO-8601 UTC time of the addition. */
  readonly createdAt: string;
  /** Extracted text, at most `textCharacters` characters. */
  readonly text: string;
  readonly indexState: IndexState;
  /** The bytes, typed with `type`. */
  readonly blob: Blob;
}

const SHA256_HEX = /^[0-9a-f]{64}$/;

function isIndexState(value: unknown): value is IndexState {
  return typeof value === 'string' && (INDEX_STATES as readonly string[]).includes(value);
}

/**
 * Whether a value read back from storage (or about to be sealed) is a whole
 * document. The type must be one of the accepted ones: a record naming some
 * other type would otherwise be shown and handed to the PDF or picture views.
 */
export function isLocalDocument(value: unknown): value is LocalDocument {
  if (typeof value !== 'object' || value === null) return false;
  const d = value as Record<string, unknown>;
  return (
    typeof d.id === 'string' &&
    typeof d.dossierId === 'string' &&
    typeof d.name === 'string' &&
    typeof d.type === 'string' &&
    DOCUMENT_TYPES.has(d.type) &&
    typeof d.createdAt === 'string' &&
    typeof d.text === 'string' &&
    d.text.length <= DOCUMENT_LIMITS.textCharacters &&
    typeof d.size === 'number' &&
    Number.isSafeInteger(d.size) &&
    d.size >= 1 &&
    d.size <= DOCUMENT_LIMITS.fileBytes &&
    d.blob instanceof Blob &&
    d.blob.size === d.size &&
    typeof d.sha256 === 'string' &&
    SHA256_HEX.test(d.sha256) &&
    isIndexState(d.indexState)
  );
}

/** A frozen copy holding exactly the document's fields. */
export function freezeDocument(d: LocalDocument): LocalDocument {
  return Object.freeze({
    id: d.id,
    dossierId: d.dossierId,
    name: d.name,
    type: d.type,
    size: d.size,
    sha256: d.sha256,
    createdAt: d.createdAt,
    text: d.text,
    indexState: d.indexState,
    blob: d.blob,
  });
}
