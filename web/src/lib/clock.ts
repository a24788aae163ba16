// The page's clocks and timers, passed to every module that measures time so
// tests can replace them (see testing/fake-clock.ts).
//
// Wall time answers "when" (expiries sent to the native side, dates shown to
// the user); monotonic time answers "how long" (time limits, deadlines). A
// module never trusts a reading blindly: a monotonic reading that is not
// finite, negative or going backwards fails the step that took it.
export interface Clock {
  /** Milliseconds since 1970 (Date.now). */
  wallNow(): number;
  /** Milliseconds on the page's monotonic clock (performance.now). */
  monotonicNow(): number;
  /** Runs `callback` once after `delayMs`; the answer cancels it. */
  schedule(delayMs: number, callback: () => void): () => void;
}

export const systemClock: Clock = Object.freeze({
  wallNow: () => Date.now(),
  monotonicNow: () => performance.now(),
  schedule: (delayMs: number, callback: () => void) => {
    const handle = setTimeout(callback, delayMs);
    return () => clearTimeout(handle);
  },
});

/** A usable monotonic reading: finite and not negative. */
export function isUsableReading(value: number): boolean {
  return Number.isFinite(value) && value >= 0;
}

/** The monotonic clock's reading; a clock that throws reads as NaN (unusable). */
export function readMonotonic(clock: Clock): number {
  try {
    return clock.monotonicNow();
  } catch {
    return Number.NaN;
  }
}

/** The wall clock's reading; a clock that throws reads as NaN (unusable). */
export function readWall(clock: Clock): number {
  try {
    return clock.wallNow();
  } catch {
    return Number.NaN;
  }
}

/**
 * A time limit on the monotonic clock, counted from the reading taken when it
 * is made. Each `check` reads the clock once more: "clock" for a reading that
 * is not finite, negative or below the previous one (and for every check
 * after an unusable first reading), "expired" once `limitMs` has passed, else
 * "running".
 */
export interface MonotonicLimit {
  /** Whether the first reading was usable (finite, not negative, the limit still a safe sum). */
  readonly usable: boolean;
  check(): 'running' | 'clock' | 'expired';
  /** Milliseconds from the start to the last usable reading. */
  elapsed(): number;
}

export function startMonotonicLimit(clock: Clock, limitMs: number): MonotonicLimit {
  const start = readMonotonic(clock);
  const usable = isUsableReading(start) && start <= Number.MAX_SAFE_INTEGER - limitMs;
  let last = start;
  return {
    usable,
    check() {
      const now = readMonotonic(clock);
      if (!usable || !isUsableReading(now) || now < last) return 'clock';
      last = now;
      return now - start >= limitMs ? 'expired' : 'running';
    },
    elapsed: () => last - start,
  };
}
