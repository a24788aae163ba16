import { describe, expect, it } from 'vitest';
import { collapseWhiteSpace, foldCharacters, foldedWords, foldText } from './search-fold';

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
    ['a vowel sign over a tatweel, neither', 'ب\ufe71ت', 'بت'],
    ['a shadda ligature drawn alone', 'ب\ufc5eت', 'بت'],
    ['symbols, noncharacters and unassigned code points of the blocks, as they are', '\ufd3e\ufdfd\ufdd0\ufe75', '\ufd3e\ufdfd\ufdd0\ufe75'],
    ['the byte order mark, as white space', 'a\ufeffb\ufeff', 'a b'],
    ['apostrophes, as the one a keyboard types', 'L’ʼ‘`´ʻ′', "l'''''''"],
    ['œ and æ, as two letters in either case', 'Œuvre cœur Ǽ ÆSOP', 'oeuvre coeur ae aesop'],
    ['Latin ligatures, as their letters', '\ufb00\ufb01\ufb02\ufb03\ufb04\ufb05\ufb06', 'fffiflffifflstst'],
    ['full-width and half-width forms, as their letters', '２０２４ ＡＢｃ＇ ｶﾞ ﾟ', "2024 abc' カ"],
    ['the zero-width non-joiner and joiner, as spaces', 'می\u200cشود a\u200db', 'می شود a b'],
    ['tatweels, as nothing', 'ولٰـكنه ﺟـــــﺎی', 'ولكنه جای'],
    ['alef wasla, as alef', 'ٱلْحَمْدُ', 'الحمد'],
  ])('%s', (_, text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it('folds every code point of the compatibility blocks as itself alone, so that a text can be folded in pieces', () => {
    const forms: string[] = [];
    const blocks = [
      [0xfb00, 0xfb06],
      [0xfb50, 0xfdff],
      [0xfe70, 0xfeff],
      [0xff00, 0xffef],
    ] as const;
    for (const [first, last] of blocks) {
      for (let code = first; code <= last; code += 1) forms.push(String.fromCodePoint(code));
    }
    // Each form after a letter and before a vowel sign, as they come in a text; half-width kana
    // before a voiced sound mark.
    const text = forms.map((form) => `ب${form}\u064e${form}\uff9e`).join('');
    expect(foldCharacters(text)).toBe([...text].map((character) => foldCharacters(character)).join(''));
    // No form folds to a leading space that would cut the word it is drawn in, and the
    // only forms holding a space are the phrase ligatures (the byte order mark aside).
    const spaced = forms.filter((form) => /\s/.test(foldCharacters(form)));
    expect(spaced.map((form) => form.codePointAt(0)?.toString(16))).toEqual(['fdfa', 'fdfb', 'feff']);
    expect(forms.filter((form) => /^\s/.test(foldCharacters(form)) && form !== '\ufeff')).toEqual([]);
  });
});

describe('collapseWhiteSpace', () => {
  it('makes each run of white space one space, whatever it starts or ends with', () => {
    expect(collapseWhiteSpace(' a  b \n c\u3000\u00a0d\t\te f \u2028')).toBe(' a b c d e f ');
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
