// The client of the paid question-and-answer exchange: quote, acceptance of
// the maximum, reservation, dispatch, reading the answer. It builds and
// checks every request and answer, keeps each question's idempotency key and
// reservation body, and makes sure a request is dispatched at most once by
// this client.
//
//   const client = createDialogueApiClient({ appFetch, getSessionSnapshot, sessionId });
//   const prepared = client.prepareQuestion({ question, mode: 'particulier', externalProcessingConsent: true }, newUuidV4());
//   const quote = await client.quote(prepared, { signal });
//   const accepted = client.acceptQuote(prepared, quote, quote.maximumDebitMicroEur);
//   const reserved = await client.reserve(accepted, { signal });
//   const answer = await client.dispatch(accepted, { signal });
import { appEndpointProfile } from '../service/endpoint-profile';
import { isIdempotencyKey } from '../service/service-tokens';
import { ApiValidationError } from '../lib/api-validation-error';
import { startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { readJsonBody } from '../lib/json-body';
import type { NativeFetch } from '../native/native-http-client';
import { isDirectAnswer, serviceCallInit } from '../native/native-request';
import { DialogueApiError, type DialogueServerEffect } from './dialogue-api-error';
import {
  checkQuestionBody,
  parseErrorEnvelope,
  parseQuoteEnvelope,
  parseRequestEnvelope,
  type DialogueRequest,
  type QuestionBody,
  type Quote,
} from './dialogue-records';
import { isUuidV4 } from '../lib/uuid';
import { currentBearer } from '../session/session-bearer';

/** What the session controller shows of the current session. */
export interface DialogueSessionSnapshot {
  readonly sessionId: string;
  readonly accessToken: { readonly value: string; readonly audience: string };
}

export interface DialogueApiClientOptions {
  appFetch: NativeFetch;
  /** The current session; may throw when there is none. */
  getSessionSnapshot: () => DialogueSessionSnapshot | null;
  /** The session this client belongs to: any other one ends its use. */
  sessionId: string;
  /** Each request's time limit, 1 to 120,000 ms (default 120,000). */
  timeoutMs?: number;
  clock?: Clock;
}

/** A question ready to be quoted; its body stays inside the client. */
export interface PreparedQuestion {
  readonly idempotencyKey: string;
}

/** A quote accepted at its maximum; its reservation body and request stay inside the client. */
export interface AcceptedReservation {
  readonly idempotencyKey: string;
}

export interface RequestOptions {
  signal?: AbortSignal;
}

export interface DialogueApiClient {
  prepareQuestion(body: QuestionBody, idempotencyKey: string): PreparedQuestion;
  quote(prepared: PreparedQuestion, options?: RequestOptions): Promise<Quote>;
  acceptQuote(prepared: PreparedQuestion, quote: Quote, amountMicroEur: number): AcceptedReservation;
  reserve(accepted: AcceptedReservation, options?: RequestOptions): Promise<DialogueRequest>;
  dispatch(accepted: AcceptedReservation, options?: RequestOptions): Promise<DialogueRequest>;
  read(accepted: AcceptedReservation, options?: RequestOptions): Promise<DialogueRequest>;
  recover(accepted: AcceptedReservation, options?: RequestOptions): Promise<DialogueRequest>;
  dispose(): void;
}

export const DEFAULT_DIALOGUE_TIMEOUT_MS = 120_000;
const ANSWER_LIMIT = 1_048_576;

interface PreparedState {
  readonly body: QuestionBody;
  readonly key: string;
  accepted: AcceptedReservation | null;
}

interface ReservationState {
  readonly key: string;
  /** The question body with the accepted maximum, as sent. */
  readonly body: string;
  id: string | null;
  conversationId: string | null;
}

interface Operation<T> {
  readonly method: 'GET' | 'POST';
  readonly path: string;
  readonly body?: string;
  readonly idempotencyKey?: string;
  /** Checks the status and parses the answer; throws ApiValidationError. */
  readonly accept: (status: number, value: unknown) => T;
}

type StopReason = 'timeout' | 'aborted' | 'disposed';

function invalidInput(): never {
  throw new DialogueApiError('invalid_input', 'not-submitted');
}

export function createDialogueApiClient(options: DialogueApiClientOptions): DialogueApiClient {
  const { appFetch, getSessionSnapshot, sessionId } = options;
  const limit = options.timeoutMs ?? DEFAULT_DIALOGUE_TIMEOUT_MS;
  if (typeof appFetch !== 'function' || typeof getSessionSnapshot !== 'function' || !isUuidV4(sessionId)) invalidInput();
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > DEFAULT_DIALOGUE_TIMEOUT_MS) invalidInput();
  const clock = options.clock ?? systemClock;

  const prepared = new WeakMap<PreparedQuestion, PreparedState>();
  const quoteOrigin = new WeakMap<Quote, PreparedQuestion>();
  const reservations = new WeakMap<AcceptedReservation, ReservationState>();
  // Request ids this client has sent a dispatch for (or is sending one for),
  // and ids seen in a status other than "reserved": neither is dispatched again.
  const dispatches = new Set<string>();
  const notDispatchable = new Set<string>();
  const running = new Set<() => void>();
  let disposed = false;

  /** The access token of the expected session, or "session_changed". */
  function accessToken(effect: DialogueServerEffect): string {
    const bearer = disposed ? null : currentBearer(getSessionSnapshot, sessionId);
    if (bearer === null) throw new DialogueApiError('session_changed', effect);
    return bearer;
  }

  async function send<T>(operation: Operation<T>, requestOptions: RequestOptions | undefined): Promise<T> {
    if (disposed) throw new DialogueApiError('session_changed', 'not-submitted');
    const signal = requestOptions?.signal;
    if (signal !== undefined && !(signal instanceof AbortSignal)) invalidInput();
    const post = operation.method === 'POST';
    const url = appEndpointProfile.apiBase + operation.path;
    const controller = new AbortController();
    let reason: StopReason | null = null;
    let sent = false;
    const stop = (why: StopReason) => {
      if (reason !== null) return;
      reason = why;
      controller.abort();
    };

    const timing = startMonotonicLimit(clock, limit);
    if (!timing.usable) throw new DialogueApiError('timeout', 'not-submitted');
    // Run at every step: the time limit on the monotonic clock, and any stop.
    const check = () => {
      if (timing.check() !== 'running') stop('timeout');
      if (reason !== null) throw new ApiValidationError();
    };
    const onAbort = () => stop('aborted');
    const onDispose = () => stop('disposed');
    let stopTimer = () => {};
    signal?.addEventListener('abort', onAbort, { once: true });
    if (signal?.aborted === true) stop('aborted');
    running.add(onDispose);

    try {
      stopTimer = clock.schedule(limit, () => stop('timeout'));
      check();
      const token = accessToken('not-submitted');
      const headers: Record<string, string> = { accept: 'application/json', authorization: `Bearer ${token}` };
      if (post) headers['content-type'] = 'application/json';
      if (operation.idempotencyKey !== undefined) headers['idempotency-key'] = operation.idempotencyKey;
      const init = serviceCallInit(operation.method, headers, operation.body, controller.signal);

      // From here a POST counts as possibly received.
      sent = true;
      const response = await appFetch(url, init);
      check();
      const status = response.status;
      if (!isDirectAnswer(response, url)) {
        throw new ApiValidationError();
      }
      const value = await readJsonBody(response, { limit: ANSWER_LIMIT, check, signal: controller.signal });
      check();
      const effect: DialogueServerEffect = post ? 'unknown' : 'not-submitted';
      if (status >= 400) {
        const error = parseErrorEnvelope(value, status);
        accessToken(effect);
        throw new DialogueApiError(error.code, post ? 'unknown' : 'rejected', status);
      }
      if (status !== 200 && status !== 202) throw new ApiValidationError();
      const answer = operation.accept(status, value);
      accessToken(effect);
      return answer;
    } catch (error) {
      const effect: DialogueServerEffect = post && sent ? 'unknown' : 'not-submitted';
      if (error instanceof DialogueApiError && error.status !== null) throw error;
      const why = reason as StopReason | null;
      if (why === 'timeout' || why === 'aborted') throw new DialogueApiError(why, effect);
      if (why === 'disposed') throw new DialogueApiError('session_changed', effect);
      if (error instanceof DialogueApiError) throw new DialogueApiError(error.code, effect);
      if (error instanceof ApiValidationError) throw new DialogueApiError('invalid_response', effect);
      throw new DialogueApiError('network_unavailable', effect);
    } finally {
      stopTimer();
      signal?.removeEventListener('abort', onAbort);
      running.delete(onDispose);
    }
  }

  function stateOf(accepted: AcceptedReservation): ReservationState {
    return reservations.get(accepted) ?? invalidInput();
  }

  /** Checks a request answer against the reservation it belongs to. */
  function requestAnswer(state: ReservationState) {
    return (status: number, value: unknown): DialogueRequest => {
      const request = parseRequestEnvelope(value);
      if (status !== (request.status === 'completed' ? 200 : 202)) throw new ApiValidationError();
      if (state.id === null) {
        state.id = request.id;
        state.conversationId = request.conversationId;
      } else if (request.id !== state.id || request.conversationId !== state.conversationId) {
        throw new ApiValidationError();
      }
      if (request.status !== 'reserved') notDispatchable.add(request.id);
      return request;
    };
  }

  function itemPath(state: ReservationState): string {
    if (state.id === null) invalidInput();
    return `/dialogue/requests/${state.id}`;
  }

  function refuseWhenDisposed(): void {
    if (disposed) throw new DialogueApiError('session_changed', 'not-submitted');
  }

  return Object.freeze({
    prepareQuestion(body: QuestionBody, idempotencyKey: string): PreparedQuestion {
      const checked = checkQuestionBody(body);
      if (checked === null || !isIdempotencyKey(idempotencyKey)) invalidInput();
      const handle: PreparedQuestion = Object.freeze({ idempotencyKey });
      prepared.set(handle, { body: checked, key: idempotencyKey, accepted: null });
      return handle;
    },

    async quote(question: PreparedQuestion, requestOptions?: RequestOptions): Promise<Quote> {
      refuseWhenDisposed();
      const state = prepared.get(question) ?? invalidInput();
      const quote = await send(
        {
          method: 'POST',
          path: '/dialogue/quotes',
          body: JSON.stringify(state.body),
          idempotencyKey: state.key,
          accept: (status, value) => (status === 200 ? parseQuoteEnvelope(value) : invalidAnswer()),
        },
        requestOptions,
      );
      quoteOrigin.set(quote, question);
      return quote;
    },

    acceptQuote(question: PreparedQuestion, quote: Quote, amountMicroEur: number): AcceptedReservation {
      const state = prepared.get(question);
      if (state === undefined || quoteOrigin.get(quote) !== question || !quote.allowed) invalidInput();
      if (!Number.isSafeInteger(amountMicroEur) || amountMicroEur !== quote.maximumDebitMicroEur) invalidInput();
      const body = JSON.stringify({ ...state.body, acceptedMaximumDebitMicroEur: amountMicroEur });
      if (state.accepted !== null) {
        // The same acceptance again is the same reservation; another one would
        // reuse the key with a different body, which the service refuses.
        if (stateOf(state.accepted).body !== body) invalidInput();
        return state.accepted;
      }
      const handle: AcceptedReservation = Object.freeze({ idempotencyKey: state.key });
      reservations.set(handle, { key: state.key, body, id: null, conversationId: null });
      state.accepted = handle;
      return handle;
    },

    reserve(accepted: AcceptedReservation, requestOptions?: RequestOptions): Promise<DialogueRequest> {
      return (async () => {
        refuseWhenDisposed();
        const state = stateOf(accepted);
        return send(
          {
            method: 'POST',
            path: '/dialogue/requests',
            body: state.body,
            idempotencyKey: state.key,
            accept: requestAnswer(state),
          },
          requestOptions,
        );
      })();
    },

    dispatch(accepted: AcceptedReservation, requestOptions?: RequestOptions): Promise<DialogueRequest> {
      return (async () => {
        refuseWhenDisposed();
        const state = stateOf(accepted);
        const path = `${itemPath(state)}/dispatch`;
        const id = state.id as string;
        if (dispatches.has(id) || notDispatchable.has(id)) {
          throw new DialogueApiError('already_dispatched', 'not-submitted');
        }
        dispatches.add(id);
        try {
          return await send({ method: 'POST', path, body: '{}', accept: requestAnswer(state) }, requestOptions);
        } catch (error) {
          // Only a dispatch that never left the page may be tried again.
          if (error instanceof DialogueApiError && error.serverEffect === 'not-submitted') dispatches.delete(id);
          throw error;
        }
      })();
    },

    read(accepted: AcceptedReservation, requestOptions?: RequestOptions): Promise<DialogueRequest> {
      return (async () => {
        refuseWhenDisposed();
        const state = stateOf(accepted);
        return send({ method: 'GET', path: itemPath(state), accept: requestAnswer(state) }, requestOptions);
      })();
    },

    recover(accepted: AcceptedReservation, requestOptions?: RequestOptions): Promise<DialogueRequest> {
      return (async () => {
        refuseWhenDisposed();
        const state = stateOf(accepted);
        return send({ method: 'POST', path: `${itemPath(state)}/recover`, body: '{}', accept: requestAnswer(state) }, requestOptions);
      })();
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      for (const stop of Array.from(running)) stop();
    },
  });
}

function invalidAnswer(): never {
  throw new ApiValidationError();
}
