// The documents of the account's dossiers, through the native dossier-files
// commands: list a dossier's documents, fetch one into the page, upload a
// local PDF or text document. One client per signed-in session and one
// operation at a time; every request carries fresh identifiers, the
// session's bearer and what is left of a 30-second limit, and every result
// is checked again here (record shapes, sizes, canonical Base64, SHA-256).
// A document record can be fetched only by the client that listed or
// uploaded it, for the dossier it came from.
//
//   const files = createAccountFilesClient({ backend: createFilesPort(invoke), sessionId, expiresAt, getSnapshot });
//   const [first] = await files.list(dossierId);
//   const file = await files.fetch(dossierId, first);
import { appEndpointProfile, isConsistentProfile } from '../service/endpoint-profile';
import { decodeCanonicalBase64, encodeBase64 } from '../lib/base64';
import { readWall, startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { sha256Hex } from '../lib/digest';
import { exactRecord } from '../lib/records';
import { untilAborted } from '../lib/until-aborted';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import { bearerOf } from '../session/session-bearer';
import {
  ACCOUNT_DOCUMENT_MAX_BYTES,
  ACCOUNT_DOCUMENT_TYPES,
  checkAccountDocument,
  isDocumentText,
  SHA256_HEX,
  type AccountDocumentRecord,
} from './account-document';
import { AccountFilesError } from './account-files-error';
import { isFilesPort, type FilesOperation, type FilesPort } from './files-port';

export const FILES_OPERATION_LIMIT_MS = 30_000;
const LIST_MAX = 20;
const NAME_MAX = 120;
const BASE64_TEXT = /^[A-Za-z0-9+/]*={0,2}$/;

export interface FilesSessionSnapshot {
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly accessToken: { readonly value: string; readonly audience: string };
}

/** A local document as the document store keeps it (only what an upload needs). */
export interface UploadableDocument {
  readonly name: string;
  readonly type: string;
  readonly size: number;
  readonly sha256: string;
  readonly blob: Blob;
}

export interface UploadedFile {
  readonly file: AccountDocumentRecord;
  /** True when the service already held these bytes. */
  readonly duplicate: boolean;
}

export interface AccountFilesClientOptions {
  /** The files port (made by createFilesPort). */
  backend: FilesPort;
  sessionId: string;
  /** The session's end, wall-clock ms. */
  expiresAt: number;
  getSnapshot: () => FilesSessionSnapshot;
  clock?: Clock;
  /** Draws identifiers (tests). */
  newId?: IdSource;
}

export interface AccountFilesClient {
  readonly sessionId: string;
  list(dossierId: string): Promise<readonly AccountDocumentRecord[]>;
  fetch(dossierId: string, record: AccountDocumentRecord): Promise<File>;
  upload(dossierId: string, document: UploadableDocument): Promise<UploadedFile>;
  cancel(): void;
  dispose(): void;
}

interface Operation {
  readonly controller: AbortController;
  requestId: string | null;
  cancelSent: boolean;
}

interface Frame {
  /** Throws when the time is up, the session changed, or the operation was stopped. */
  check(): void;
  /** Sends one request of the operation; the answer is checked by the caller. */
  send(operation: FilesOperation, fields: Record<string, unknown>): Promise<unknown>;
  /** Settles like the promise, or fails at once when the operation is stopped. */
  race<T>(promise: Promise<T>): Promise<T>;
}

function refuse(): never {
  throw new AccountFilesError();
}

function isClock(value: unknown): value is Clock {
  if (typeof value !== 'object' || value === null) return false;
  const clock = value as Record<string, unknown>;
  return typeof clock.wallNow === 'function' && typeof clock.monotonicNow === 'function' && typeof clock.schedule === 'function';
}

/** Settles like `promise`, or rejects at once when `signal` aborts; every failure is the client's one error. */
function untilStopped<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  const failed = () => new AccountFilesError();
  return untilAborted(promise.catch(() => Promise.reject(failed())), signal, failed);
}

