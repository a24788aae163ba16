import { describe, expect, it } from 'vitest';
import { allowedLegislationAddress } from './legislation-address';

const BASE = 'https://www.legifrance.gouv.fr';

describe('allowedLegislationAddress', () => {
  it.each([
    `${BASE}/codes/article_lc/LEGIARTI000032041571`,
    'https://legifrance.gouv.fr/codes/texte_lc/LEGITEXT000006070721/2024-02-29',
    `${BASE}/jorf/id/JORFTEXT000000886460`,
    `${BASE}/jorf/article_jo/JORFARTI000001234567`,
    `${BASE}/juri/id/JURITEXT000007050000`,
    `${BASE}/ceta/id/CETATEXT000008000000`,
    `${BASE}/cons/id/CONSTEXT000017000000`,
  ])('allows %s unchanged', (address) => {
    expect(allowedLegislationAddress(address)).toBe(address);
  });

  it.each([
    ['a "%" escape', `${BASE}/codes/article_lc/LEGIARTI0000320415%37`],
    ['an upper-case host', 'https://www.Legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['another kind\'s prefix', `${BASE}/jorf/id/LEGIARTI000032041571`],
    ['11 digits', `${BASE}/codes/article_lc/LEGIARTI00003204157`],
    ['13 digits', `${BASE}/codes/article_lc/LEGIARTI0000320415711`],
    ['a date that is not real', `${BASE}/codes/article_lc/LEGIARTI000032041571/2023-02-30`],
    ['plain http', 'http://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['another host ending the same', 'https://www.notlegifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['user information', 'https://x@www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571'],
    ['a query', `${BASE}/codes/article_lc/LEGIARTI000032041571?x=1`],
    ['a fragment', `${BASE}/codes/article_lc/LEGIARTI000032041571#a`],
    ['a trailing slash', `${BASE}/codes/article_lc/LEGIARTI000032041571/`],
    ['a trailing line break', `${BASE}/codes/article_lc/LEGIARTI000032041571\n`],
    ['a backslash', `${BASE}\\codes/article_lc/LEGIARTI000032041571`],
    ['an unknown kind path', `${BASE}/codes/article/LEGIARTI000032041571`],
    ['over 2048 characters', `${BASE}/codes/article_lc/LEGIARTI000032041571`.padEnd(2049, '0')],
    ['not a text', 12],
  ])('refuses %s', (_, address) => {
    expect(allowedLegislationAddress(address)).toBeNull();
  });
});
