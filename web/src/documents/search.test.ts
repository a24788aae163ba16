import { describe, expect, it } from 'vitest';
import type { LocalDocument } from './records/document';
import { excerpt, foldText, matchesQuery } from './search';

function document(name: string, text: string): LocalDocument {
  return Object.freeze({
    id: 'id',
    dossierId: 'd',
    name,
    type: 'text/plain',
    size: 1,
    sha256: '0'.repeat(64),
    createdAt: '2024-01-01T00:00:00.000Z',
    text,
    indexState: 'ready',
    blob: new Blob(['x']),
  });
}

describe('foldText', () => {
  it('removes accents, written precomposed or decomposed, lower-cases and collapses white space', () => {
    expect(foldText('  Élève\u00a0 Cafe\u0301\n\tÇA  ')).toBe('eleve cafe ca');
  });
});

describe('matchesQuery', () => {
  const bail = document('Bail commercial.pdf', 'Le preneur s’engage à régler le loyer.');

  it.each([
    ['', true],
    ['bail', true],
    ['REGLER loyer', true], // every word, anywhere, without accents
    ['bail loyer', true], // one word in the name, one in the text
    ['régler\u0301', true], // the query is folded too
    ['bail vente', false],
    ['commercial.pdf le', true],
    ['pdf\nle', true], // name and text are joined by a line break, which folds to a space
  ])('query %j matches: %s', (query, expected) => {
    expect(matchesQuery(bail, query)).toBe(expected);
  });
});

describe('excerpt', () => {
  it('shows the whole text without marks when it is short', () => {
    expect(excerpt('Un   texte\n court.', 'texte')).toBe('Un texte court.');
  });

  it('starts 75 characters before the first query word and takes 250 characters', () => {
    const text = `${'a'.repeat(300)} cible ${'b'.repeat(300)}`;
    const shown = excerpt(text, 'cible other');
    expect(shown.startsWith('…')).toBe(true);
    expect(shown.endsWith('…')).toBe(true);
    expect(shown.length).toBe(252);
    expect(shown.indexOf('cible')).toBe(1 + 75);
  });

  it('places the excerpt on the word when decomposed accents come before it', () => {
    // 200 decomposed letters fold to 100 characters: a position taken from
    // the folded text would land 100 characters too early in the original.
    const text = `${'e\u0301'.repeat(100)} ${'x'.repeat(200)} cible fin`;
    const shown = excerpt(text, 'cible');
    expect(shown.slice(1 + 75, 1 + 80)).toBe('cible');
  });

  it('places the excerpt on the word after leading space and characters that grow when lower-cased', () => {
    // "İ" lower-cases to "i" plus a combining dot, which folding removes again.
    const text = `   ${'İ'.repeat(150)}\u0301 \n ${'y'.repeat(100)} cible`;
    expect(excerpt(text, 'CIBLE')).toBe(`…${'y'.repeat(74)} cible`);
  });

  it('starts at the beginning when only the name matched', () => {
    expect(excerpt(`début ${'z'.repeat(300)}`, 'absent')).toMatch(/^début z+…$/);
  });

  it('never cuts a surrogate pair in half', () => {
    const text = `${'😀'.repeat(200)} cible`;
    const shown = excerpt(text, 'cible');
    expect(shown).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/);
  });
});
