// The fold every search of the page compares texts by: without accents or
// other marks, in lower case, compatibility forms as their letters, the
// marks a person types otherwise as the ones they type, with single spaces,
// trimmed.
//
// Folding works character by character: a character's fold never depends on
// the characters around it, so a text can be folded in pieces cut anywhere
// and the pieces' folds put together are the fold of the whole text. A
// character may fold to several (œ to "oe") or to none (a tatweel): the way
// back from a folded position folds each character again to count them.
//
// - Marks are removed after the canonical decomposition (NFD), so an accent
//   written precomposed or apart folds the same.
// - The one letter whose lower case depends on what follows, the capital
//   sigma ("ς" at the end of a word, "σ" elsewhere), folds to "σ" in both
//   forms, as the final "ς" itself does: a search typed up to a capital sigma
//   finds the word it begins.
// - Compatibility forms fold as their compatibility mapping (NFKC), taken for
//   that one character: the Arabic presentation forms (U+FB50 to U+FDFF,
//   U+FE70 to U+FEFE), the shaped forms of the letters (initial, medial,
//   final, isolated) and their ligatures, which many PDF files hold in place
//   of the letters; the Latin ligatures (U+FB00 to U+FB06: "ﬁ" is "fi"),
//   which word processors and PDF fonts put in; and the full-width and
//   half-width forms (U+FF00 to U+FFEF: "２０２４" is "2024"). A ligature
//   gives several letters (and the words of a phrase ligature their spaces).
//   The spacing form of a vowel sign maps to a space and the sign; it folds
//   as the sign alone, to nothing, so it never cuts the word it is drawn in.
//   Code points of these blocks with no mapping (symbols, the noncharacters
//   U+FDD0 to U+FDEF, unassigned ones) fold as themselves. U+FEFF, the byte
//   order mark, stays out: it is white space here, as everywhere in the
//   page's scripts.
// - What a keyboard does not type folds to what it does: the apostrophes a
//   word processor or a PDF puts in ("l’article", "ʼ", a prime, a spacing
//   accent used as one) to "'"; "œ" and "æ" to "oe" and "ae", in either case;
//   the alef wasla "ٱ" to the alef "ا", as the alefs with a hamza or a madda
//   fold to it by losing their mark; the tatweel, which only stretches a
//   letter, to nothing.
// - The zero-width non-joiner and joiner fold to a space: a Persian word
//   holding one (می‌شود) is written by one person with it, by another with a
//   space, and a PDF holds a space or nothing there. Folded to a space, the
//   word typed either way is two words that the search finds each in turn.

const COMPATIBILITY_FORM = /[\ufb00-\ufb06\ufb50-\ufdff\ufe70-\ufefe\uff00-\uffef]/g;
const HAS_COMPATIBILITY_FORM = /[\ufb00-\ufb06\ufb50-\ufdff\ufe70-\ufefe\uff00-\uffef]/;
const SPACING_MARK = /^ (?=\p{M})/u;
/** The marks, and the tatweel (U+0640), which only stretches the letter before it. */
const MARKS = /[\p{M}\u0640]/gu;
/**
 * The apostrophes a text may hold beside the one a keyboard types: the right
 * and left single quotation marks, the reversed one, the modifier letters
 * apostrophe, turned and reversed comma and prime, the prime, the saltillo,
 * and the spacing grave and acute accents typed in their place.
 */
const APOSTROPHES = /[\u0060\u00b4\u02b9\u02bb-\u02bd\u2018\u2019\u201b\u2032\ua78c]/g;
const JOINERS = /[\u200c\u200d]/g;
/**
 * The runs of white space other than a single space: a single space stays as
 * it is, and not replacing it spares a long text most of the replacements.
 */
const WHITE_SPACE_RUN = / \s+|[^\S ]\s*/g;
const SINGLE_WHITE_SPACE = /^\s$/u;

/**
 * The letters typed for a few more, once in lower case. Each of the steps
 * above is a pass over the whole text: the frequent characters (marks,
 * apostrophes, joiners) go in passes that put one constant in, which cost
 * far less than calling a function for each one found; the rare ones here
 * share the one pass that calls a function.
 */
const TYPED_AS: Readonly<Record<string, string>> = {
  '\u03c2': '\u03c3', // final sigma
  œ: 'oe',
  æ: 'ae',
  '\u0671': '\u0627', // alef wasla
};
const TYPED = /[\u03c2œæ\u0671]/g;

function asTyped(character: string): string {
  return TYPED_AS[character] as string;
}

/** The letters of each compatibility form met so far (at most the few hundred of the blocks). */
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
  // Most texts hold no compatibility form: looking first costs less than replacing none.
  const letters = HAS_COMPATIBILITY_FORM.test(text) ? text.replace(COMPATIBILITY_FORM, asLetters) : text;
  return letters
    .normalize('NFD')
    .replace(MARKS, '')
    .toLocaleLowerCase('fr')
    .replace(APOSTROPHES, "'")
    .replace(JOINERS, ' ')
    .replace(TYPED, asTyped);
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
