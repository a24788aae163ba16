// The citation opener of one dialogue runtime: it opens a citation's page
// only when its address passes the legislation rule, only while the session
// that received the answer stands, one opening at a time, and within a time
// limit. A watchdog checks the session and the limits while the device is
// asked to open the page, and interrupts the opening the moment one fails.
//
//   const opener = createCitationOpener({ session, getSessionSnapshot, opener: nativeOpen });
//   await opener.open(citation, { signal });   // {status: "system-request-accepted"}
//   opener.dispose();
import { readMonotonic, readWall, systemClock, type Clock } from '../lib/clock';
import { CitationOpeningError, type CitationOpeningCode } from './citation-opening-error';
import { allowedLegislationAddress } from '../service/legislation-address';
import type { CitationSession } from './native-citation-opener';

export const DEFAULT_OPENING_LIMIT_MS = 15_000;
const MAX_OPENING_LIMIT_MS = 60_000;

/** Asks the device to open a page (the composition's citation opener function). */
export type CitationOpenerFunction = (url: string, options: { signal: AbortSignal }) => Promise<unknown>;

export interface CitationOpenerOptions {
  session: CitationSession;
  /** The current session; may throw or answer null when there is none. */
  getSessionSnapshot: () => CitationSession | null;
  opener: CitationOpenerFunction;
  clock?: Clock;
  /** 1 to 60,000 ms (default 15,000). */
  timeoutMs?: number;
}

export interface CitationOpeningResult {
  readonly status: 'system-request-accepted';
}

export interface CitationOpener {
  open(citation: unknown, options?: { signal?: AbortSignal }): Promise<CitationOpeningResult>;
  dispose(): void;
}

interface Opening {
  readonly generation: number;
  readonly controller: AbortController;
  submitted: boolean;
  /** The first interruption, which the opening then fails with. */
  reason: CitationOpeningError | null;
  interrupted: (error: CitationOpeningError) => void;
}

const ACCEPTED: CitationOpeningResult = Object.freeze({ status: 'system-request-accepted' });