export function createAccountFilesClient(options: AccountFilesClientOptions): AccountFilesClient {
  const { backend, sessionId, expiresAt, getSnapshot } = options;
  if (!isConsistentProfile(appEndpointProfile) || !isFilesPort(backend)) refuse();
  if (!isUuidV4(sessionId) || !Number.isSafeInteger(expiresAt) || expiresAt <= 0 || typeof getSnapshot !== 'function') refuse();
  const clock = options.clock ?? systemClock;
  if (!isClock(clock)) refuse();
  const newId = options.newId ?? newUuidV4;
  let documentId: string;
  try {
    documentId = newId();
  } catch {
    refuse();
  }
  if (!isUuidV4(documentId)) refuse();

  // Which dossier each record object came from; forgotten on dispose.
  let provenance = new WeakMap<object, string>();
  let active: Operation | null = null;
  let disposed = false;

  /** The session's bearer, while the session is still this client's and has not ended. */
  function sessionBearer(): string {
    if (disposed) refuse();
    let snapshot: FilesSessionSnapshot;
    try {
      snapshot = getSnapshot();
    } catch {
      refuse();
    }
    const wall = readWall(clock);
    const bearer = bearerOf(snapshot, sessionId);
    if (bearer === null || snapshot.expiresAt !== expiresAt || !Number.isFinite(wall) || wall < 0 || wall >= expiresAt) {
      refuse();
    }
    return bearer;
  }

  /** Stops an operation; the native request, once it has an identifier, is cancelled once. */
  function stop(operation: Operation): void {
    operation.controller.abort();
    if (operation.requestId !== null && !operation.cancelSent) {
      operation.cancelSent = true;
      backend.cancel(operation.requestId);
    }
  }

  async function operate<T>(body: (frame: Frame) => Promise<T>): Promise<T> {
    if (disposed || active !== null) refuse();
    const timing = startMonotonicLimit(clock, FILES_OPERATION_LIMIT_MS);
    if (!timing.usable) refuse();
    const operation: Operation = { controller: new AbortController(), requestId: null, cancelSent: false };
    active = operation;
    const check = () => {
      if (timing.check() !== 'running') {
        stop(operation);
        refuse();
      }
      sessionBearer();
      if (active !== operation || operation.controller.signal.aborted) refuse();
    };
    const race = <R>(promise: Promise<R>) => untilStopped(promise, operation.controller.signal);
    const send = async (kind: FilesOperation, fields: Record<string, unknown>) => {
      check();
      const bearer = sessionBearer();
      const requestId = newId();
      if (!isUuidV4(requestId)) refuse();
      operation.requestId = requestId;
      check();
      const input = {
        requestId,
        sessionId,
        documentId,
        bearer,
        expiresAt,
        timeoutMs: Math.max(1, Math.floor(FILES_OPERATION_LIMIT_MS - timing.elapsed())),
        ...fields,
      };
      const answer = await race(backend.request(kind, input));
      check();
      return answer;
    };
    const cancelTimer = clock.schedule(FILES_OPERATION_LIMIT_MS, () => stop(operation));
    try {
      check();
      return await body({ check, send, race });
    } catch {
      throw new AccountFilesError();
    } finally {
      cancelTimer();
      if (active === operation) active = null;
    }
  }

  return Object.freeze({
    sessionId,

    async list(dossierId: string): Promise<readonly AccountDocumentRecord[]> {
      if (!isUuidV4(dossierId)) refuse();
      return operate(async ({ check, send }) => {
        const result = exactRecord(await send('list', { dossierId }), ['attachments']) ?? refuse();
        const items = result.attachments;
        if (!Array.isArray(items) || items.length > LIST_MAX) refuse();
        const records = (items as unknown[]).map((item) => checkAccountDocument(item) ?? refuse());
        if (new Set(records.map((record) => record.id)).size !== records.length) refuse();
        check();
        for (const record of records) provenance.set(record, dossierId);
        return Object.freeze(records);
      });
    },

    async fetch(dossierId: string, record: AccountDocumentRecord): Promise<File> {
      // Only a record this client obtained for this very dossier; checked before anything is sent.
      if (typeof record !== 'object' || record === null || provenance.get(record) !== dossierId || !isUuidV4(dossierId)) refuse();
      const metadata = checkAccountDocument({ ...record }) ?? refuse();
      return operate(async ({ check, send }) => {
        const result = exactRecord(await send('fetch', { dossierId, metadata: { ...metadata } }), ['bytes']) ?? refuse();
        const text = result.bytes;
        if (typeof text !== 'string' || text.length !== 4 * Math.ceil(metadata.sizeBytes / 3) || !BASE64_TEXT.test(text)) refuse();
        const bytes = decodeCanonicalBase64(text);
        if (bytes === null || bytes.length !== metadata.sizeBytes) refuse();
        const digest = await sha256Hex(bytes);
        check();
        if (digest !== metadata.sha256) refuse();
        return new File([bytes], metadata.name, { type: metadata.mime });
      });
    },

    async upload(dossierId: string, document: UploadableDocument): Promise<UploadedFile> {
      if (!isUuidV4(dossierId) || typeof document !== 'object' || document === null) refuse();
      const { blob, size, type, name, sha256 } = document;
      const shaped =
        blob instanceof Blob &&
        Number.isSafeInteger(size) &&
        size >= 1 &&
        size <= ACCOUNT_DOCUMENT_MAX_BYTES &&
        size === blob.size &&
        (ACCOUNT_DOCUMENT_TYPES as readonly string[]).includes(type) &&
        isDocumentText(name, NAME_MAX) &&
        name.length > 0 &&
        !name.includes('/') &&
        !name.includes('\\') &&
        typeof sha256 === 'string' &&
        SHA256_HEX.test(sha256);
      if (!shaped) refuse();
      return operate(async ({ check, send, race }) => {
        const bytes = new Uint8Array(await race(blob.arrayBuffer()));
        if (bytes.length !== size) refuse();
        const digest = await sha256Hex(bytes);
        check();
        if (digest !== sha256) refuse();
        const upload = { name, mime: type, sizeBytes: size, sha256 };
        const encoded = encodeBase64(bytes);
        check();
        const result = exactRecord(await send('upload', { dossierId, upload, bytes: encoded }), ['document', 'duplicate']) ?? refuse();
        const stored = checkAccountDocument(result.document) ?? refuse();
        if (typeof result.duplicate !== 'boolean') refuse();
        if (stored.sha256 !== sha256 || stored.mime !== type || stored.sizeBytes !== size) refuse();
        check();
        provenance.set(stored, dossierId);
        return Object.freeze({ file: stored, duplicate: result.duplicate });
      });
    },

    cancel(): void {
      if (active !== null) stop(active);
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      provenance = new WeakMap();
      if (active !== null) stop(active);
      backend.closeSession(sessionId);
    },
  });
}
