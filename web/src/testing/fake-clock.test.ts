import { describe, expect, it } from 'vitest';
import { createFakeClock, DEFAULT_WALL } from './fake-clock';

describe('createFakeClock', () => {
  it('fires due timers in order, moving both clocks, including timers scheduled by awaiting code', async () => {
    const clock = createFakeClock({ monotonic: 0 });
    const fired: string[] = [];
    clock.schedule(30, () => fired.push(`b@${clock.monotonicNow()}`));
    clock.schedule(10, () => {
      fired.push(`a@${clock.monotonicNow()}`);
      void Promise.resolve().then(() => clock.schedule(5, () => fired.push(`c@${clock.monotonicNow()}`)));
    });
    const cancel = clock.schedule(20, () => fired.push('cancelled'));
    cancel();
    clock.schedule(30, () => fired.push('b2'));
    await clock.advance(29);
    expect(fired).toEqual(['a@10', 'c@15']);
    expect(clock.wallNow()).toBe(DEFAULT_WALL + 29);
    await clock.advance(1);
    expect(fired).toEqual(['a@10', 'c@15', 'b@30', 'b2']);
    expect(clock.pendingTimers).toBe(0);
  });

  it('answers scripted monotonic readings first and moves the wall clock alone on request', () => {
    const clock = createFakeClock({ wall: 5, monotonic: 100 });
    clock.nextMonotonicReadings(NaN, 50);
    expect([clock.monotonicNow(), clock.monotonicNow(), clock.monotonicNow()]).toEqual([NaN, 50, 100]);
    expect(clock.monotonicReads).toBe(3);
    clock.setWall(1);
    expect(clock.wallNow()).toBe(1);
    expect(clock.monotonicNow()).toBe(100);
  });

  it('reports a timer that threw after finishing the advance', async () => {
    const clock = createFakeClock();
    let later = false;
    clock.schedule(1, () => {
      throw new Error('boom');
    });
    clock.schedule(2, () => {
      later = true;
    });
    await expect(clock.advance(5)).rejects.toThrow('boom');
    expect(later).toBe(true);
  });
});
