// The fold every search of the page compares texts by: without accents or
// other marks, in lower case, the Arabic presentation forms as their letters,
// with single spaces, trimmed.
//
// Folding works character by character: a character's fold never depends on
// the characters around it, so a text can be folded in pieces cut anywhere
// and the pieces' folds put together are the fold of the whole text.
//
// - Marks are removed after the canonical decomposition (NFD), so an accent
//   written precomposed or apart folds the same.
// - The one letter whose lower case depends on what follows, the capital
//   sigma ("ς" at the end of a word, "σ" elsewhere), folds to "σ" in both
//   forms, as the final "ς" itself does: a search typed up to a capital sigma
//   finds the word it begins.
// - The Arabic presentation forms (U+FB50 to U+FDFF, U+FE70 to U+FEFE) are
//   the shaped forms of the letters (initial, medial, final, isolated) and
//   their ligatures, which many PDF files hold in place of the letters; a
//   person types the letters. Each folds as its compatibility mapping (NFKC),
//   taken for that one character: a ligature gives several letters (and the
//   words of a phrase ligature their spaces). The spacing form of a vowel
//   sign maps to a space and the sign; it folds as the sign alone, to
//   nothing, so it never cuts the word it is drawn in. Code points of these
//   blocks with no mapping (symbols, the noncharacters U+FDD0 to U+FDEF,
//   unassigned ones) fold as themselves. U+FEFF, the byte order mark, stays
//   out: it is white space here, as everywhere in the page's scripts.

const PRESENTATION_FORM = /[\ufb50-\ufdff\ufe70-\ufefe]/g;
const HAS_PRESENTATION_FORM = /[\ufb50-\ufdff\ufe70-\ufefe]/;
const SPACING_MARK = /^ (?=\p{M})/u;
const COMBINING_MARKS = /\p{M}/gu;
const FINAL_SIGMA = /\u03c2/g;
const WHITE_SPACE_RUN = /\s+/g;
const SINGLE_WHITE_SPACE = /^\s$/u;

/** The letters of each presentation form met so far (at most the few hundred of the blocks). */
const formLetters = new Map<string, string>();

function asLetters(form: string): string {
  let mapped = formLetters.get(form);
  if (mapped === undefined) {
    mapped = form.normalize('NFKC').replace(SPACING_MARK, '');
    formLetters.set(form, mapped);
  }
  return mapped;
}

/** The fold of each character of `text`, white space left as it is. */
export function foldCharacters(text: string): string {
  // Most texts hold no presentation form: looking first costs less than replacing none.
  const letters = HAS_PRESENTATION_FORM.test(text) ? text.replace(PRESENTATION_FORM, asLetters) : text;
  return letters
    .normalize('NFD')
    .replace(COMBINING_MARKS, '')
    .toLocaleLowerCase('fr')
    .replace(FINAL_SIGMA, '\u03c3');
}

/** Each run of white space as one space. */
export function collapseWhiteSpace(text: string): string {
  return text.replace(WHITE_SPACE_RUN, ' ');
}

/** The text without accents, in lower case, with single spaces and trimmed. */
export function foldText(text: string): string {
  return collapseWhiteSpace(foldCharacters(text)).trim();
}

/** The words of a folded query. */
export function foldedWords(query: string): string[] {
  return foldText(query)
    .split(' ')
    .filter((word) => word !== '');
}

export function isWhiteSpace(text: string, index: number): boolean {
  return SINGLE_WHITE_SPACE.test(text.charAt(index));
}
