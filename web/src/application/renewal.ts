// When the next renewal of a session is due. A stored session is renewed
// ahead of its end, two minutes early while it has more than three left, a
// third of what is left after that; a session kept in memory is only looked
// at when it ends.
export const MAX_TIMER_DELAY_MS = 2_147_483_647;
const LONG_MARGIN_MS = 120_000;
const LONG_REMAINING_MS = 180_000;

/** Milliseconds until the renewal timer fires, for `remaining` ms of session left. */
export function renewalDelay(remaining: number, stored: boolean): number {
  const margin = stored ? (remaining > LONG_REMAINING_MS ? LONG_MARGIN_MS : Math.floor(Math.max(0, remaining) / 3)) : 0;
  return Math.max(1, Math.min(MAX_TIMER_DELAY_MS, remaining - margin));
}
