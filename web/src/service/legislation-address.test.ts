import { describe, expect, it } from 'vitest';
import { allowedLegislationAddress } from './legislation-address';

const BASE = 'https://www.legifrance.gouv.fr';
const ARTICLE = `${BASE}/codes/article_lc/LEGIARTI000032041571`;

describe('allowedLegislationAddress', () => {
  it.each([
    ['every kind with its own prefix', `${BASE}/codes/article_lc/LEGIARTI000032041571`],
    ['', `${BASE}/codes/texte_lc/LEGITEXT000006070721`],
    ['', `${BASE}/jorf/id/JORFTEXT000000886460`],
    ['', `${BASE}/jorf/article_jo/JORFARTI000001234567`],
    ['', `${BASE}/juri/id/JURITEXT000007050000`],
    ['', `${BASE}/ceta/id/CETATEXT000008000000`],
    ['', `${BASE}/cons/id/CONSTEXT000017000000`],
    ['the host without www. and a leap day', 'https://legifrance.gouv.fr/codes/texte_lc/LEGITEXT000006070721/2024-02-29'],
    ['29 February of year 0 (divisible by 400)', `${ARTICLE}/0000-02-29`],
    ['29 February of 2000', `${ARTICLE}/2000-02-29`],
    ['the last day of a year', `${ARTICLE}/9999-12-31`],
  ])('allows %s unchanged', (_, address) => {
    expect(allowedLegislationAddress(address)).toBe(address);
  });

  it.each([
    ['a "%" escape', `${BASE}/codes/article_lc/LEGIARTI0000320415%37`],
    ['a "%" in the date', `${ARTICLE}/2024-02-2%39`],
    ['an upper-case host', 'https://www.Legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ["another kind's prefix", `${BASE}/jorf/id/LEGIARTI000032041571`],
    ['11 digits', `${BASE}/codes/article_lc/LEGIARTI00003204157`],
    ['13 digits', `${BASE}/codes/article_lc/LEGIARTI0000320415711`],
    ['a letter among the digits', `${BASE}/codes/article_lc/LEGIARTI00003204157A`],
    ['30 February', `${ARTICLE}/2023-02-30`],
    ['29 February of a year that is not leap', `${ARTICLE}/2023-02-29`],
    ['29 February of year 99', `${ARTICLE}/0099-02-29`],
    ['29 February of 1900 (divisible by 100)', `${ARTICLE}/1900-02-29`],
    ['month 13', `${ARTICLE}/2024-13-01`],
    ['day 00', `${ARTICLE}/2024-01-00`],
    ['31 April', `${ARTICLE}/2024-04-31`],
    ['a date in another form', `${ARTICLE}/2024-2-29`],
    ['a second slash after the date', `${ARTICLE}/2024-02-29/`],
    ['a second date', `${ARTICLE}/2024-02-29/2024-02-29`],
    ['a trailing slash', `${ARTICLE}/`],
    ['a double slash', `${BASE}//codes/article_lc/LEGIARTI000032041571`],
    ['plain http', 'http://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['another host ending the same', 'https://www.notlegifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['user information', 'https://x@www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['a port', 'https://www.legifrance.gouv.fr:443/codes/article_lc/LEGIARTI000032041571'],
    ['a query', `${ARTICLE}?x=1`],
    ['a fragment', `${ARTICLE}#a`],
    ['a trailing line break', `${ARTICLE}\n`],
    ['a space', `${ARTICLE} `],
    ['a backslash', `${BASE}\\codes/article_lc/LEGIARTI000032041571`],
    ['an unknown kind path', `${BASE}/codes/article/LEGIARTI000032041571`],
    ['2049 characters', ARTICLE.padEnd(2049, '0')],
    ['not a text', 12],
  ])('refuses %s', (_, address) => {
    expect(allowedLegislationAddress(address)).toBeNull();
  });
});
