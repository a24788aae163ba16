import { afterEach, describe, expect, it, vi } from 'vitest';
import { foldCharacters, foldText } from '../lib/search-fold';
import { foldWithMap, originalIndexOf } from './folded-text';
import type { LocalDocument } from './records/document';
import { documentExcerpt, excerpt, matchesQuery, prepareSearch } from './search';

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

// The excerpt as first written: the whole text folded and walked again for
// every excerpt. Slow on long texts, but plainly right: the oracle below.
function plainExcerpt(text: string, word: string): string {
  const display = text.replace(/\s+/g, ' ').trim();
  const found = word === '' ? -1 : foldText(text).indexOf(word);
  let at = 0;
  if (found >= 0) {
    let emitted = 0;
    let lastWasSpace = true;
    at = display.length;
    for (let index = 0; index < display.length; ) {
      const character = String.fromCodePoint(display.codePointAt(index) as number);
      const space = /^\s$/u.test(character);
      const length = space ? (lastWasSpace ? 0 : 1) : character.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('fr').length;
      if (space) lastWasSpace = true;
      else if (length > 0) lastWasSpace = false;
      if (emitted + length > found) {
        at = index;
        break;
      }
      emitted += length;
      index += character.length;
    }
  }
  const inPair = (index: number) => index > 0 && /[\udc00-\udfff]/.test(display.charAt(index));
  let start = Math.max(0, at - 75);
  if (inPair(start)) start += 1;
  let end = Math.min(display.length, start + 250);
  if (end < display.length && inPair(end)) end -= 1;
  return (start > 0 ? '…' : '') + display.slice(start, end) + (end < display.length ? '…' : '');
}

describe('long texts, folded in chunks', () => {
  // Texts longer than a chunk, with what could go wrong at a chunk's edge:
  // white space runs, decomposed accents, letters that change length when
  // folded, a script without spaces, surrogate pairs, leading and trailing space.
  const words = ['Résiliation', 'e\u0301te\u0301', 'İstanbul', 'ΣΟΦΟΣ', '日本語の契約書である', '😀😀', 'bail', '\u0301'];
  const spaces = [' ', '  \n\t ', '\u00a0', '\u3000'];
  function longText(seed: number, length: number): string {
    let x = seed;
    let text = '   ';
    while (text.length < length) {
      x = (x * 1103515245 + 12345) % 2147483648;
      text += (words[x % words.length] as string) + (x % 7 === 0 ? '日本語'.repeat(300) : '') + (spaces[(x >> 4) % spaces.length] as string);
    }
    return `${text}cible  \n`;
  }
  const texts = [longText(1, 9000), longText(2, 20000), `${'x'.repeat(5000)}\u0301${'y'.repeat(5000)} cible`, `${'😀'.repeat(3000)}cible`];

  it('folds as the whole text folds', () => {
    for (const text of texts) expect(foldWithMap(text).folded).toBe(foldText(text));
  });

  it('finds the excerpt of every word where the whole text would', () => {
    for (const text of texts) {
      for (const word of ['resiliation', 'ete', 'istanbul', 'σοφος', '契約書', '😀', 'cible', 'absent', 'bail ']) {
        expect(excerpt(text, word)).toBe(plainExcerpt(text, foldText(word).split(' ')[0] ?? ''));
      }
    }
  });
});

describe('Greek, whose capital sigma lower-cases by the letter after it', () => {
  it('finds a word across the edge of a chunk cut between two letters, and the start of a word', () => {
    // No space anywhere: the first chunk ends right after the capital sigma.
    const text = `${'Α'.repeat(2047)}ΣΑ${'Β'.repeat(3000)}`;
    expect(foldWithMap(text).folded).toBe(foldText(text));
    expect(matchesQuery(document('Texte.txt', text), 'ΑΣΑΒ')).toBe(true);
    expect(excerpt(text, 'ΑΣΑΒ')).toBe(`…${'Α'.repeat(76)}ΣΑ${'Β'.repeat(172)}…`);
    // "ΟΣ", typed on the way to "ΟΣΑ", ends with a capital sigma; so does a word in capitals.
    expect(matchesQuery(document('Texte.txt', 'ΟΣΑ ΣΟΦΟΣ'), 'ΟΣ σοφος')).toBe(true);
  });
});

