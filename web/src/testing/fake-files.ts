// The native dossier-files commands over the fake command channel, with the
// account's documents kept in memory per dossier: request_zorvik_files
// (list, fetch, upload) answers the result objects the native side would
// deliver, cancel_zorvik_files and close_zorvik_files_session answer null.
// A request whose key set is not the operation's is refused with the
// native error text, as the command layer would.
//
//   const fake = createFakeInvoke();
//   const files = installFakeFiles(fake);
//   await files.store(dossierId, 'bail.pdf', 'application/pdf', pdfBytes);
//   fake.hold('request_zorvik_files');            // to keep a request pending
//   files.documents(dossierId)                     // what the account holds
import { encodeBase64 } from '../lib/base64';
import type { FakeInvoke } from './fake-invoke';

export const FILES_ERROR = 'DOSSIER_FILES_UNCONFIRMED';

export interface FakeAccountDocument {
  readonly record: Record<string, unknown> & { id: string; sha256: string };
  readonly bytes: Uint8Array;
}

export interface FakeFiles {
  /** What a dossier holds, in the order stored. */
  documents(dossierId: string): FakeAccountDocument[];
  /** Stores a document as if uploaded earlier (another device); answers its record. */
  store(dossierId: string, name: string, mime: string, bytes: Uint8Array): Promise<Record<string, unknown>>;
  /** Inputs of the request_zorvik_files calls answered so far. */
  readonly inputs: Record<string, unknown>[];
}

const COMMON = ['requestId', 'sessionId', 'documentId', 'bearer', 'expiresAt', 'timeoutMs', 'dossierId'];
const KEYS: Record<string, string[]> = {
  list: COMMON,
  fetch: [...COMMON, 'metadata'],
  upload: [...COMMON, 'upload', 'bytes'],
};

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function decode(text: string): Uint8Array<ArrayBuffer> {
  return Uint8Array.from(atob(text), (character) => character.charCodeAt(0));
}

/** The record with its keys sorted, as the native side writes it. */
function sorted(record: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.keys(record).sort().map((key) => [key, record[key]]));
}

export function installFakeFiles(fake: FakeInvoke, options: { now?: () => number } = {}): FakeFiles {
  const now = options.now ?? (() => Date.now());
  const byDossier = new Map<string, FakeAccountDocument[]>();
  const inputs: Record<string, unknown>[] = [];
  const held = (dossierId: string) => {
    const list = byDossier.get(dossierId) ?? [];
    byDossier.set(dossierId, list);
    return list;
  };

  function add(dossierId: string, name: string, mime: string, bytes: Uint8Array, sha256: string) {
    const record = {
      id: crypto.randomUUID(),
      name,
      description: '',
      kind: 'autre',
      mime,
      sizeBytes: bytes.length,
      sha256,
      createdAt: new Date(now()).toISOString(),
    };
    held(dossierId).push({ record, bytes });
    return record;
  }

  fake.handle('request_zorvik_files', async (args) => {
    const { operation, input } = args as { operation: string; input: Record<string, unknown> };
    const keys = KEYS[operation];
    if (keys === undefined || Object.keys(input).sort().join() !== [...keys].sort().join()) throw FILES_ERROR;
    inputs.push(input);
    const documents = held(input.dossierId as string);
    if (operation === 'list') return { attachments: documents.map((document) => sorted(document.record)) };
    if (operation === 'fetch') {
      const metadata = input.metadata as Record<string, unknown>;
      const found = documents.find((document) => document.record.id === metadata.id);
      if (found === undefined || JSON.stringify(sorted(found.record)) !== JSON.stringify(sorted(metadata))) throw FILES_ERROR;
      return { bytes: encodeBase64(found.bytes as Uint8Array<ArrayBuffer>) };
    }
    const upload = input.upload as { name: string; mime: string; sizeBytes: number; sha256: string };
    const bytes = decode(input.bytes as string);
    const sha256 = hex(await crypto.subtle.digest('SHA-256', bytes));
    if (bytes.length !== upload.sizeBytes || sha256 !== upload.sha256) throw FILES_ERROR;
    const same = documents.find((document) => document.record.sha256 === sha256);
    if (same !== undefined) return { document: sorted(same.record), duplicate: true };
    return { document: sorted(add(input.dossierId as string, upload.name, upload.mime, bytes, sha256)), duplicate: false };
  });
  fake.handle('cancel_zorvik_files', () => null);
  fake.handle('close_zorvik_files_session', () => null);

  return {
    documents: (dossierId) => [...held(dossierId)],
    async store(dossierId, name, mime, bytes) {
      return add(dossierId, name, mime, bytes, hex(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>)));
    },
    inputs,
  };
}
