// A wall clock, a monotonic clock and timers that move only when a test says
// so. It implements the page's `Clock` (lib/clock.ts).
//
//   const clock = createFakeClock();
//   const client = makeClient({ clock });
//   const call = client.fetch(...);
//   await clock.advance(30_000);        // fires the timers due, in order
//   clock.nextMonotonicReadings(NaN);    // the next reading is unusable
//
// Timers fire on the fake timeline only; between two timers `advance` lets
// every pending promise reaction run, so code that awaits and then schedules
// behaves as it would in the page.
import type { Clock } from '../lib/clock';

export interface FakeClockOptions {
  /** First wall reading, ms since 1970 (default 2025-06-15T12:00:00.000Z). */
  wall?: number;
  /** First monotonic reading (default 1000). */
  monotonic?: number;
}

export interface FakeClock extends Clock {
  /**
   * Moves both clocks forward by `ms`, firing every timer that falls due on
   * the way (in due order, equal times in scheduling order) and settling
   * pending promise reactions after each. Rejects with the first exception a
   * timer threw, after the whole advance.
   */
  advance(ms: number): Promise<void>;
  /** Moves the wall clock alone (forwards or backwards); timers do not fire. */
  setWall(ms: number): void;
  /**
   * The next monotonic readings answer these values in order (any number:
   * NaN, negative, backwards), then readings follow the timeline again.
   */
  nextMonotonicReadings(...values: number[]): void;
  /** Timers scheduled and neither fired nor cancelled. */
  readonly pendingTimers: number;
  /** Monotonic time at which the earliest pending timer falls due. */
  nextTimerAt(): number | undefined;
  /** How many times the monotonic clock was read. */
  readonly monotonicReads: number;
}

export const DEFAULT_WALL = Date.UTC(2025, 5, 15, 12, 0, 0, 0);

// Captured once, so that a test using Vitest's fake timers does not stop us
// from letting promise reactions run.
const realSetTimeout = globalThis.setTimeout.bind(globalThis);

/** Lets every queued promise reaction (and what they queue) run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => realSetTimeout(resolve, 0));
}

/**
 * Lets promise reactions and other tasks run until `condition` holds; for
 * steps whose end the test cannot await, such as a digest the page computes
 * in the background. Throws when it never holds.
 */
export async function settleUntil(condition: () => boolean, turns = 500): Promise<void> {
  for (let turn = 0; turn < turns; turn += 1) {
    if (condition()) return;
    await settle();
  }
  if (!condition()) throw new Error('settleUntil: the condition never held');
}

interface Timer {
  readonly at: number;
  readonly order: number;
  readonly callback: () => void;
}

export function createFakeClock(options: FakeClockOptions = {}): FakeClock {
  let wall = options.wall ?? DEFAULT_WALL;
  let monotonic = options.monotonic ?? 1000;
  let order = 0;
  let reads = 0;
  const scripted: number[] = [];
  const timers = new Set<Timer>();

  function earliest(): Timer | undefined {
    let first: Timer | undefined;
    for (const timer of timers) {
      if (first === undefined || timer.at < first.at || (timer.at === first.at && timer.order < first.order)) {
        first = timer;
      }
    }
    return first;
  }

  function moveTo(at: number): void {
    if (at > monotonic) {
      wall += at - monotonic;
      monotonic = at;
    }
  }

  return {
    wallNow: () => wall,
    monotonicNow() {
      reads += 1;
      return scripted.length > 0 ? (scripted.shift() as number) : monotonic;
    },
    schedule(delayMs, callback) {
      const delay = Number.isFinite(delayMs) && delayMs > 0 ? delayMs : 0;
      const timer: Timer = { at: monotonic + delay, order: order++, callback };
      timers.add(timer);
      return () => {
        timers.delete(timer);
      };
    },
    async advance(ms) {
      if (!Number.isFinite(ms) || ms < 0) throw new RangeError(`fake clock: cannot advance by ${ms}`);
      const target = monotonic + ms;
      let failure: { error: unknown } | undefined;
      await settle();
      for (;;) {
        const timer = earliest();
        if (timer === undefined || timer.at > target) break;
        timers.delete(timer);
        moveTo(timer.at);
        try {
          timer.callback();
        } catch (error) {
          failure ??= { error };
        }
        await settle();
      }
      moveTo(target);
      await settle();
      if (failure !== undefined) throw failure.error;
    },
    setWall(ms) {
      wall = ms;
    },
    nextMonotonicReadings(...values) {
      scripted.push(...values);
    },
    get pendingTimers() {
      return timers.size;
    },
    nextTimerAt: () => earliest()?.at,
    get monotonicReads() {
      return reads;
    },
  };
}
