import { describe, expect, it } from 'vitest';
import { chunkEscaped, escapeRelated, LOCAL_TAG_MESSAGES, readLocalTags, writeLocalTags } from './local-tags';

function readFailure(tags: string[]): string {
  try {
    readLocalTags(tags);
  } catch (error) {
    return (error as Error).message;
  }
  return 'read';
}

function writeFailure(tags: string[], related: string, category = ''): string {
  try {
    writeLocalTags(tags, { related, category: category as '' });
  } catch (error) {
    return (error as Error).message;
  }
  return 'written';
}

describe('the local tag codec', () => {
  it('escapes a word, a space, a tilde, a space and a word into one tag, and reads it back', () => {
    expect(escapeRelated('Jean ~ Dupont')).toBe('Jean~s~~~sDupont');
    const tags = writeLocalTags(['urgent', 'bail'], { related: 'Jean ~ Dupont', category: 'client' });
    expect(tags).toEqual(['urgent', 'bail', '@q1c0/1:Jean~s~~~sDupont', '@q1k:client']);
    expect(readLocalTags(tags)).toEqual({ related: 'Jean ~ Dupont', category: 'client' });
  });

  it('replaces its own tags on a second write and keeps the user tags in their order', () => {
    const first = writeLocalTags(['b', 'a'], { related: 'Marie', category: 'affaire' });
    expect(writeLocalTags(first, { related: '', category: 'matiere' })).toEqual(['b', 'a', '@q1k:matiere']);
    expect(writeLocalTags(first, { related: '', category: '' })).toEqual(['b', 'a']);
  });

  it.each([
    ['control characters and other white space', 'A\tB\u00a0C\u007fD\u2028'],
    ['a text that needs several chunks', 'Société civile immobilière du Moulin ~ indivision Martin-Lefèbvre'],
    ['characters outside the basic plane across a chunk boundary', `${'x'.repeat(20)}😀😀 ${'y'.repeat(30)}`],
    ['the longest linked text', 'é'.repeat(200)],
  ])('round-trips %s', (_, related) => {
    const tags = writeLocalTags([], { related, category: '' });
    expect(tags.every((tag) => tag.length <= 32 && tag === tag.trim() && !/\s/.test(tag))).toBe(true);
    expect(readLocalTags(tags)).toEqual({ related, category: '' });
  });

  it('never splits a surrogate pair between two chunks', () => {
    const escaped = `${'x'.repeat(20)}😀tail`;
    expect(chunkEscaped(escaped)).toEqual(['x'.repeat(20), '😀tail']);
  });

  it.each([
    ['one chunk of two', ['@q1c0/2:Jean'], LOCAL_TAG_MESSAGES.incompletePerson],
    ['two counts', ['@q1c0/2:Je', '@q1c1/3:an'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['an index twice', ['@q1c0/2:Je', '@q1c0/2:an'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['an index beyond the count', ['@q1c1/1:Jean'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['a chunk of 22 characters', [`@q1c0/1:${'a'.repeat(22)}`], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['a count of 13', ['@q1c0/13:a'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['a leading zero', ['@q1c00/1:a'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['an upper-case person tag', ['@Q1C0/1:Jean'], LOCAL_TAG_MESSAGES.ambiguousPerson],
    ['an unknown escape', ['@q1c0/1:Jean~x'], LOCAL_TAG_MESSAGES.ambiguousText],
    ['a space written as ~u0020', ['@q1c0/1:Jean~u0020Dupont'], LOCAL_TAG_MESSAGES.ambiguousText],
    ['a lone surrogate', ['@q1c0/1:a~ud800'], LOCAL_TAG_MESSAGES.ambiguousText],
    ['an upper-case category next to a lower-case one', ['@Q1K:client', '@q1k:affaire'], LOCAL_TAG_MESSAGES.ambiguousCategory],
    ['an unknown category', ['@q1k:dossier'], LOCAL_TAG_MESSAGES.ambiguousCategory],
    ['an upper-case category alone', ['@Q1K:client'], LOCAL_TAG_MESSAGES.ambiguousCategory],
  ])('refuses %s', (_, tags, message) => {
    expect(readFailure(tags)).toBe(message);
  });

  it('reads a text longer than 200 characters as ambiguous', () => {
    const long = Array.from({ length: 10 }, (_, i) => `@q1c${i}/10:${'a'.repeat(21)}`);
    expect(readFailure(long)).toBe(LOCAL_TAG_MESSAGES.ambiguousText);
  });

  it('refuses to write over ambiguous tags, a bad category or more than the account holds', () => {
    expect(writeFailure(['@q1c0/2:Jean'], 'Marie')).toBe(LOCAL_TAG_MESSAGES.cannotSync);
    expect(writeFailure([], 'Marie', 'dossier')).toBe(LOCAL_TAG_MESSAGES.cannotSync);
    expect(writeFailure([], 'a'.repeat(201))).toBe(LOCAL_TAG_MESSAGES.cannotSync);
    expect(writeFailure([], '\ud800')).toBe(LOCAL_TAG_MESSAGES.cannotSync);
    const eleven = Array.from({ length: 11 }, (_, i) => `t${i}`);
    expect(writeFailure(eleven, '', 'client')).toBe('written');
    expect(writeFailure(eleven, 'Marie', 'client')).toBe(LOCAL_TAG_MESSAGES.noRoom);
    expect(writeFailure([], ' '.repeat(130))).toBe(LOCAL_TAG_MESSAGES.noRoom);
  });
});
