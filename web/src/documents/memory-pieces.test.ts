import { describe, expect, it } from 'vitest';
import { MemoryPiecesRegister, PIECES_UNAVAILABLE } from './memory-pieces';

const record = (...ids: unknown[]) => ({ version: 2, dossiers: ids.map((id) => ({ id, title: 't' })) });

describe('MemoryPiecesRegister', () => {
  it('refuses a first record it cannot accept', () => {
    expect(() => new MemoryPiecesRegister({ dossiers: 'x' })).toThrow(PIECES_UNAVAILABLE);
    expect(new MemoryPiecesRegister(record('a')).holds('a')).toBe(true);
  });

  it.each([
    ['not an object', null],
    ['dossiers not an array', { dossiers: {} }],
    ['201 dossiers', record(...Array.from({ length: 201 }, (_, i) => `d${i}`))],
    ['an empty id', record('a', '')],
    ['an id of 100,001 characters', record('x'.repeat(100_001))],
    ['a repeated id', record('a', 'b', 'a')],
    ['an id that is not a string', record(7)],
    ['an entry that is not an object', { dossiers: ['a'] }],
  ])('refuses a record with %s and keeps its buckets', (_label, bad) => {
    const register = new MemoryPiecesRegister(record('a'));
    expect(register.reconcile(bad)).toBe(false);
    expect(register.holds('a')).toBe(true);
  });

  it('accepts 200 dossiers and ids of 100,000 characters', () => {
    const register = new MemoryPiecesRegister(record('a'));
    expect(register.reconcile(record(...Array.from({ length: 200 }, (_, i) => `d${i}`)))).toBe(true);
    expect(register.reconcile(record('x'.repeat(100_000)))).toBe(true);
  });

  it('follows the dossier list and drops the buckets of dossiers no longer listed', () => {
    const register = new MemoryPiecesRegister(record('a', 'b'));
    expect(register.reconcile(record('b', 'c'))).toBe(true);
    expect([register.holds('a'), register.holds('b'), register.holds('c')]).toEqual([false, true, true]);
    expect(register.piecesOf('a')).toEqual([]);
  });

  it('clear forgets everything but stays usable; dispose refuses everything afterwards', () => {
    const register = new MemoryPiecesRegister(record('a'));
    register.clear();
    expect(register.holds('a')).toBe(false);
    expect(register.reconcile(record('a'))).toBe(true);
    register.dispose();
    expect(register.holds('a')).toBe(false);
    expect(register.reconcile(record('a'))).toBe(false);
    register.dispose();
    expect(register.disposed).toBe(true);
  });
});
