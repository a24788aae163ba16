import { describe, expect, it } from 'vitest';
import { revealScrolls } from './reveal';

// A box showing the window from 100 to 500 px (400 px), a margin of 16 px.
const seen = { seenTop: 100, seenBottom: 500 };

describe('the scrolls that reveal a step', () => {
  it('leaves a step that shows whole, or half a view of one taller than the view, where it is', () => {
    expect(revealScrolls({ top: 200, bottom: 300, ...seen }, 16)).toBeNull();
    expect(revealScrolls({ top: 280, bottom: 1200, ...seen }, 16)).toBeNull();
  });

  it('shows a step cut at the foot whole, first by the least scroll, then by more, then by less but never the other way', () => {
    // 100 px high, its top at 450: whole at a scroll of 66, its top at the box's top at 334.
    const order = revealScrolls({ top: 450, bottom: 550, ...seen }, 16) ?? [];
    expect(order.slice(0, 3)).toEqual([66, 67, 68]);
    expect(order.indexOf(334)).toBe(334 - 66);
    // Then less than whole: from 65 down to the scroll that shows its first lines, 14.
    expect(order.slice(334 - 66 + 1, 334 - 66 + 3)).toEqual([65, 64]);
    expect(order.at(-1)).toBe(14);
    expect(Math.min(...order)).toBeGreaterThan(0);
  });

  it('accepts, when whole shows nowhere free, half a view of a step that fits, before less', () => {
    // 300 px high, its top at 350: whole at 166, half the view (200 px) shown at 66.
    const order = revealScrolls({ top: 350, bottom: 650, ...seen }, 16) ?? [];
    expect(order[0]).toBe(166);
    expect(order.indexOf(165)).toBe(234 - 166 + 1);
    expect(order.indexOf(65)).toBe(order.indexOf(66) + 1);
    expect(order.indexOf(66)).toBe(234 - 166 + 1 + 165 - 66);
  });

  it('shows whole, with less than its margin, a step that fits only without it', () => {
    // 442 px in a view of 467: its top at the box's top and its margin above it.
    expect(revealScrolls({ top: 158, bottom: 600, seenTop: 53, seenBottom: 520 }, 16)?.[0]).toBe(89);
  });

  it('brings a step taller than the view to the box top, then shows no less than half a view of it before the least', () => {
    // 1000 px high, its top at 450: its top at the box's top at 334; half the view (200 px) shown at 166.
    const order = revealScrolls({ top: 450, bottom: 1450, ...seen }, 16) ?? [];
    expect(order[0]).toBe(334);
    expect(order[1]).toBe(333);
    expect(order.indexOf(166)).toBe(334 - 166);
    expect(order.at(-1)).toBe(14);
  });

  it('scrolls back to a step above the view, its top first', () => {
    const order = revealScrolls({ top: 20, bottom: 120, ...seen }, 16) ?? [];
    expect(order[0]).toBe(-96);
    expect(order.at(-1)).toBe(20 + 48 - 500 + 16);
  });
});
