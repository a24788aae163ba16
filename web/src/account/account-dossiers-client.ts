// The client of the account's dossiers ("Dossiers du compte"): list, read,
// create, update and delete over the page's native HTTP client. A change is
// first prepared into an operation handle that keeps its idempotency key and
// its exact body; submitting the same handle again after an uncertain answer
// repeats the same intention, never a second one. Every answer is checked
// against its exact shape, and a create or update must echo the very fields
// that were sent.
//
//   const client = createAccountDossiersClient({ fetch: appFetch, getSessionSnapshot, expectedSessionId, subjectId });
//   const handle = client.prepareUpdate(record.dossier.id, fields, record.etag);
//   try { await client.submit(handle); }
//   catch (e) { if (e.serverEffect === 'unknown') /* submit(handle) again later */; }
import { appEndpointProfile } from '../service/endpoint-profile';
import { isVersionTag } from '../service/service-tokens';
import { ApiValidationError } from '../lib/api-validation-error';
import { startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { readJsonBody } from '../lib/json-body';
import { exactRecord } from '../lib/records';
import { untilAborted } from '../lib/until-aborted';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import type { NativeFetch } from '../native/native-http-client';
import { isDirectAnswer, serviceCallInit } from '../native/native-request';
import { currentBearer } from '../session/session-bearer';
import {
  AccountDossiersError,
  DOSSIER_SERVICE_CODES,
  type DossierConflict,
  type DossierServerEffect,
} from './account-dossiers-error';
import {
  checkDossierFields,
  dossierFieldsJson,
  fieldsOf,
  parseDossierRecord,
  type AccountDossierFields,
  type AccountDossierRecord,
} from './dossier-fields';

export const DOSSIERS_CONTRACT = '0.1-dossiers-draft';
export const DEFAULT_DOSSIERS_TIMEOUT_MS = 30_000;
const ANSWER_LIMIT = 16_000_000;
const LIST_MAX = 100;
const MESSAGE_MAX = 1_000;
// A prepared operation that got one of these may still have been carried out.
const UNCERTAIN_STATUSES: ReadonlySet<number> = new Set([401, 403, 410, 499, 503, 504]);

export interface DossierSessionSnapshot {
  readonly sessionId: string;
  readonly accessToken: { readonly value: string; readonly audience: string };
}

export interface AccountDossiersClientOptions {
  /** The page's appFetch. */
  fetch: NativeFetch;
  getSessionSnapshot: () => DossierSessionSnapshot;
  /** The session this client belongs to. */
  expectedSessionId: string;
  /** The account's identifier from discovery. */
  subjectId?: string | undefined;
  /** Each request's limit, 1 to 30,000 ms (default 30,000). */
  timeoutMs?: number | undefined;
  clock?: Clock;
  /** Draws default idempotency keys. */
  newKey?: IdSource;
}

/** A prepared change; only the client that made it knows what it holds. */
export interface DossierOperationHandle {
  readonly idempotencyKey: string;
}

export interface DeletedDossier {
  readonly deleted: true;
  readonly id: string;
}

export interface AccountDossiersClient {
  readonly sessionId: string;
  readonly subjectId: string | null;
  list(signal?: AbortSignal): Promise<readonly AccountDossierRecord[]>;
  get(id: string, signal?: AbortSignal): Promise<AccountDossierRecord>;
  prepareCreate(fields: AccountDossierFields, idempotencyKey?: string): DossierOperationHandle;
  prepareUpdate(id: string, fields: AccountDossierFields, versionTag: string, idempotencyKey?: string): DossierOperationHandle;
  prepareDelete(id: string, versionTag: string): DossierOperationHandle;
  submit(handle: DossierOperationHandle, signal?: AbortSignal): Promise<AccountDossierRecord | DeletedDossier>;
  dispose(): void;
}

interface PreparedOperation {
  readonly method: 'POST' | 'PUT' | 'DELETE';
  readonly path: string;
  /** The path's dossier id (update and delete). */
  readonly dossierId: string | null;
  readonly body: string | null;
  readonly key: string;
  readonly versionTag: string | null;
  readonly fields: AccountDossierFields | null;
  /** The dossier id the service answered with once an attempt succeeded. */
  acceptedId: string | null;
}

interface Exchange<T> {
  readonly method: 'GET' | 'POST' | 'PUT' | 'DELETE';
  readonly path: string;
  readonly operation: PreparedOperation | null;
  /** Checks a success (status, body, ETag header) and answers it; throws ApiValidationError. */
  readonly accept: (status: number, value: unknown, etag: string | null) => T;
}

type StopReason = 'timeout' | 'aborted';

function invalidInput(): never {
  throw new AccountDossiersError('invalid_input', 'not-submitted');
}

function contractFailure(): never {
  throw new ApiValidationError();
}

/** Settles like `promise`, or fails as a contract failure at once when `signal` aborts. */
function untilStopped<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  return untilAborted(promise, signal, () => new ApiValidationError());
}

