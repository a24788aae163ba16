import { describe, expect, it } from 'vitest';
import { batchSummary, formatDate, formatSize } from './view-texts';

describe('texts built from numbers', () => {
  it('writes sizes in Kio rounded up below 1 Mio, then in Mio with one decimal', () => {
    const cases: Array<[number, string]> = [
      [1, '1 Kio'],
      [1_024, '1 Kio'],
      [1_025, '2 Kio'],
      [1_048_575, '1024 Kio'],
      [1_048_576, '1,0 Mio'],
      [1_572_864, '1,5 Mio'],
      [26_214_400, '25,0 Mio'],
    ];
    for (const [bytes, shown] of cases) expect(formatSize(bytes), String(bytes)).toBe(shown);
  });

  it('writes dates with a numeric day, a short month and the year, in French', () => {
    expect(formatDate('2025-03-04T10:00:00.000Z')).toBe('4 mars 2025');
    expect(formatDate('2024-01-15T12:00:00.000Z')).toBe('15 janv. 2024');
    expect(formatDate('pas une date')).toBe('');
  });

  it('sums up a batch with plurals from two on, duplicates only when there are some', () => {
    const cases: Array<[number, number, boolean, string]> = [
      [0, 0, false, '0 document ajouté.'],
      [1, 0, false, '1 document ajouté.'],
      [2, 0, false, '2 documents ajoutés.'],
      [1, 1, false, '1 document ajouté, 1 déjà présent.'],
      [0, 3, false, '0 document ajouté, 3 déjà présents.'],
      [1, 0, true, '1 document ajouté. Ajout interrompu.'],
    ];
    for (const [added, duplicates, interrupted, shown] of cases) expect(batchSummary(added, duplicates, interrupted)).toBe(shown);
  });
});
