import { describe, expect, it } from 'vitest';
import { createFakeClock } from '../testing/fake-clock';
import { startMonotonicLimit } from './clock';

describe('startMonotonicLimit', () => {
  // Readings after the first, and what each check answers.
  it.each([
    ['runs until the limit, which itself has expired', 1000, [1000, 1099, 1100, 1101], ['running', 'running', 'expired', 'expired']],
    ['refuses a reading that goes backwards', 1000, [1050, 1049], ['running', 'clock']],
    ['refuses a reading that is not finite', 1000, [Number.NaN, Number.POSITIVE_INFINITY], ['clock', 'clock']],
    ['refuses every check after an unusable start', Number.NaN, [1000, 1001], ['clock', 'clock']],
    ['refuses every check after a negative start', -1, [0, 1], ['clock', 'clock']],
    ['refuses a start too late for the limit to be counted', Number.MAX_SAFE_INTEGER, [Number.MAX_SAFE_INTEGER], ['clock']],
  ] as const)('%s', (_, first, readings, expected) => {
    const clock = createFakeClock();
    clock.nextMonotonicReadings(first, ...readings);
    const limit = startMonotonicLimit(clock, 100);
    expect(limit.usable).toBe(Number.isFinite(first) && first >= 0 && first < Number.MAX_SAFE_INTEGER);
    expect(readings.map(() => limit.check())).toEqual(expected);
  });

  it('reads a clock that throws as unusable, and counts the time from the start', () => {
    const clock = createFakeClock();
    clock.nextMonotonicReadings(500, 530);
    const limit = startMonotonicLimit(clock, 100);
    expect(limit.check()).toBe('running');
    expect(limit.elapsed()).toBe(30);
    const broken = startMonotonicLimit({ ...clock, monotonicNow: () => { throw new Error('no clock'); } }, 100);
    expect(broken.usable).toBe(false);
    expect(broken.check()).toBe('clock');
  });
});
