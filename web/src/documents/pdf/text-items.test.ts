import { describe, expect, it } from 'vitest';
import { PageTextJoiner } from './text-items';

const join = (items: readonly unknown[]) => {
  const joiner = new PageTextJoiner();
  return items.map((item) => joiner.add(item)).join('');
};

describe('PageTextJoiner', () => {
  it('joins items whose place cannot be read without a space and without failing', () => {
    const upright = { str: 'mot', transform: [12, 0, 0, 12, 72, 720], width: 20, height: 12 };
    const odd = [
      null,
      'texte',
      { str: 42 },
      { str: 'sans place' },
      { str: 'NaN', transform: [12, 0, 0, 12, Number.NaN, 720], width: 20, height: 12 },
      { str: 'court', transform: [12, 0, 0], width: 20, height: 12 },
      { str: 'nul', transform: [0, 0, 0, 0, 72, 720], width: 20, height: 12 },
      { str: 'infini', transform: [Number.POSITIVE_INFINITY, 0, 0, 12, 72, 720], width: 20, height: 12 },
      { str: 'texte', transform: 'matrice', width: '20', height: null },
    ];
    expect(join([upright, ...odd, upright])).toBe('motsans placeNaNcourtnulinfinitextemot');
  });
});
