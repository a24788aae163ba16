import { describe, expect, it } from 'vitest';
import { checkDossierFields, dossierFieldsJson, isCalendarDate, parseDossierRecord } from './dossier-fields';

const FIELDS = {
  title: 'Bail commercial',
  question: 'Le bailleur peut-il refuser le renouvellement ?',
  notes: 'Relire la clause 4.',
  mode: 'particulier',
  status: 'active',
  tags: ['urgent', 'bail'],
  internalReference: 'REF-12',
  dueAt: '2025-09-30',
};
const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ETAG = `"qda1-${'a'.repeat(64)}"`;

function record(change: Record<string, unknown> = {}, etag = ETAG): unknown {
  return {
    dossier: { id: ID, ...FIELDS, createdAt: '2025-06-15T12:00:00.000Z', updatedAt: '2025-06-15T12:30:00.000Z', ...change },
    etag,
  };
}

describe('the eight fields', () => {
  it('accepts the limits themselves and answers a frozen copy whose JSON keeps the fixed key order', () => {
    const edge = {
      ...FIELDS,
      title: 't'.repeat(160),
      question: '',
      notes: 'n'.repeat(20_000),
      tags: Array.from({ length: 12 }, (_, i) => `étiquette ${i}`.padEnd(32, 'x')),
      internalReference: 'r'.repeat(80),
      dueAt: '2024-02-29',
    };
    const checked = checkDossierFields(edge);
    expect(checked).not.toBeNull();
    expect(Object.isFrozen(checked) && Object.isFrozen(checked?.tags)).toBe(true);
    const shuffled = { dueAt: null, tags: [], status: 'archived', mode: 'avocat', notes: '', question: '', title: 'T', internalReference: '' };
    expect(dossierFieldsJson(checkDossierFields(shuffled)!)).toBe(
      '{"title":"T","question":"","notes":"","mode":"avocat","status":"archived","tags":[],"internalReference":"","dueAt":null}',
    );
  });

  it.each([
    ['an empty title', { title: '' }],
    ['a title of 161 characters', { title: 't'.repeat(161) }],
    ['a title with a leading space', { title: ' Bail' }],
    ['notes ending in a line break', { notes: 'Relire.\n' }],
    ['notes of 20,001 characters', { notes: 'n'.repeat(20_001) }],
    ['a question of 4,001 characters', { question: 'q'.repeat(4_001) }],
    ['a lone surrogate', { notes: 'a\uD800b' }],
    ['another mode', { mode: 'expert' }],
    ['another status', { status: 'closed' }],
    ['the same tag twice in two letter cases', { tags: ['Urgent', 'urgent'] }],
    ['a tag holding a tab', { tags: ['a\tb'] }],
    ['a tag holding two spaces in a row', { tags: ['a  b'] }],
    ['an empty tag', { tags: [''] }],
    ['a tag of 33 characters', { tags: ['t'.repeat(33)] }],
    ['13 tags', { tags: Array.from({ length: 13 }, (_, i) => `t${i}`) }],
    ['tags that are not an array', { tags: 'urgent' }],
    ['a reference of 81 characters', { internalReference: 'r'.repeat(81) }],
    ['the thirtieth of February', { dueAt: '2025-02-30' }],
    ['a due date with a time', { dueAt: '2025-09-30T00:00:00Z' }],
    ['a ninth key', { extra: 1 }],
  ])('refuses %s', (_, change) => {
    expect(checkDossierFields({ ...FIELDS, ...change })).toBeNull();
  });

  it('refuses a missing key and an object that is not plain', () => {
    const { dueAt: _gone, ...missing } = FIELDS;
    expect(checkDossierFields(missing)).toBeNull();
    expect(checkDossierFields(Object.assign(Object.create({ inherited: true }) as object, FIELDS))).toBeNull();
  });

  it('reads a due date as a real calendar date', () => {
    expect(['2025-01-31', '2000-02-29', '2025-12-01'].every(isCalendarDate)).toBe(true);
    expect(['2025-13-01', '1900-02-29', '2025-04-31', '25-01-01'].some(isCalendarDate)).toBe(false);
  });
});

describe('the service record', () => {
  it('is rebuilt frozen from a valid answer', () => {
    const parsed = parseDossierRecord(record());
    expect(parsed?.dossier.id).toBe(ID);
    expect(Object.isFrozen(parsed?.dossier)).toBe(true);
  });

  it.each([
    ['a createdAt without milliseconds', record({ createdAt: '2025-06-15T12:00:00Z' })],
    ['an updatedAt that is not canonical', record({ updatedAt: '2025-06-31T12:00:00.000Z' })],
    ['a due date of 30 February', record({ dueAt: '2025-02-30' })],
    ['an upper-case id', record({ id: ID.toUpperCase() })],
    ['a version tag without quotes', record({}, `qda1-${'a'.repeat(64)}`)],
    ['a twelfth dossier key', record({ owner: 'x' })],
  ])('refuses %s', (_, value) => {
    expect(parseDossierRecord(value)).toBeNull();
  });
});
