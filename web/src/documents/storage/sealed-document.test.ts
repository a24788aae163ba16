import { describe, expect, it } from 'vitest';
import type { LocalDocument } from '../records/document';
import { testDataKey } from '../../testing/data-key';
import { encryptBytes } from '../../protection/aes-gcm';
import {
  documentAdditionalData,
  DOCUMENT_TOO_LARGE_MESSAGE,
  openDocument,
  sealDocument,
  SEALED_DOCUMENT_BYTES_MAX,
  type SealedDocument,
} from './sealed-document';

const ID = '2f1d0c9b-8a7e-4d6c-9b5a-4e3f2a1b0c9d';
const FILE = new TextEncoder().encode('Contrat de bail, article 3.\n');

function makeDocument(overrides: Partial<Record<keyof LocalDocument, unknown>> = {}): LocalDocument {
  return {
    id: ID,
    dossierId: 'dossier-1',
    name: 'bail.txt',
    type: 'text/plain',
    size: FILE.length,
    sha256: 'a'.repeat(64),
    createdAt: '2025-06-15T12:00:00.000Z',
    text: 'Contrat de bail, article 3.',
    indexState: 'ready',
    blob: new Blob([FILE], { type: 'text/plain' }),
    ...overrides,
  } as LocalDocument;
}

function metadataJson(document: LocalDocument, extra: Record<string, unknown> = {}): string {
  const { blob: _blob, ...metadata } = document;
  return JSON.stringify({ ...metadata, ...extra });
}

/** Seals a hand-built frame, to reach the checks behind the cipher. */
async function sealFrame(key: CryptoKey, id: string, frame: Uint8Array<ArrayBuffer>): Promise<SealedDocument> {
  const nonce = crypto.getRandomValues(new Uint8Array(12));
  const ciphertext = await encryptBytes(key, nonce, documentAdditionalData(id), frame);
  return { id, nonce, ciphertext: ciphertext.buffer };
}

function frameOf(metadata: string, file: Uint8Array, declaredLength?: number): Uint8Array<ArrayBuffer> {
  const bytes = new TextEncoder().encode(metadata);
  const frame = new Uint8Array(4 + bytes.length + file.length);
  new DataView(frame.buffer).setUint32(0, declaredLength ?? bytes.length, false);
  frame.set(bytes, 4);
  frame.set(file, 4 + bytes.length);
  return frame;
}

