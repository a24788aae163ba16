// The native opener of one session: it hands an allowed legislation page to
// the citation port with a fresh request identifier and an expiry that never
// outlives the session, and cancels it natively when the page stops waiting
// after the hand-over.
//
//   const open = createNativeCitationOpener({ port, session, getSessionSnapshot });
//   await open(url, { signal });        // {accepted: true}, or CitationOpeningError
//
// One opening per port at a time: the port stays taken until its command has
// settled, since the native side admits one opening at a time and would
// refuse the next one while it still holds the last.
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import { CitationOpeningError, type CitationOpeningCode } from './citation-opening-error';
import type { CitationPort } from './citation-port';
import { allowedLegislationAddress } from '../service/legislation-address';

/** How long the native side may take to open a page. */
export const NATIVE_OPENING_WINDOW_MS = 15_000;

export interface CitationSession {
  readonly sessionId: string;
  /** Wall-clock milliseconds. */
  readonly expiresAt: number;
}

export interface NativeCitationOpenerOptions {
  port: CitationPort;
  session: CitationSession;
  /** The current session; may throw or answer null when there is none. */
  getSessionSnapshot: () => CitationSession | null;
  wallNow?: () => number;
  newRequestId?: IdSource;
}

export type NativeCitationOpener = (url: string, options: { signal: AbortSignal }) => Promise<{ readonly accepted: true }>;

const openingPorts = new WeakSet<CitationPort>();

export function createNativeCitationOpener(options: NativeCitationOpenerOptions): NativeCitationOpener {
  const { port, session, getSessionSnapshot } = options;
  const wallNow = options.wallNow ?? (() => Date.now());
  const newRequestId = options.newRequestId ?? newUuidV4;
  const portOpen = port?.open as unknown;
  const portCancel = port?.cancel as unknown;
  if (
    typeof portOpen !== 'function' ||
    typeof portCancel !== 'function' ||
    typeof getSessionSnapshot !== 'function' ||
    !isUuidV4(session?.sessionId) ||
    !Number.isSafeInteger(session.expiresAt)
  ) {
    throw new CitationOpeningError('invalid_configuration');
  }
  const { sessionId, expiresAt: sessionExpiresAt } = session;
  const open = portOpen as CitationPort['open'];
  const cancel = portCancel as CitationPort['cancel'];

  return async function openNative(url: string, openOptions: { signal: AbortSignal }) {
    if (allowedLegislationAddress(url) !== url) throw new CitationOpeningError('destination_unavailable');
    const signal = openOptions?.signal;
    if (!(signal instanceof AbortSignal)) throw new CitationOpeningError('invalid_configuration');
    if (openingPorts.has(port)) throw new CitationOpeningError('opening_in_progress');
    openingPorts.add(port);

    let submitted = false;
    let lastWall = -1;
    const fail = (code: CitationOpeningCode): never => {
      throw new CitationOpeningError(code, submitted ? 'unknown' : 'not-submitted');
    };
    /** Run before and after every step; answers the wall clock it read. */
    const check = (): number => {
      if (signal.aborted) fail('opening_cancelled');
      let snapshot: CitationSession | null;
      let wall: number;
      try {
        if (port.open !== portOpen || port.cancel !== portCancel) throw new Error('port changed');
        snapshot = getSessionSnapshot();
        wall = wallNow();
      } catch {
        return fail('session_unavailable');
      }
      if (!Number.isSafeInteger(wall) || wall < 0 || wall < lastWall) fail('clock_unavailable');
      lastWall = wall;
      if (wall >= sessionExpiresAt) fail('session_expired');
      if (snapshot?.sessionId !== sessionId || snapshot.expiresAt !== sessionExpiresAt) fail('session_unavailable');
      return wall;
    };

    let stopListening = () => {};
    try {
      const now = check();
      let requestId: unknown;
      try {
        requestId = newRequestId();
      } catch {
        requestId = null;
      }
      if (!isUuidV4(requestId)) fail('opening_failed');
      const id = requestId as string;
      const expiresAt = Math.min(sessionExpiresAt, now + NATIVE_OPENING_WINDOW_MS);
      check();

      // From here the device may open the page: an abort asks the native side
      // to stop, once, and the page stops waiting for the answer.
      submitted = true;
      const stopped = new Promise<never>((_, reject) => {
        const onAbort = () => {
          (async () => cancel.call(port, { requestId: id }))().catch(() => {});
          reject(new CitationOpeningError('opening_cancelled', 'unknown'));
        };
        signal.addEventListener('abort', onAbort, { once: true });
        stopListening = () => signal.removeEventListener('abort', onAbort);
      });
      stopped.catch(() => {});
      const opening = (async (): Promise<unknown> => open.call(port, { url, requestId: id, expiresAt }))().finally(() =>
        openingPorts.delete(port),
      );
      let answer: unknown;
      try {
        answer = await Promise.race([opening, stopped]);
      } catch (error) {
        if (error instanceof CitationOpeningError && error.code === 'opening_cancelled') throw error;
        return fail('opening_failed');
      }
      if (
        typeof answer !== 'object' ||
        answer === null ||
        Object.keys(answer).length !== 1 ||
        (answer as { accepted?: unknown }).accepted !== true
      ) {
        fail('opening_failed');
      }
      let arrived: number;
      try {
        arrived = wallNow();
      } catch {
        return fail('opening_failed');
      }
      if (!Number.isSafeInteger(arrived) || arrived >= expiresAt) fail('opening_failed');
      check();
      return Object.freeze({ accepted: true as const });
    } catch (error) {
      if (error instanceof CitationOpeningError) throw error;
      throw new CitationOpeningError('opening_failed', submitted ? 'unknown' : 'not-submitted');
    } finally {
      stopListening();
      if (!submitted) openingPorts.delete(port);
    }
  };
}