// The way back as plainly as it can be said: the character at which the
// fold of the text up to it (white space runs as one space, none leading)
// first reaches past the position.
function plainWayBack(source: string): (position: number) => number {
  const reached: Array<[number, number]> = [];
  for (let index = 0; index < source.length; ) {
    const next = index + String.fromCodePoint(source.codePointAt(index) as number).length;
    reached.push([index, foldCharacters(source.slice(0, next)).replace(/\s+/g, ' ').replace(/^ /, '').length]);
    index = next;
  }
  return (position) => reached.find(([, length]) => length > position)?.[0] ?? source.length;
}

describe('Arabic-script text in presentation forms, as many PDF files hold it', () => {
  // "فرمان" in its shaped forms: initial feh, final reh, initial meem, final alef, isolated noon.
  const FARMAN = '\ufed3\ufeae\ufee3\ufe8e\ufee5';
  // The lam-alef ligature: one character, two letters.
  const LAM_ALEF = '\ufefb';
  const ALEF = '\ufe8d';
  const text = `${LAM_ALEF.repeat(100)} ${FARMAN} ${ALEF.repeat(300)}`;

  it('finds a word typed with ordinary letters, and a word typed in shaped forms among ordinary letters', () => {
    const farsi = document('Farsi.pdf', text);
    expect(['فرمان', 'فرما', 'لالا فرمان', 'ا', 'فرمانها', 'فرمانا'].map((query) => matchesQuery(farsi, query))).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
    ]);
    expect(matchesQuery(document('Note.txt', 'le فرمان du texte'), FARMAN)).toBe(true);
  });

  it('shows the original text around the word, placed as if each ligature were one character', () => {
    // The 100 ligatures fold to 200 letters: a position taken as one character
    // of the text per folded character would land on the alefs after the word.
    const shown = `…${LAM_ALEF.repeat(74)} ${FARMAN} ${ALEF.repeat(169)}…`;
    expect(excerpt(text, 'فرمان')).toBe(shown);
    expect(documentExcerpt(document('Farsi.pdf', text), 'فرمان')).toBe(shown);
  });

  it('finds back the character of every folded position after ligatures of several letters, phrases and vowel signs', () => {
    // Ligatures of two, four and eighteen characters (a phrase with its spaces), the spacing
    // form of a vowel sign, one over a tatweel, white space runs and the byte order mark.
    const mixed = ` \ufefb\ufdf2 \ufdfa\u00a0 ب\ufe76ت\ufe71ن \ufe70 ${FARMAN}\ufeff\ufdfa\n${LAM_ALEF}ΟΣ é `;
    const map = foldWithMap(mixed);
    expect(map.folded).toBe(foldText(mixed));
    const expected = plainWayBack(mixed);
    for (let position = 0; position < map.folded.length; position += 1) {
      expect([position, originalIndexOf(mixed, map, position)]).toEqual([position, expected(position)]);
    }
  });

  it('folds in chunks cut between two letters as the whole text folds, and finds every position back', () => {
    // No white space near the end of the first chunk: it is cut between the
    // phrase ligature and the spacing vowel sign after it.
    const long = `${'x'.repeat(1900)}${LAM_ALEF.repeat(147)}\ufdfa\ufe76${FARMAN.repeat(40)}\ufdfa ${ALEF.repeat(50)}`;
    const map = foldWithMap(long);
    expect(map.starts.length).toBeGreaterThan(1);
    expect(map.folded).toBe(foldText(long));
    const expected = plainWayBack(long);
    const cut = map.foldedStarts[1] as number;
    for (let position = 0; position < map.folded.length; position += Math.abs(position - cut) < 40 ? 1 : 29) {
      expect([position, originalIndexOf(long, map, position)]).toEqual([position, expected(position)]);
    }
    expect(matchesQuery(document('Long.pdf', long), 'الله عليه')).toBe(true);
    expect(excerpt(long, 'وسلم')).toBe(`…${LAM_ALEF.repeat(75)}\ufdfa\ufe76${FARMAN.repeat(35).slice(0, 173)}…`);
  });
});

