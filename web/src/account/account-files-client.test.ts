import { beforeEach, describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix } from '../generated/build-constants';
import { encodeBase64 } from '../lib/base64';
import { sha256Hex } from '../lib/digest';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { installFakeFiles, type FakeFiles } from '../testing/fake-files';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createAccountFilesClient, type AccountFilesClient, type FilesSessionSnapshot, type UploadableDocument } from './account-files-client';
import { AccountFilesError } from './account-files-error';
import { createFilesPort, FILES_PORT_MESSAGES, type FilesPort } from './files-port';

const SESSION = '5b0e8f2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b';
const DOSSIER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const OTHER_DOSSIER = '1f8fad5b-d9cb-469f-a165-70867728950e';
const ACCESS = `${accessTokenPrefix}${'A'.repeat(43)}`;
const PDF = new TextEncoder().encode('%PDF-1.4\n% une pièce\n%%EOF\n');

let fake: FakeInvoke;
let files: FakeFiles;
let clock: FakeClock;
let port: FilesPort;
let snapshot: FilesSessionSnapshot;
let client: AccountFilesClient;
let expiresAt: number;

function makeClient(backend: FilesPort = port): AccountFilesClient {
  return createAccountFilesClient({ backend, sessionId: SESSION, expiresAt, getSnapshot: () => snapshot, clock });
}

beforeEach(() => {
  fake = createFakeInvoke();
  clock = createFakeClock();
  files = installFakeFiles(fake, { now: () => clock.wallNow() });
  port = createFilesPort(fake.invoke);
  expiresAt = clock.wallNow() + 3_600_000;
  snapshot = { sessionId: SESSION, expiresAt, accessToken: { value: ACCESS, audience: appEndpointProfile.apiBase } };
  client = makeClient();
});

async function localDocument(bytes: Uint8Array<ArrayBuffer> = PDF, change: Partial<UploadableDocument> = {}): Promise<UploadableDocument> {
  return { name: 'bail.pdf', type: 'application/pdf', size: bytes.length, sha256: await sha256Hex(bytes), blob: new Blob([bytes]), ...change };
}

async function refused(promise: Promise<unknown>): Promise<void> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(AccountFilesError);
  expect((error as Error).message).toBe('La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée.');
}

/** The same text with the unused low bits of its last group set: it decodes to the same bytes. */
function stray(text: string): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const at = text.indexOf('=') - 1;
  return text.slice(0, at) + alphabet.charAt(alphabet.indexOf(text.charAt(at)) + 1) + text.slice(at + 1);
}

const requests = () => fake.callsTo('request_zorvik_files');

describe('listing, fetching and uploading', () => {
  it('uploads, lists and fetches back the same bytes, each request with fresh identifiers and the session’s bearer', async () => {
    const uploaded = await client.upload(DOSSIER, await localDocument());
    expect(uploaded.duplicate).toBe(false);
    expect((await client.upload(DOSSIER, await localDocument())).duplicate).toBe(true);
    const [record] = await client.list(DOSSIER);
    const file = await client.fetch(DOSSIER, record!);
    expect([file.name, file.type, new Uint8Array(await file.arrayBuffer())]).toEqual(['bail.pdf', 'application/pdf', PDF]);

    const [upload, , list, fetch] = requests().map((call) => call.args as { operation: string; input: Record<string, unknown> });
    expect(Object.keys(upload!.input)).toEqual(['requestId', 'sessionId', 'documentId', 'bearer', 'expiresAt', 'timeoutMs', 'dossierId', 'upload', 'bytes']);
    expect(upload!.input).toMatchObject({ sessionId: SESSION, bearer: ACCESS, expiresAt, timeoutMs: 30_000, dossierId: DOSSIER, bytes: encodeBase64(PDF) });
    expect(upload!.input.upload).toEqual({ name: 'bail.pdf', mime: 'application/pdf', sizeBytes: PDF.length, sha256: await sha256Hex(PDF) });
    expect(list!.input).not.toHaveProperty('metadata');
    expect(fetch!.input.metadata).toEqual({ ...record });
    const ids = requests().map((call) => (call.args.input as Record<string, unknown>).requestId);
    expect(new Set(ids).size).toBe(4);
    expect(new Set(requests().map((call) => (call.args.input as Record<string, unknown>).documentId)).size).toBe(1);
  });

  it('sends what is left of the 30 s as the native time limit', async () => {
    let release: (bytes: ArrayBuffer) => void = () => {};
    const slow = Object.assign(new Blob([PDF]), { arrayBuffer: () => new Promise<ArrayBuffer>((resolve) => (release = resolve)) });
    const upload = client.upload(DOSSIER, await localDocument(PDF, { blob: slow }));
    await clock.advance(12_000);
    release(PDF.slice().buffer);
    await upload;
    expect((requests()[0]?.args.input as Record<string, unknown>).timeoutMs).toBe(18_000);
  });

  it('refuses a record it did not obtain, or obtained for another dossier, without invoking anything', async () => {
    await files.store(DOSSIER, 'bail.pdf', 'application/pdf', PDF);
    const [record] = await client.list(DOSSIER);
    const other = makeClient(port);
    const before = requests().length;
    await refused(other.fetch(DOSSIER, record!));
    await refused(client.fetch(OTHER_DOSSIER, record!));
    await refused(client.fetch(DOSSIER, { ...record! }));
    expect(requests()).toHaveLength(before);
  });
});

