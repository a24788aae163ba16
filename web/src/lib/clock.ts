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