export function createCitationOpener(options: CitationOpenerOptions): CitationOpener {
  const { session, getSessionSnapshot, opener } = options;
  const clock = options.clock ?? systemClock;
  const limit = options.timeoutMs ?? DEFAULT_OPENING_LIMIT_MS;
  if (
    typeof opener !== 'function' ||
    typeof getSessionSnapshot !== 'function' ||
    typeof session?.sessionId !== 'string' ||
    !Number.isSafeInteger(session.expiresAt) ||
    !Number.isSafeInteger(limit) ||
    limit < 1 ||
    limit > MAX_OPENING_LIMIT_MS
  ) {
    throw new CitationOpeningError('invalid_configuration');
  }
  const { sessionId, expiresAt } = session;

  let closed = false;
  let generation = 0;
  let current: Opening | null = null;
  let lastWall = -1;
  let lastMono = -1;
  /** The session's end on the monotonic clock, fixed at the first reading. */
  let sessionEnd: number | null = null;

  function readClocks(): { wall: number; mono: number } | null {
    const wall = readWall(clock);
    const mono = readMonotonic(clock);
    if (!Number.isSafeInteger(wall) || wall < 0 || wall < lastWall) return null;
    if (!Number.isFinite(mono) || mono < 0 || mono < lastMono) return null;
    lastWall = wall;
    lastMono = mono;
    sessionEnd ??= mono + Math.max(0, expiresAt - wall);
    return { wall, mono };
  }

  return Object.freeze({
    async open(citation: unknown, openOptions?: { signal?: AbortSignal }): Promise<CitationOpeningResult> {
      if (closed) throw new CitationOpeningError('controller_closed');
      if (current !== null) throw new CitationOpeningError('opening_in_progress');
      let url: string | null;
      try {
        url = allowedLegislationAddress((citation as { sourceUrl?: unknown } | null)?.sourceUrl);
      } catch {
        url = null;
      }
      if (url === null) throw new CitationOpeningError('destination_unavailable');
      const signal = openOptions?.signal;
      if (signal !== undefined && !(signal instanceof AbortSignal)) throw new CitationOpeningError('invalid_configuration');
      if (signal?.aborted === true) throw new CitationOpeningError('opening_cancelled');
      const start = readClocks();
      if (start === null) throw new CitationOpeningError('clock_unavailable');
      const deadline = start.mono + limit;

      generation += 1;
      let interrupted!: (error: CitationOpeningError) => void;
      const interruption = new Promise<never>((_, reject) => {
        interrupted = reject;
      });
      interruption.catch(() => {});
      const opening: Opening = {
        generation,
        controller: new AbortController(),
        submitted: false,
        reason: null,
        interrupted,
      };
      current = opening;
      const failure = (code: CitationOpeningCode) =>
        new CitationOpeningError(code, opening.submitted ? 'unknown' : 'not-submitted');

      const timeCheck = (wall: number, mono: number): CitationOpeningCode | null => {
        if (wall >= expiresAt || mono >= (sessionEnd as number)) return 'session_expired';
        if (mono >= deadline) return 'opening_timeout';
        return null;
      };
      /** Everything that must still hold for the opening to go on. */
      const fullCheck = (): void => {
        if (opening.reason !== null) throw opening.reason;
        if (closed || current !== opening || generation !== opening.generation) throw failure('controller_closed');
        if (signal?.aborted === true) throw failure('opening_cancelled');
        const now = readClocks();
        if (now === null) throw failure('clock_unavailable');
        const late = timeCheck(now.wall, now.mono);
        if (late !== null) throw failure(late);
        let snapshot: CitationSession | null;
        try {
          snapshot = getSessionSnapshot();
        } catch {
          snapshot = null;
        }
        if (snapshot?.sessionId !== sessionId || snapshot.expiresAt !== expiresAt) throw failure('session_unavailable');
      };
      const interrupt = (error: CitationOpeningError) => {
        if (opening.reason !== null) return;
        opening.reason = error;
        opening.controller.abort();
        opening.interrupted(error);
      };

      let stopWatchdog = () => {};
      const arm = () => {
        const wall = lastWall;
        const mono = lastMono;
        const until = Math.min(deadline, sessionEnd as number, mono + expiresAt - wall);
        stopWatchdog = clock.schedule(Math.max(1, until - mono), () => {
          try {
            fullCheck();
            arm();
          } catch (error) {
            interrupt(error instanceof CitationOpeningError ? error : failure('opening_failed'));
          }
        });
      };
      const onAbort = () => interrupt(failure('opening_cancelled'));
      signal?.addEventListener('abort', onAbort, { once: true });

      try {
        fullCheck();
        arm();
        fullCheck();
        opening.submitted = true;
        let answer: unknown;
        try {
          answer = await Promise.race([
            (async () => opener(url, { signal: opening.controller.signal }))(),
            interruption,
          ]);
        } catch (error) {
          if (error === opening.reason) throw error;
          // The device may have been asked, whatever the opener function says
          // of its own steps: a check that fails now wins, else the opening
          // is unconfirmed.
          fullCheck();
          throw failure('opening_failed');
        }
        if (opening.reason !== null) throw opening.reason;
        if (typeof answer !== 'object' || answer === null || (answer as { accepted?: unknown }).accepted !== true) {
          throw failure('opening_failed');
        }
        return ACCEPTED;
      } catch (error) {
        if (error instanceof CitationOpeningError) throw error;
        throw failure('opening_failed');
      } finally {
        stopWatchdog();
        signal?.removeEventListener('abort', onAbort);
        if (current === opening) current = null;
      }
    },

    dispose(): void {
      if (closed) return;
      closed = true;
      generation += 1;
      const opening = current;
      if (opening !== null) {
        const error = new CitationOpeningError('controller_closed', opening.submitted ? 'unknown' : 'not-submitted');
        if (opening.reason === null) {
          opening.reason = error;
          opening.controller.abort();
          opening.interrupted(error);
        }
      }
    },
  });
}