describe('results that fail their checks', () => {
  async function fetchAnswered(bytes: string): Promise<unknown> {
    await files.store(DOSSIER, 'bail.pdf', 'application/pdf', PDF);
    const [record] = await client.list(DOSSIER);
    fake.resolveOnce('request_zorvik_files', { bytes });
    return client.fetch(DOSSIER, record!);
  }

  it.each([
    ['one Base64 character too many', `${encodeBase64(PDF)}A`],
    ['bytes whose digest differs', encodeBase64(PDF.map((byte, i) => (i === 3 ? byte ^ 1 : byte)))],
    ['Base64 whose unused bits are not zero (the same bytes, not canonical)', stray(encodeBase64(PDF))],
  ])('refuses a fetch answer with %s', async (_, bytes) => {
    await refused(fetchAnswered(bytes));
  });

  it('refuses an upload answer reporting another size, an extra key, and a list of 21', async () => {
    const sent = await localDocument();
    const stored = { id: crypto.randomUUID(), name: 'bail.pdf', description: '', kind: 'autre', mime: 'application/pdf', sizeBytes: PDF.length, sha256: sent.sha256, createdAt: '2025-06-15T12:00:00.000Z' };
    fake.resolveOnce('request_zorvik_files', { document: { ...stored, sizeBytes: PDF.length + 1 }, duplicate: false });
    await refused(client.upload(DOSSIER, sent));
    fake.resolveOnce('request_zorvik_files', { document: stored, duplicate: false, extra: 1 });
    await refused(client.upload(DOSSIER, sent));
    fake.resolveOnce('request_zorvik_files', { document: stored, duplicate: 0 });
    await refused(client.upload(DOSSIER, sent));
    fake.resolveOnce('request_zorvik_files', { attachments: Array.from({ length: 21 }, () => ({ ...stored, id: crypto.randomUUID() })) });
    await refused(client.list(DOSSIER));
    expect((await client.upload(DOSSIER, sent)).file.sizeBytes).toBe(PDF.length);
  });

  it('refuses a local document whose bytes do not match its digest or its size, before invoking anything', async () => {
    await refused(client.upload(DOSSIER, await localDocument(PDF, { sha256: 'a'.repeat(64) })));
    await refused(client.upload(DOSSIER, await localDocument(PDF, { size: PDF.length + 1 })));
    await refused(client.upload(DOSSIER, await localDocument(PDF, { name: 'a/b.pdf' })));
    await refused(client.upload(DOSSIER, await localDocument(PDF, { type: 'application/msword' })));
    expect(requests()).toHaveLength(0);
  });
});

describe('one request at a time, time limit, cancel and dispose', () => {
  it('cancels the native request once when the 30 s run out, and the port refuses another until the command settles', async () => {
    fake.hold('request_zorvik_files');
    const listing = refused(client.list(DOSSIER));
    await settle();
    await clock.advance(30_000);
    await listing;
    const [pending] = fake.pending('request_zorvik_files');
    expect(fake.callsTo('cancel_zorvik_files').map((call) => call.args)).toEqual([{ requestId: (pending?.args.input as Record<string, unknown>).requestId }]);

    await expect(port.request('list', {})).rejects.toThrow(FILES_PORT_MESSAGES.waiting);
    await refused(client.list(DOSSIER));
    pending?.reject('DOSSIER_FILES_UNCONFIRMED');
    fake.unhold('request_zorvik_files');
    await settle();
    expect(await client.list(DOSSIER)).toEqual([]);
    expect(fake.callsTo('cancel_zorvik_files')).toHaveLength(1);
  });

  it('refuses a second operation while one runs, and cancels the running one on request', async () => {
    fake.hold('request_zorvik_files');
    const listing = client.list(DOSSIER);
    await settle();
    await refused(client.list(DOSSIER));
    client.cancel();
    client.cancel();
    await refused(listing);
    expect(fake.callsTo('cancel_zorvik_files')).toHaveLength(1);
  });

  it('stops when the session changes or ends, without invoking anything', async () => {
    snapshot = { ...snapshot, expiresAt: expiresAt + 1 };
    await refused(client.list(DOSSIER));
    snapshot = { ...snapshot, expiresAt };
    clock.setWall(expiresAt);
    await refused(client.list(DOSSIER));
    expect(requests()).toHaveLength(0);
  });

  it('closes the files session once on dispose, ending what runs, and refuses every later operation', async () => {
    fake.hold('request_zorvik_files');
    const listing = client.list(DOSSIER);
    await settle();
    client.dispose();
    client.dispose();
    await refused(listing);
    expect(fake.callsTo('close_zorvik_files_session').map((call) => call.args)).toEqual([{ sessionId: SESSION }]);
    expect(fake.callsTo('cancel_zorvik_files')).toHaveLength(1);
    await refused(client.list(DOSSIER));
    await refused(client.upload(DOSSIER, await localDocument()));
  });
});

describe('the files port', () => {
  it('is one per invoke function, made only from a function, and the only backend a client accepts', () => {
    expect(createFilesPort(fake.invoke)).toBe(port);
    expect(() => createFilesPort('invoke' as never)).toThrow(FILES_PORT_MESSAGES.unavailable);
    const lookalike = { request: port.request, cancel: port.cancel, closeSession: port.closeSession };
    expect(() => makeClient(lookalike)).toThrow(AccountFilesError);
  });

  it('refuses an operation outside the three and reports every rejected command alike; cancel failures are ignored', async () => {
    await expect(port.request('delete' as never, {})).rejects.toThrow(FILES_PORT_MESSAGES.unconfirmed);
    fake.rejectOnce('request_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED');
    await expect(port.request('list', {})).rejects.toThrow(FILES_PORT_MESSAGES.unconfirmed);
    fake.rejectOnce('cancel_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED');
    expect(() => port.cancel(SESSION)).not.toThrow();
    await settle();
  });
});