describe('sealDocument and openDocument', () => {
  it('round-trips the metadata and the exact file bytes, typed, frozen and unreadable at rest', async () => {
    const key = await testDataKey();
    const record = await sealDocument(key, makeDocument());
    expect(record.id).toBe(ID);
    expect(record.nonce).toBeInstanceOf(Uint8Array);
    expect(record.nonce).toHaveLength(12);
    expect(new TextDecoder().decode(record.ciphertext)).not.toContain('bail');

    const opened = await openDocument(key, record);
    const { blob, ...metadata } = opened;
    const { blob: _original, ...expected } = makeDocument();
    expect(metadata).toEqual(expected);
    expect(blob.type).toBe('text/plain');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(FILE);
    expect(Object.isFrozen(opened)).toBe(true);

    // A fresh nonce every time, even for the same document.
    const again = await sealDocument(key, makeDocument());
    expect(again.nonce).not.toEqual(record.nonce);
  });

  it('survives a structured clone, as IndexedDB hands records back', async () => {
    const key = await testDataKey();
    const record = structuredClone(await sealDocument(key, makeDocument()));
    expect((await openDocument(key, record)).id).toBe(ID);
  });

  it('refuses a record moved under another id, altered, or opened with another key', async () => {
    const key = await testDataKey();
    const record = await sealDocument(key, makeDocument());
    const flipped = new Uint8Array(record.ciphertext.slice(0));
    flipped[5] = (flipped[5] ?? 0) ^ 1;
    const nonce = record.nonce.slice();
    nonce[0] = (nonce[0] ?? 0) ^ 1;
    const variants: [string, unknown, CryptoKey][] = [
      ['another id', { ...record, id: 'e4f1c2d3-0000-4000-8000-000000000000' }, key],
      ['an altered byte', { ...record, ciphertext: flipped.buffer }, key],
      ['an altered nonce', { ...record, nonce }, key],
      ['another key', record, await testDataKey()],
    ];
    for (const [name, variant, usedKey] of variants) {
      await expect(openDocument(usedKey, variant), name).rejects.toThrow();
    }
  });

  it('refuses records of the wrong shape', async () => {
    const key = await testDataKey();
    const record = await sealDocument(key, makeDocument());
    const cases: [string, unknown][] = [
      ['an empty id', { ...record, id: '' }],
      ['a 201-character id', { ...record, id: 'x'.repeat(201) }],
      ['an 11-byte nonce', { ...record, nonce: record.nonce.slice(0, 11) }],
      ['a nonce as a plain array', { ...record, nonce: [...record.nonce] }],
      ['a ciphertext as a typed array', { ...record, ciphertext: new Uint8Array(record.ciphertext) }],
      ['a 19-byte ciphertext', { ...record, ciphertext: new ArrayBuffer(19) }],
      ['a ciphertext past the largest document', { ...record, ciphertext: new ArrayBuffer(SEALED_DOCUMENT_BYTES_MAX + 1) }],
      ['null', null],
    ];
    for (const [name, variant] of cases) {
      await expect(openDocument(key, variant), name).rejects.toThrow();
    }
  });

  it('refuses frames whose contents do not hold together, even when sealed with the right key', async () => {
    const key = await testDataKey();
    const document = makeDocument();
    const metadata = metadataJson(document);
    const cases: [string, string, Uint8Array<ArrayBuffer>][] = [
      ['a frame shorter than its header', ID, new Uint8Array([0, 0])],
      ['a metadata length past the limit', ID, frameOf(metadata, FILE, 8_500_001)],
      ['no file byte after the metadata', ID, frameOf(metadata, new Uint8Array(0))],
      ['a length running past the frame', ID, frameOf(metadata, FILE, metadata.length + FILE.length + 1)],
      ['metadata of another document', ID, frameOf(metadataJson(makeDocument({ id: 'other' })), FILE)],
      ['a size that is not the file', ID, frameOf(metadataJson(makeDocument({ size: FILE.length + 1 })), FILE)],
      ['an unknown index state', ID, frameOf(metadataJson(makeDocument({ indexState: 'done' })), FILE)],
      ['an extra metadata key', ID, frameOf(metadataJson(document, { blob: 'x' }), FILE)],
      ['metadata that is not JSON', ID, frameOf('{"id":', FILE)],
      ['metadata that is not UTF-8', ID, frameOf('', new Uint8Array([0xff, 0xfe]), 1)],
    ];
    for (const [name, id, frame] of cases) {
      await expect(openDocument(key, await sealFrame(key, id, frame)), name).rejects.toThrow();
    }
    // The same builder makes a frame that opens, so the refusals above are the checks at work.
    expect((await openDocument(key, await sealFrame(key, ID, frameOf(metadata, FILE)))).name).toBe('bail.txt');
  });

  it('refuses to seal a document that fails its check or whose index is too large', async () => {
    const key = await testDataKey();
    await expect(sealDocument(key, makeDocument({ sha256: 'A'.repeat(64) }))).rejects.toThrow();
    await expect(sealDocument(key, makeDocument({ blob: new Blob([FILE, FILE]) }))).rejects.toThrow();
    // Control characters take six bytes each in JSON: 2,000,000 of them pass the
    // text limit but make a 12 MB index.
    const heavy = makeDocument({ text: '\u0001'.repeat(2_000_000) });
    await expect(sealDocument(key, heavy)).rejects.toThrow(DOCUMENT_TOO_LARGE_MESSAGE);
  });
});