/** The service's error answer for `status`: its code, and for 412 the conflict. */
function parseServiceError(
  value: unknown,
  status: number,
  submitted: string | null,
  etagHeader: string | null,
): { code: string; conflict: DossierConflict | null } {
  const keys = status === 412 ? ['contractVersion', 'error', 'conflict'] : ['contractVersion', 'error'];
  const body = exactRecord(value, keys) ?? contractFailure();
  if (body.contractVersion !== DOSSIERS_CONTRACT) contractFailure();
  const error = exactRecord(body.error, ['code', 'message', 'requestId', 'retryable']) ?? contractFailure();
  const { code, message, requestId, retryable } = error;
  if (typeof code !== 'string' || !(DOSSIER_SERVICE_CODES.get(status) ?? []).includes(code)) contractFailure();
  if (typeof message !== 'string' || message.length > MESSAGE_MAX || !isUuidV4(requestId) || retryable !== false) contractFailure();
  if (status !== 412) return { code, conflict: null };

  const conflict = exactRecord(body.conflict, ['current', 'proposed']) ?? contractFailure();
  const current = parseDossierRecord(conflict.current) ?? contractFailure();
  if (etagHeader !== null && etagHeader !== current.etag) contractFailure();
  let proposed: AccountDossierFields | null = null;
  if (submitted === null) {
    if (conflict.proposed !== null) contractFailure();
  } else {
    proposed = checkDossierFields(conflict.proposed) ?? contractFailure();
    if (dossierFieldsJson(proposed) !== submitted) contractFailure();
  }
  return { code, conflict: Object.freeze({ current, proposed }) };
}

