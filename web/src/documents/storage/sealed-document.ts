// SealedDocument: one record of the encrypted document database. The IV
// travels as `nonce`; `ciphertext` seals a frame of
//   4-byte big-endian metadata length L | L bytes of metadata JSON | file bytes
// under the additional data "zorvik.document.v1:" + id, so a record copied
// under another identifier does not open.
//
//   const record = await sealDocument(key, document);  // put into IndexedDB
//   const again = await openDocument(key, record);      // frozen LocalDocument

import { decryptBytes, drawIv, encryptBytes, IV_BYTES, TAG_BYTES } from '../../protection/aes-gcm';
import { isLocalDocument, type LocalDocument } from '../records/document';
import { DOCUMENT_LIMITS } from '../records/limits';

export interface SealedDocument {
  readonly id: string;
  readonly nonce: Uint8Array<ArrayBuffer>;
  readonly ciphertext: ArrayBuffer;
}

const FRAME_HEADER_BYTES = 4;
export const DOCUMENT_METADATA_BYTES_MAX = 8_500_000;
const DOCUMENT_ID_CHARACTERS_MAX = 200;
const SEALED_DOCUMENT_BYTES_MIN = FRAME_HEADER_BYTES + TAG_BYTES;
export const SEALED_DOCUMENT_BYTES_MAX = FRAME_HEADER_BYTES + DOCUMENT_METADATA_BYTES_MAX + DOCUMENT_LIMITS.fileBytes + TAG_BYTES;

export const DOCUMENT_TOO_LARGE_MESSAGE = 'L’index du document est trop volumineux.';

const METADATA_KEYS = ['id', 'dossierId', 'name', 'type', 'size', 'sha256', 'createdAt', 'text', 'indexState'] as const;
type DocumentMetadata = Omit<LocalDocument, 'blob'>;

const utf8 = new TextEncoder();

export function documentAdditionalData(id: string): string {
  return `zorvik.document.v1:${id}`;
}

function refuse(): never {
  throw new Error();
}

function metadataOf(document: LocalDocument): DocumentMetadata {
  // Key order is part of the stored form.
  return {
    id: document.id,
    dossierId: document.dossierId,
    name: document.name,
    type: document.type,
    size: document.size,
    sha256: document.sha256,
    createdAt: document.createdAt,
    text: document.text,
    indexState: document.indexState,
  };
}

export async function sealDocument(key: CryptoKey, document: LocalDocument): Promise<SealedDocument> {
  if (!isLocalDocument(document)) refuse();
  const metadata = utf8.encode(JSON.stringify(metadataOf(document)));
  if (metadata.length > DOCUMENT_METADATA_BYTES_MAX) {
    metadata.fill(0);
    throw new Error(DOCUMENT_TOO_LARGE_MESSAGE);
  }
  const file = new Uint8Array(await document.blob.arrayBuffer());
  const frame = new Uint8Array(FRAME_HEADER_BYTES + metadata.length + file.length);
  try {
    if (file.length !== document.size) refuse();
    new DataView(frame.buffer).setUint32(0, metadata.length, false);
    frame.set(metadata, FRAME_HEADER_BYTES);
    frame.set(file, FRAME_HEADER_BYTES + metadata.length);
    const nonce = drawIv();
    const ciphertext = await encryptBytes(key, nonce, documentAdditionalData(document.id), frame);
    return { id: document.id, nonce, ciphertext: ciphertext.buffer };
  } finally {
    metadata.fill(0);
    file.fill(0);
    frame.fill(0);
  }
}

// Records come back from IndexedDB by structured clone: test the kind of the
// value rather than its constructor, which may belong to another realm.
function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

function isUint8Array(value: unknown): value is Uint8Array<ArrayBuffer> {
  return ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === '[object Uint8Array]';
}

function parseMetadata(bytes: Uint8Array): Record<string, unknown> {
  const parsed: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes));
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) refuse();
  const keys = Object.keys(parsed);
  if (keys.length !== METADATA_KEYS.length || !METADATA_KEYS.every((name) => Object.hasOwn(parsed, name))) refuse();
  return parsed as Record<string, unknown>;
}

/** Opens a sealed record; throws a plain error on any check that fails. */
export async function openDocument(key: CryptoKey, record: unknown): Promise<LocalDocument> {
  if (typeof record !== 'object' || record === null) refuse();
  const { id, nonce, ciphertext } = record as Record<string, unknown>;
  if (typeof id !== 'string' || id.length === 0 || id.length > DOCUMENT_ID_CHARACTERS_MAX) refuse();
  if (!isUint8Array(nonce) || nonce.length !== IV_BYTES) refuse();
  if (!isArrayBuffer(ciphertext)) refuse();
  if (ciphertext.byteLength < SEALED_DOCUMENT_BYTES_MIN || ciphertext.byteLength > SEALED_DOCUMENT_BYTES_MAX) refuse();

  let plaintext: Uint8Array<ArrayBuffer>;
  try {
    plaintext = await decryptBytes(key, nonce, documentAdditionalData(id), new Uint8Array(ciphertext));
  } catch {
    refuse();
  }
  try {
    if (plaintext.length < FRAME_HEADER_BYTES) refuse();
    const metadataLength = new DataView(plaintext.buffer, plaintext.byteOffset).getUint32(0, false);
    if (metadataLength > DOCUMENT_METADATA_BYTES_MAX) refuse();
    const fileStart = FRAME_HEADER_BYTES + metadataLength;
    // At least one file byte follows the metadata.
    if (fileStart >= plaintext.length) refuse();
    let metadata: Record<string, unknown>;
    try {
      metadata = parseMetadata(plaintext.subarray(FRAME_HEADER_BYTES, fileStart));
    } catch {
      refuse();
    }
    if (typeof metadata.type !== 'string') refuse();
    // A copy: the plaintext is wiped below, whatever the Blob keeps.
    const blob = new Blob([plaintext.slice(fileStart)], { type: metadata.type });
    const document = {
      id: metadata.id,
      dossierId: metadata.dossierId,
      name: metadata.name,
      type: metadata.type,
      size: metadata.size,
      sha256: metadata.sha256,
      createdAt: metadata.createdAt,
      text: metadata.text,
      indexState: metadata.indexState,
      blob,
    };
    if (document.id !== id || !isLocalDocument(document)) refuse();
    return Object.freeze(document);
  } finally {
    plaintext.fill(0);
  }
}
