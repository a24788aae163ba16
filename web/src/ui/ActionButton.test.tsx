import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ActionButton, aimedAt } from './ActionButton';
import { freeMove } from './pointer-room';

afterEach(cleanup);

describe('a press on a control that has just come', () => {
  // The control came at 1000 ms; `began` is when the press's mousedown came, `seriesBegan`
  // when the first press of its double-click did.
  it.each([
    ['a key or a script (no pointer press)', 0, { began: 900, seriesBegan: 900 }, true],
    ['no press seen yet', 1, { began: -Infinity, seriesBegan: -Infinity }, true],
    ['a press begun before it came, released on it', 1, { began: 990, seriesBegan: 990 }, false],
    ['a single press after it came', 1, { began: 1200, seriesBegan: 1200 }, true],
    ['the second press of a double-click begun before it came', 2, { began: 1100, seriesBegan: 950 }, false],
    ['a double-click made wholly after it came', 2, { began: 1300, seriesBegan: 1200 }, true],
  ])('%s: taken %s', (_, detail, press, taken) => {
    expect(aimedAt(detail, 1000, press)).toBe(taken);
  });

  it('waits while its work runs: presses do nothing, the focus stays on it', () => {
    const onClick = vi.fn();
    const { rerender } = render(<ActionButton onClick={onClick}>Charger</ActionButton>);
    const button = screen.getByRole('button', { name: 'Charger' }) as HTMLButtonElement;
    button.focus();
    rerender(
      <ActionButton waiting onClick={onClick}>
        Charger
      </ActionButton>,
    );
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect([button.disabled, button.getAttribute('aria-disabled'), document.activeElement === button]).toEqual([false, 'true', true]);
    rerender(<ActionButton onClick={onClick}>Charger</ActionButton>);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('the move that keeps controls from under the pointer', () => {
  it.each([
    ['the least move when it puts nothing there', [0, 1, -1], [[40, 90]], [-100, 100], 0],
    ['past a control that a move brings there', [10, 11, 12, 13], [[5, 11]], [-100, 100], 12],
    ['not beyond the end of the box, which cannot scroll that far', [20, 30, -30], [[-5, 25]], [-100, 25], -30],
    ['the first it can make when every move puts one there', [20, 5, 3], [[0, 30]], [0, 10], 5],
  ] as const)('takes %s', (_, order, blocked, reach, move) => {
    expect(freeMove(order, blocked as unknown as [number, number][], reach)).toBe(move);
  });
});
