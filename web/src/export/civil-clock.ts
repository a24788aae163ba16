// A civil clock for one save: the wall clock noted at the start, run on the
// monotonic clock and pulled forward whenever the wall clock is ahead, never
// moved back. Setting the system clock back cannot stretch a save's limits,
// and setting it forward only brings them closer.
import { readMonotonic, readWall, type Clock } from '../lib/clock';

export interface CivilReading {
  /** Civil milliseconds since 1970. */
  readonly civil: number;
  /** Monotonic milliseconds since the clock started. */
  readonly elapsed: number;
}

export interface CivilClock {
  /** The time now, or null when a clock cannot be trusted (then or ever after). */
  read(): CivilReading | null;
}

export function startCivilClock(clock: Clock): CivilClock {
  let broken = false;
  let anchorWall = Number.NaN;
  let anchorMono = Number.NaN;
  let startMono = Number.NaN;
  let lastMono = Number.NaN;
  let started = false;

  return {
    read(): CivilReading | null {
      if (broken) return null;
      const wall = readWall(clock);
      const mono = readMonotonic(clock);
      if (!Number.isSafeInteger(wall) || wall < 0 || !Number.isFinite(mono) || mono < 0 || (started && mono < lastMono)) {
        broken = true;
        return null;
      }
      if (!started) {
        started = true;
        anchorWall = wall;
        anchorMono = mono;
        startMono = mono;
      }
      lastMono = mono;
      let civil = anchorWall + Math.floor(mono - anchorMono);
      if (wall > civil) {
        anchorWall = wall;
        anchorMono = mono;
        civil = wall;
      }
      return { civil, elapsed: mono - startMono };
    },
  };
}