export function createAccountDossiersClient(options: AccountDossiersClientOptions): AccountDossiersClient {
  const { fetch, getSessionSnapshot, expectedSessionId } = options;
  const subjectId = options.subjectId ?? null;
  const limit = options.timeoutMs ?? DEFAULT_DOSSIERS_TIMEOUT_MS;
  if (typeof fetch !== 'function' || typeof getSessionSnapshot !== 'function' || !isUuidV4(expectedSessionId)) invalidInput();
  if (subjectId !== null && !isUuidV4(subjectId)) invalidInput();
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > DEFAULT_DOSSIERS_TIMEOUT_MS) invalidInput();
  const clock = options.clock ?? systemClock;
  const newKey = options.newKey ?? newUuidV4;

  const operations = new WeakMap<DossierOperationHandle, PreparedOperation>();
  const running = new Set<() => void>();
  let disposed = false;

  /** The expected session's access token; anything else means the session changed. */
  function accessToken(): string {
    const bearer = disposed ? null : currentBearer(getSessionSnapshot, expectedSessionId);
    if (bearer === null) throw new AccountDossiersError('session_changed', 'not-submitted');
    return bearer;
  }

  async function send<T>(exchange: Exchange<T>, signal: AbortSignal | undefined): Promise<T> {
    if (disposed) throw new AccountDossiersError('session_changed', 'not-submitted');
    if (signal !== undefined && !(signal instanceof AbortSignal)) invalidInput();
    const timing = startMonotonicLimit(clock, limit);
    if (!timing.usable) throw new AccountDossiersError('timeout', 'not-submitted');

    const operation = exchange.operation;
    const url = appEndpointProfile.apiBase + exchange.path;
    const controller = new AbortController();
    let reason: StopReason | null = null;
    const stop = (why: StopReason) => {
      if (reason !== null) return;
      reason = why;
      controller.abort();
    };
    const onCallerAbort = () => stop('aborted');
    const onDispose = () => controller.abort();
    let sent = false;
    let response: Response | null = null;

    // Run before and after every awaited step.
    const check = () => {
      if (timing.check() !== 'running') stop('timeout');
      if (disposed) throw new AccountDossiersError('session_changed', 'not-submitted');
      if (controller.signal.aborted) throw new ApiValidationError();
    };

    running.add(onDispose);
    signal?.addEventListener('abort', onCallerAbort, { once: true });
    if (signal?.aborted === true) stop('aborted');
    const cancelTimer = clock.schedule(limit, () => stop('timeout'));
    try {
      check();
      const token = accessToken();
      const headers: Record<string, string> = { accept: 'application/json', authorization: `Bearer ${token}` };
      if (operation !== null) {
        headers['idempotency-key'] = operation.key;
        if (operation.versionTag !== null) headers['if-match'] = operation.versionTag;
        if (operation.body !== null) headers['content-type'] = 'application/json';
      }
      const init = serviceCallInit(exchange.method, headers, operation?.body ?? undefined, controller.signal);

      sent = true;
      response = await untilStopped(fetch(url, init), controller.signal);
      check();
      const status = response.status;
      if (!isDirectAnswer(response, url)) {
        contractFailure();
      }
      const value = await untilStopped(
        readJsonBody(response, { limit: ANSWER_LIMIT, check, signal: controller.signal }),
        controller.signal,
      );
      check();
      accessToken();
      check();
      const etag = response.headers.get('etag');

      if (status >= 400) {
        const submitted = operation?.fields != null ? (operation.body as string) : null;
        const { code, conflict } = parseServiceError(value, status, submitted, etag);
        const effect: DossierServerEffect = operation !== null && UNCERTAIN_STATUSES.has(status) ? 'unknown' : 'rejected';
        throw new AccountDossiersError(code, effect, status, conflict);
      }
      const answer = exchange.accept(status, value, etag);
      check();
      return answer;
    } catch (error) {
      if (error instanceof AccountDossiersError && error.status !== null) throw error;
      const effect: DossierServerEffect = operation !== null && sent ? 'unknown' : 'not-submitted';
      const why = reason as StopReason | null;
      if (disposed) throw new AccountDossiersError('session_changed', effect);
      if (why !== null) throw new AccountDossiersError(why, effect);
      if (error instanceof AccountDossiersError) throw new AccountDossiersError(error.code, effect);
      if (error instanceof ApiValidationError || error instanceof SyntaxError) throw new AccountDossiersError('invalid_response', effect);
      throw new AccountDossiersError('network_unavailable', effect);
    } finally {
      cancelTimer();
      signal?.removeEventListener('abort', onCallerAbort);
      running.delete(onDispose);
      controller.abort();
      const body = response?.body;
      if (body != null && !body.locked) void body.cancel().catch(() => {});
    }
  }

  /** The record of a create, read or update answer, checked against what was asked. */
  function recordAnswer(expectedStatus: number, pathId: string | null, operation: PreparedOperation | null) {
    return (status: number, value: unknown, etag: string | null): AccountDossierRecord => {
      if (status !== expectedStatus) contractFailure();
      const body = exactRecord(value, ['contractVersion', 'dossier', 'etag']) ?? contractFailure();
      if (body.contractVersion !== DOSSIERS_CONTRACT) contractFailure();
      const record = parseDossierRecord({ dossier: body.dossier, etag: body.etag }) ?? contractFailure();
      if (etag !== null && etag !== record.etag) contractFailure();
      if (pathId !== null && record.dossier.id !== pathId) contractFailure();
      if (operation !== null) {
        if (dossierFieldsJson(fieldsOf(record.dossier)) !== operation.body) contractFailure();
        if (operation.acceptedId !== null && operation.acceptedId !== record.dossier.id) contractFailure();
        if (disposed) throw new AccountDossiersError('session_changed', 'unknown');
        operation.acceptedId = record.dossier.id;
      }
      return record;
    };
  }

  function deleteAnswer(operation: PreparedOperation) {
    return (status: number, value: unknown, etag: string | null): DeletedDossier => {
      if (status !== 200 || etag !== null) contractFailure();
      const body = exactRecord(value, ['contractVersion', 'deleted', 'id']) ?? contractFailure();
      if (body.contractVersion !== DOSSIERS_CONTRACT || body.deleted !== true || body.id !== operation.dossierId) contractFailure();
      if (disposed) throw new AccountDossiersError('session_changed', 'unknown');
      const id = operation.dossierId as string;
      operation.acceptedId = id;
      return Object.freeze({ deleted: true as const, id });
    };
  }

  function listAnswer(status: number, value: unknown): readonly AccountDossierRecord[] {
    if (status !== 200) contractFailure();
    const body = exactRecord(value, ['contractVersion', 'dossiers']) ?? contractFailure();
    if (body.contractVersion !== DOSSIERS_CONTRACT || !Array.isArray(body.dossiers) || body.dossiers.length > LIST_MAX) contractFailure();
    const records = (body.dossiers as unknown[]).map((item) => parseDossierRecord(item) ?? contractFailure());
    if (new Set(records.map((record) => record.dossier.id)).size !== records.length) contractFailure();
    return Object.freeze(records);
  }

  function keyOf(given: string | undefined): string {
    if (given === undefined) {
      const drawn = newKey();
      return isUuidV4(drawn) ? drawn : invalidInput();
    }
    return isUuidV4(given) ? given : invalidInput();
  }

  function handleFor(operation: PreparedOperation): DossierOperationHandle {
    const handle: DossierOperationHandle = Object.freeze({ idempotencyKey: operation.key });
    operations.set(handle, operation);
    return handle;
  }

  return Object.freeze({
    sessionId: expectedSessionId,
    subjectId,

    list(signal?: AbortSignal): Promise<readonly AccountDossierRecord[]> {
      return send({ method: 'GET', path: '/dossiers', operation: null, accept: listAnswer }, signal);
    },

    async get(id: string, signal?: AbortSignal): Promise<AccountDossierRecord> {
      if (!isUuidV4(id)) invalidInput();
      return send({ method: 'GET', path: `/dossiers/${id}`, operation: null, accept: recordAnswer(200, id, null) }, signal);
    },

    prepareCreate(fields: AccountDossierFields, idempotencyKey?: string): DossierOperationHandle {
      const checked = checkDossierFields(fields) ?? invalidInput();
      const key = keyOf(idempotencyKey);
      return handleFor({
        method: 'POST',
        path: '/dossiers',
        dossierId: null,
        body: dossierFieldsJson(checked),
        key,
        versionTag: null,
        fields: checked,
        acceptedId: null,
      });
    },

    prepareUpdate(id: string, fields: AccountDossierFields, versionTag: string, idempotencyKey?: string): DossierOperationHandle {
      const checked = checkDossierFields(fields) ?? invalidInput();
      if (!isUuidV4(id) || !isVersionTag(versionTag)) invalidInput();
      const key = keyOf(idempotencyKey);
      return handleFor({
        method: 'PUT',
        path: `/dossiers/${id}`,
        dossierId: id,
        body: dossierFieldsJson(checked),
        key,
        versionTag,
        fields: checked,
        acceptedId: null,
      });
    },

    prepareDelete(id: string, versionTag: string): DossierOperationHandle {
      if (!isUuidV4(id) || !isVersionTag(versionTag)) invalidInput();
      return handleFor({
        method: 'DELETE',
        path: `/dossiers/${id}`,
        dossierId: id,
        body: null,
        key: keyOf(undefined),
        versionTag,
        fields: null,
        acceptedId: null,
      });
    },

    async submit(handle: DossierOperationHandle, signal?: AbortSignal): Promise<AccountDossierRecord | DeletedDossier> {
      const operation = (typeof handle === 'object' && handle !== null ? operations.get(handle) : undefined) ?? invalidInput();
      if (disposed) invalidInput();
      if (operation.method === 'DELETE') {
        return send({ method: 'DELETE', path: operation.path, operation, accept: deleteAnswer(operation) }, signal);
      }
      const expectedStatus = operation.method === 'POST' ? 201 : 200;
      return send(
        { method: operation.method, path: operation.path, operation, accept: recordAnswer(expectedStatus, operation.dossierId, operation) },
        signal,
      );
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      for (const abort of Array.from(running)) abort();
    },
  });
}
