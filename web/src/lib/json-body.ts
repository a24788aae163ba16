// Reads a service answer's body into a JSON value, never more than a given
// number of bytes, checking the caller's conditions (time limit, session)
// around every chunk so a slow body cannot outlive them. Every failure is an
// ApiValidationError; the caller tells its own aborts and time-outs apart.
import { ApiValidationError } from './api-validation-error';
import { decodeUtf8Strict } from './utf8';

export const DEFAULT_JSON_BODY_LIMIT = 1_048_576;

const JSON_CONTENT_TYPE = /^application\/json(?:[ \t]*;[ \t]*charset[ \t]*=[ \t]*utf-8)?$/i;
const DIGITS = /^[0-9]+$/;

export interface JsonBodyOptions {
  /** Most bytes accepted (default 1,048,576). */
  limit?: number;
  /** Run before and after each chunk; throwing stops the read. */
  check?: () => void;
  /** Stops the read at once when aborted. */
  signal?: AbortSignal;
}

interface ReadableResponse {
  readonly body: ReadableStream<Uint8Array> | null;
  readonly headers: Headers;
}

export async function readJsonBody(response: ReadableResponse, options: JsonBodyOptions = {}): Promise<unknown> {
  const limit = options.limit ?? DEFAULT_JSON_BODY_LIMIT;
  const check = options.check ?? (() => {});
  const signal = options.signal;
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  const stop = () => {
    void reader?.cancel().catch(() => {});
  };
  try {
    const body = response.body;
    if (body === null || typeof body !== 'object') throw new ApiValidationError();
    if (!JSON_CONTENT_TYPE.test(response.headers.get('content-type') ?? '')) throw new ApiValidationError();
    const announced = response.headers.get('content-length');
    if (announced !== null && (!DIGITS.test(announced) || Number(announced) > limit)) throw new ApiValidationError();

    reader = body.getReader();
    signal?.addEventListener('abort', stop, { once: true });
    const buffer = new Uint8Array(limit);
    let length = 0;
    for (;;) {
      check();
      if (signal?.aborted) throw new ApiValidationError();
      const { done, value } = await reader.read();
      check();
      if (signal?.aborted) throw new ApiValidationError();
      if (done) break;
      if (!(value instanceof Uint8Array) || value.length > limit - length) throw new ApiValidationError();
      buffer.set(value, length);
      length += value.length;
    }
    const text = decodeUtf8Strict(buffer.subarray(0, length));
    if (text === null) throw new ApiValidationError();
    return JSON.parse(text) as unknown;
  } catch {
    throw new ApiValidationError();
  } finally {
    signal?.removeEventListener('abort', stop);
    if (reader !== undefined) {
      void reader.cancel().catch(() => {});
      try {
        reader.releaseLock();
      } catch {
        // A read still pending keeps the lock; the cancel above ends it.
      }
    }
  }
}