describe('words as a person types them, and as a text holds them', () => {
  // [what, as a text or a PDF holds it, as a person types it]: each found by the other, in the middle of
  // a longer text, and the excerpt placed on it.
  it.each([
    ['the French apostrophe', 'l’installation', "l'installation"],
    ['an apostrophe as a modifier letter, and a turned one', 'aujourdʼhui Hawaiʻi', "aujourd'hui hawai'i"],
    ['an opening quotation mark as an apostrophe', 'qu‘il', "qu'il"],
    ['œ', 'chef-d’œuvre', "chef-d'oeuvre"],
    ['Œ and æ', 'ŒUVRE curriculum vitæ', 'oeuvre curriculum vitae'],
    ['Latin ligatures', 'ﬁchier eﬀet ﬂeur', 'fichier effet fleur'],
    ['full-width digits and letters', 'le ２０２４ ＰＤＦ', 'le 2024 pdf'],
    ['a Persian word with the zero-width non-joiner, typed with a space', 'می\u200cشود', 'می شود'],
    ['a word with the zero-width joiner, typed with a space', 'ab\u200dcd', 'ab cd'],
    ['tatweels stretching a word', 'ولٰـكنه ﺟـــــﺎی', 'ولكنه جای'],
    ['alef wasla', 'ٱلْحَمْدُ لِلَّهِ', 'الحمد لله'],
  ])('%s', (_, held, typed) => {
    for (const [text, query] of [
      [held, typed],
      [typed, held],
    ] as const) {
      const long = `${'début '.repeat(40)}${text}${' fin'.repeat(80)}`;
      expect([text, query, matchesQuery(document('Pièce.txt', long), query)]).toEqual([text, query, true]);
      const shown = excerpt(long, query);
      expect(shown.slice(1 + 75, 1 + 75 + text.length)).toBe(text);
    }
  });

  it('finds a word typed with the zero-width non-joiner where the PDF has nothing in its place', () => {
    expect(matchesQuery(document('Farsi.pdf', 'این میشود'), 'می\u200cشود')).toBe(true);
    expect(matchesQuery(document('Farsi.pdf', 'این میرود'), 'می\u200cشود')).toBe(false);
  });

  it('finds back the character of every folded position after characters that fold to more, to fewer or to a space', () => {
    const mixed = ` Œuvre\ufb03ce l’été ２０２４ می\u200cشود ﺟـــــﺎی ٱ ΟΣ\u200d æ `;
    // No white space near the end of the first chunk: it is cut between two non-joiners, each folding to a space.
    const long = `${'œ'.repeat(2047)}\u200c\u200c${'ـ'.repeat(600)}\u200c${'æ'.repeat(100)}`;
    for (const text of [mixed, long]) {
      const map = foldWithMap(text);
      expect(map.folded).toBe(foldText(text));
      const expected = plainWayBack(text);
      for (let position = 0; position < map.folded.length; position += 1) {
        expect([position, originalIndexOf(text, map, position)]).toEqual([position, expected(position)]);
      }
    }
    expect(foldWithMap(long).starts.length).toBeGreaterThan(1);
  });
});

