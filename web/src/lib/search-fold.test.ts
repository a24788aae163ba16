import { describe, expect, it } from 'vitest';
import { foldCharacters, foldedWords, foldText } from './search-fold';

describe('foldText', () => {
  it.each([
    ['accents written precomposed or apart, case and white space', '  Élève\u00a0 Cafe\u0301\n\tÇA  ', 'eleve cafe ca'],
    ['marks beyond the Latin accents', 'كَتَبَ', 'كتب'],
    ['both small sigmas and the capital', 'ΣΟΦΟΣ σοφος', 'σοφοσ σοφοσ'],
    // "فرمان" in the forms a PDF holds: initial feh, final reh, initial meem, final alef, isolated noon.
    ['letters in their shaped forms', '\ufed3\ufeae\ufee3\ufe8e\ufee5', 'فرمان'],
    ['the lam-alef ligature, two letters', '\ufefb\ufefc', 'لالا'],
    ['a ligature of a whole word, its marks removed', '\ufdf2', 'الله'],
    ['a ligature of a phrase, its words apart', '\ufdfa', 'صلى الله عليه وسلم'],
    ['the spacing form of a vowel sign, as the sign', 'ب\ufe76ت', 'بت'],
    ['a vowel sign over a tatweel, the tatweel', 'ب\ufe71ت', 'بـت'],
    ['a shadda ligature drawn alone', 'ب\ufc5eت', 'بت'],
    ['symbols, noncharacters and unassigned code points of the blocks, as they are', '\ufd3e\ufdfd\ufdd0\ufe75', '\ufd3e\ufdfd\ufdd0\ufe75'],
    ['the byte order mark, as white space', 'a\ufeffb\ufeff', 'a b'],
  ])('%s', (_, text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it('folds every code point of the presentation blocks as itself alone, so that a text can be folded in pieces', () => {
    const forms: string[] = [];
    for (let code = 0xfb50; code <= 0xfeff; code += 1) {
      if (code < 0xfe00 || code >= 0xfe70) forms.push(String.fromCodePoint(code));
    }
    // Each form after a letter and before a vowel sign, as they come in a text.
    const text = forms.map((form) => `ب${form}\u064e`).join('');
    expect(foldCharacters(text)).toBe([...text].map((character) => foldCharacters(character)).join(''));
    // No form folds to a leading space that would cut the word it is drawn in, and the
    // only forms holding a space are the phrase ligatures (the byte order mark aside).
    const spaced = forms.filter((form) => /\s/.test(foldCharacters(form)));
    expect(spaced.map((form) => form.codePointAt(0)?.toString(16))).toEqual(['fdfa', 'fdfb', 'feff']);
    expect(forms.filter((form) => /^\s/.test(foldCharacters(form)) && form !== '\ufeff')).toEqual([]);
  });
});

describe('foldedWords', () => {
  it.each([
    ['  ', []],
    ['Ré\u0301siliation  BAIL', ['resiliation', 'bail']],
    ['ΟΣ', ['οσ']],
    ['\ufdfa', ['صلى', 'الله', 'عليه', 'وسلم']],
  ])('%j gives %j', (query, words) => {
    expect(foldedWords(query)).toEqual(words);
  });
});
