import { describe, expect, it } from 'vitest';
import { PageTextJoiner } from './text-items';

const join = (items: readonly unknown[]) => {
  const joiner = new PageTextJoiner();
  return items.map((item) => joiner.add(item)).join('') + joiner.end();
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

// An item as the library gives it: its string, direction, place (x, baseline), width and font height.
const item = (str: string, dir: 'ltr' | 'rtl', x: number, width: number, height = 14.35, y = 615.43) => ({
  str,
  dir,
  transform: [height, 0, 0, height, x, y],
  width,
  height,
});
// Right-to-left text drawn glyph by glyph leftwards, each glyph an item: each starts where the one
// before it ends, to its left, `gap` apart (letters of a word touch; a word space is about 0.3 of the font height).
const leftwards = (glyphs: readonly (readonly [string, number])[], right: number, gaps: readonly number[] = []) => {
  let edge = right;
  return glyphs.map(([str, width], i) => {
    edge -= (gaps[i] ?? 0) + width;
    return item(str, 'rtl', edge, width);
  });
};

describe('PageTextJoiner: right-to-left text', () => {
  it.each([
    // Arabic as LuaTeX draws it (the al-Jahiz sample of arabluatex): two words, the second 4.2 (0.29 of
    // the font height) left of the first; a letter that does not join the next one stands a little apart.
    [
      'two Arabic words drawn glyph by glyph',
      leftwards([['د', 6.46], ['ج', 8.69], ['ا', 3.29], ['ج', 8.69], ['ة', 5.44], ['أ', 3.36], ['ب', 3.7], ['ي', 6.83]], 367.21, [0, 0, 0, 0, 0, 4.18]),
      'دجاجة أبي',
    ],
    ['a letter that does not join the next, slightly apart or kerned over it', leftwards([['و', 4], ['ي', 5], ['و', 4], ['ك', 7]], 300, [0, 1.4, 0, -2.1]), 'ويوك'],
    // A sentence's full stop, drawn as a left-to-right item of its own, follows the word it ends; a
    // bracket drawn left of a word's start, then the next word after a word space.
    ['punctuation drawn against right-to-left words', [...leftwards([['أبي', 20]], 300), item('.', 'ltr', 277, 3), ...leftwards([['كان', 18]], 273)], 'أبي. كان'],
    // Persian as XeTeX draws it (lshort-persian): each run of a line drawn left to right, the runs one
    // after the other rightwards: the end of a run is far from where the next one starts.
    ['runs drawn rightwards', [item('مناسب', 'rtl', 100, 40, 10.91), item('بدون', 'rtl', 140, 30, 10.91)], 'مناسب بدون'],
    // A word in Latin letters against a Persian one is two words.
    ['a Latin word against a Persian one', [item('CTAN', 'ltr', 100, 30, 10.91), item('اگر', 'rtl', 130, 20, 10.91)], 'CTAN اگر'],
  ])('%s', (_, items, expected) => {
    expect(join(items)).toBe(expected);
  });
});

describe('PageTextJoiner: Japanese and Chinese', () => {
  // Lines of the Japanese LaTeX guide (jlshort) and its like: the typesetting draws a small kana or
  // the character after a punctuation mark back over the blank half of the character before it.
  const line = (...pieces: readonly [string, number, number, number?][]) =>
    pieces.map(([str, x, width, height = 10.5]) => item(str, 'ltr', x, width, height, 154.85));
  it.each([
    ['a small kana drawn back', line(['で文書のエラーチェ', 184.36, 93.7], ['ックを簡単に行うには，', 275.63, 114.52]), 'で文書のエラーチェックを簡単に行うには，'],
    ['a Latin word drawn back over a comma', line(['には，', 275.63, 31.5], ['syntonly', 304.9, 37.51, 10.91]), 'には，syntonly'],
    ['a character beyond the basic plane drawn back against', line(['大声で𠮟', 100, 42], ['られた', 139.4, 31.5]), '大声で𠮟られた'],
    ['a bracket drawn back a whole character over a full stop', line(['になります．', 100, 63], ['（', 152.5, 10.5]), 'になります．（'],
    // A table's columns, and text drawn far back out of order, stay apart.
    ['columns apart', line(['項目', 100, 21], ['説明', 140, 21]), '項目 説明'],
    ['text drawn far back', line(['前半', 200, 21], ['後半', 100, 21]), '前半 後半'],
  ])('%s', (_, items, expected) => {
    expect(join(items)).toBe(expected);
  });
});

describe('PageTextJoiner: accents drawn as glyphs of their own', () => {
  // Lines of the French LilyPond manual (LaTeX's older fonts, 10.91 high): each accent is drawn
  // before its letter, which is drawn back under it and starts the next item; a capital's accent is
  // raised. [string, x, width, baseline shift]
  const line = (...pieces: readonly (readonly [string, number, number, number?])[]) =>
    pieces.map(([str, x, width, raised = 0]) => item(str, 'ltr', x, width, 10.91, 706.93 + raised));
  it.each([
    [
      'an accent at the end of an item, its letter at the start of the next',
      line(['R´', 72, 13.18], ['ecup´', 80.03, 26.97], ['erez LilyPond pour Windows `', 101.85, 147.36], ['a partir', 243.76, 40]),
      'Récupérez LilyPond pour Windows à partir',
    ],
    ['an accent after a word space', line(['ne pas ˆ', 72, 38], ['etre modifi´', 104.8, 57.15], ['e par', 156.79, 25]), 'ne pas être modifié par'],
    ['a cedilla', line(['Quand ¸', 135.22, 40.6], ['ca ne fonctionne pas', 170.98, 97.33]), 'Quand ça ne fonctionne pas'],
    ['the dotless i under an accent', line(['Pour connaˆ', 75.39, 58.82], ['ıtre la place', 129.97, 60]), 'Pour connaître la place'],
    ['two accented letters in a row', line(['ambigu¨', 387.66, 39.09], ['ıt´', 422.5, 12.42], ['e,', 429.78, 7.87]), 'ambiguïté,'],
    // "´" raised over "E", then "Ecriture" back on the baseline, after the number of a section.
    ['a raised accent over a capital', line(['3.3.1', 101.89, 22.42], [' ', 124.31, 11.89], ['´', 136.21, 5.45, 2.76], ['Ecriture', 135.22, 40]), '3.3.1 Écriture'],
    // A narrow letter under a wide accent: the accent is drawn a little back over the letter before
    // it, its middle still beyond that letter; the letter under it then comes back under it.
    ['an accent over the letter after it, drawn slightly back over the one before', line(['conna', 72, 25], ['ˆ', 95.8, 5.45], ['ıtre', 96.4, 17]), 'connaître'],
    // Vietnamese in the French TeX Live guide: the second accent of "ế" drawn back over the "ê" before it.
    ['an accent drawn back over the letter before it', line(['Hàn Thê', 72, 37.5], ['´ Thành,', 104.04, 40, 2.18]), 'Hàn Thế Thành,'],
  ])('%s', (_, items, expected) => {
    expect(join(items)).toBe(expected);
  });

  it.each([
    // Not drawn back: the accent is a character beside the letter (LilyPond's code).
    ['a caret before a letter', line(['c2^', 72, 15], ['o', 87, 5]), 'c2^o'],
    // Far back: another column, not a letter under the accent.
    ['a letter far back from the accent', line(['note ´', 200, 25], ['e', 100, 5]), 'note ´ e'],
    // The accent's middle lies past the end of the letter before it: it belongs to what comes next.
    ['an accent drawn barely back', line(['a', 72, 5], ['´', 76.5, 5.45], ['x', 82, 5]), 'a´x'],
    ['an accent at the end of a line', [{ ...item('fin ´', 'ltr', 72, 20, 10.91), hasEOL: true }, item('e', 'ltr', 80, 5, 10.91, 693.77)], 'fin ´\ne'],
    ['an accent ending the page', line(['mot ´', 72, 20]), 'mot ´'],
    ['an accent before right-to-left text', [item('´', 'ltr', 100, 5, 10.91), item('ب', 'rtl', 98, 5, 10.91)], '´ب'],
  ])('keeps %s as it is', (_, items, expected) => {
    expect(join(items)).toBe(expected);
  });
});