describe('documentExcerpt', () => {
  afterEach(() => vi.restoreAllMocks());

  it('folds a document once: a keystroke looks in the kept folded text and walks only near the word', () => {
    const long = document('Long.txt', `${'préavis loyer '.repeat(20_000)} résiliation ${'clause '.repeat(20_000)}`);
    expect(matchesQuery(long, 'r')).toBe(true);
    expect(documentExcerpt(long, 'r')).toBe(excerpt(long.text, 'r'));
    // What is folded from now on: the query, and the characters walked near the word.
    let folded = 0;
    const normalize = String.prototype.normalize;
    vi.spyOn(String.prototype, 'normalize').mockImplementation(function (this: string, form?: string) {
      folded += this.length;
      return normalize.call(this, form);
    });
    for (const query of ['rés', 'rési', 'résiliation', 'résiliation clause']) {
      expect(matchesQuery(long, query)).toBe(true);
      const shown = documentExcerpt(long, query);
      expect(shown).toContain('résiliation');
    }
    expect(matchesQuery(long, 'résiliation vente')).toBe(false);
    expect(folded).toBeLessThan(20_000);
  });

  it('gives, letter by letter, what a fresh search of each query gives', () => {
    const text = `résumé ${'x '.repeat(300)} résiliation du bail ${'y '.repeat(300)} résiliations rare`;
    const typed = document('Bail.txt', text);
    const queries = ['r', 'ré', 'rés', 'rési', 'résil', 'résilier', 'résiliation', 'résiliations', 'résiliationsz', 'ra', 'rar', 'b', 'bail r'];
    for (const query of queries) {
      const fresh = document('Bail.txt', text);
      expect([query, matchesQuery(typed, query), documentExcerpt(typed, query)]).toEqual([
        query,
        matchesQuery(fresh, query),
        excerpt(text, query),
      ]);
    }
  });

  it('keeps the excerpt of a document for its query word', () => {
    const bail = document('Bail.pdf', 'Le preneur s’engage à régler le loyer.');
    const first = documentExcerpt(bail, 'loyer');
    expect(first).toBe('Le preneur s’engage à régler le loyer.');
    expect(documentExcerpt(bail, 'LOYER autre')).toBe(first);
    expect(documentExcerpt(bail, 'absent')).toBe(first);
  });
});

describe('prepareSearch', () => {
  afterEach(() => vi.restoreAllMocks());

  const longDocument = (name: string) => document(name, `${'préavis loyer '.repeat(40_000)} résiliation`);
  function countFolded(): { characters: number } {
    const count = { characters: 0 };
    const normalize = String.prototype.normalize;
    vi.spyOn(String.prototype, 'normalize').mockImplementation(function (this: string, form?: string) {
      count.characters += this.length;
      return normalize.call(this, form);
    });
    return count;
  }

  it('ends a slice once its few milliseconds are spent, before its characters are', async () => {
    const count = countFolded();
    // A machine so slow that every step of the folding spends a slice's time.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 10));
    let most = 0;
    let since = 0;
    const watch = setInterval(() => {
      most = Math.max(most, count.characters - since);
      since = count.characters;
    }, 0);
    await prepareSearch([longDocument('lent.txt')], new AbortController().signal);
    clearInterval(watch);
    most = Math.max(most, count.characters - since);
    expect(most).toBeLessThan(20_000);
  });

  it('folds the texts a slice at a time, letting the page run in between, and the search then folds nothing', async () => {
    const documents = [longDocument('a.txt'), longDocument('b.txt')];
    const count = countFolded();
    // The most folded between two turns of the page's other work.
    let most = 0;
    let since = 0;
    let turns = 0;
    const watch = setInterval(() => {
      turns += 1;
      most = Math.max(most, count.characters - since);
      since = count.characters;
    }, 0);
    await prepareSearch(documents, new AbortController().signal);
    clearInterval(watch);
    most = Math.max(most, count.characters - since);
    expect(turns).toBeGreaterThan(4);
    expect(most).toBeLessThan(200_000);
    const prepared = count.characters;
    for (const doc of documents) {
      expect(matchesQuery(doc, 'résiliation')).toBe(true);
      expect(documentExcerpt(doc, 'résiliation')).toContain('résiliation');
    }
    expect(count.characters - prepared).toBeLessThan(10_000);
  });

  it('stops when aborted, and a search finishes what it left', async () => {
    const doc = longDocument('c.txt');
    const stop = new AbortController();
    const preparing = prepareSearch([doc], stop.signal);
    stop.abort();
    await preparing;
    expect(documentExcerpt(doc, 'résiliation')).toBe(excerpt(doc.text, 'résiliation'));
    expect(matchesQuery(doc, 'loyer résiliation')).toBe(true);
  });
});
