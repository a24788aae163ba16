// The native save port of one session: it hands one checked text to the save
// backend with an expiry that neither outlives the session nor lies more than
// 120,000 ms ahead, and cancels the save natively whenever the page stops
// waiting after the hand-over (an abort, or the expiry reached).
//
//   const port = createNativeDialogueSavePort({ backend, session, getSessionSnapshot });
//   await port.saveText(request, { signal });   // the native answer, checked
//
// One save per backend at a time: the backend stays taken until its command
// has settled, since the native side admits one save at a time.
import { systemClock, type Clock } from '../lib/clock';
import { utf8LengthWithin } from '../lib/utf8';
import { isUuidV4 } from '../lib/uuid';
import { startCivilClock } from './civil-clock';
import { DialogueExportError } from './dialogue-export-error';
import { TEXT_LIMIT, TEXT_MIME_TYPE } from './text-records';
import type { TextSaveBackend, TextSaveRequest } from './text-save-backend';

/** The longest a save may wait for the user and the disk. */
export const SAVE_WINDOW_MS = 120_000;
/** The largest request the native side reads: six times the text limit, plus room for the other fields. */
const REQUEST_JSON_LIMIT = 6 * TEXT_LIMIT + 4096;
const FILENAME = /^zorvik-(?:reponse|document)-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.txt$/;
const REQUEST_KEYS = ['requestId', 'filename', 'mimeType', 'encoding', 'text', 'byteLength'];

export interface SaveSession {
  readonly sessionId: string;
  /** Wall-clock milliseconds. */
  readonly expiresAt: number;
}

/** The six fields of a save; the port adds the expiry. */
export type SaveRequest = Omit<TextSaveRequest, 'expiresAt'>;

export type SaveAnswer = { readonly status: 'saved'; readonly bytesWritten: number } | { readonly status: 'cancelled' };

export interface NativeSavePort {
  saveText(request: SaveRequest, options: { signal: AbortSignal }): Promise<SaveAnswer>;
}

export interface NativeSavePortOptions {
  backend: TextSaveBackend;
  session: SaveSession;
  /** The current session; may throw or answer null when there is none. */
  getSessionSnapshot: () => SaveSession | null;
  clock?: Clock;
}

const savingBackends = new WeakSet<TextSaveBackend>();

function isRequest(value: unknown): value is SaveRequest {
  if (typeof value !== 'object' || value === null) return false;
  const request = value as Record<string, unknown>;
  if (Object.keys(request).length !== REQUEST_KEYS.length || !REQUEST_KEYS.every((key) => Object.hasOwn(request, key))) {
    return false;
  }
  const { requestId, filename, mimeType, encoding, text, byteLength } = request;
  return (
    isUuidV4(requestId) &&
    typeof filename === 'string' &&
    FILENAME.test(filename) &&
    mimeType === TEXT_MIME_TYPE &&
    encoding === 'utf-8' &&
    typeof byteLength === 'number' &&
    Number.isSafeInteger(byteLength) &&
    byteLength >= 1 &&
    byteLength <= TEXT_LIMIT &&
    utf8LengthWithin(text, TEXT_LIMIT) === byteLength
  );
}

/** The answer when it is exactly one of the two the native side gives for this text. */
export function confirmedAnswer(value: unknown, byteLength: number): SaveAnswer | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const answer = value as Record<string, unknown>;
  const keys = Object.keys(answer);
  if (keys.length === 1 && answer.status === 'cancelled') return Object.freeze({ status: 'cancelled' });
  if (keys.length === 2 && answer.status === 'saved' && Object.hasOwn(answer, 'bytesWritten') && answer.bytesWritten === byteLength) {
    return Object.freeze({ status: 'saved', bytesWritten: byteLength });
  }
  return null;
}

export function createNativeDialogueSavePort(options: NativeSavePortOptions): NativeSavePort {
  const { backend, session, getSessionSnapshot } = options;
  const clock = options.clock ?? systemClock;
  const backendSave = backend?.saveText as unknown;
  const backendCancel = backend?.cancelText as unknown;
  if (
    typeof backendSave !== 'function' ||
    typeof backendCancel !== 'function' ||
    typeof getSessionSnapshot !== 'function' ||
    typeof session?.sessionId !== 'string' ||
    !Number.isSafeInteger(session.expiresAt)
  ) {
    throw new DialogueExportError('unavailable');
  }
  const { sessionId, expiresAt: sessionExpiresAt } = session;
  const save = backendSave as TextSaveBackend['saveText'];
  const cancel = backendCancel as TextSaveBackend['cancelText'];

  return Object.freeze({
    async saveText(request: SaveRequest, saveOptions: { signal: AbortSignal }): Promise<SaveAnswer> {
      const signal = saveOptions?.signal;
      if (!(signal instanceof AbortSignal) || !isRequest(request)) throw new DialogueExportError('unavailable');
      if (savingBackends.has(backend)) throw new DialogueExportError('busy');
      savingBackends.add(backend);

      let submitted = false;
      let cancelled = false;
      const fail = (): never => {
        throw new DialogueExportError('unavailable', submitted ? 'unknown' : 'not-submitted');
      };
      const cancelOnce = () => {
        if (!submitted || cancelled) return;
        cancelled = true;
        (async () => cancel.call(backend, { requestId: request.requestId }))().catch(() => {});
      };

      const civilClock = startCivilClock(clock);
      /** Run before and after every step; answers the civil time. */
      const check = (): number => {
        const now = civilClock.read();
        let snapshot: SaveSession | null;
        try {
          snapshot = getSessionSnapshot();
        } catch {
          return fail();
        }
        if (now === null || now.civil >= sessionExpiresAt || now.elapsed >= SAVE_WINDOW_MS || signal.aborted) fail();
        if (snapshot?.sessionId !== sessionId || snapshot.expiresAt !== sessionExpiresAt) fail();
        return (now as { civil: number }).civil;
      };

      let stopTimer = () => {};
      let stopListening = () => {};
      try {
        const civil = check();
        const expiresAt = Math.min(sessionExpiresAt, civil + SAVE_WINDOW_MS);
        const input: TextSaveRequest = Object.freeze({ ...request, expiresAt });
        const size = utf8LengthWithin(JSON.stringify(input), REQUEST_JSON_LIMIT);
        if (size === null) fail();
        check();

        // From here the save dialog may write the file: any stop asks the
        // native side to cancel, and the page stops waiting.
        submitted = true;
        const stopped = new Promise<never>((_, reject) => {
          const stop = () => {
            cancelOnce();
            reject(new DialogueExportError('unavailable', 'unknown'));
          };
          signal.addEventListener('abort', stop, { once: true });
          stopListening = () => signal.removeEventListener('abort', stop);
          stopTimer = clock.schedule(Math.max(1, expiresAt - civil), stop);
        });
        stopped.catch(() => {});
        const saving = (async (): Promise<unknown> => save.call(backend, input))().finally(() => savingBackends.delete(backend));
        const answer = await Promise.race([saving, stopped]);
        check();
        return confirmedAnswer(answer, request.byteLength) ?? fail();
      } catch {
        cancelOnce();
        return fail();
      } finally {
        stopTimer();
        stopListening();
        if (!submitted) savingBackends.delete(backend);
      }
    },
  });
}
