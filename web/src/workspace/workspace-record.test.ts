import { describe, expect, it } from 'vitest';
import {
  BLANK_QUESTION_MESSAGE,
  BLANK_TITLE_MESSAGE,
  defaultWorkspace,
  DOSSIER_UNREADABLE_MESSAGE,
  INVALID_DETAILS_MESSAGE,
  newDossier,
  parseWorkspace,
  prepareSheet,
  RECORD_UNREADABLE_MESSAGE,
  searchDossiers,
  type LocalDossier,
} from './workspace-record';
import type { LocalDocument } from '../documents/records/document';
import { matchesQuery } from '../documents/search';

const SHEET = { question: 'Q', facts: 'F', goal: 'G', documents: 'D', createdAt: '2025-06-15T12:00:00.000Z' };

function textDocument(text: string): LocalDocument {
  return { id: 'id', dossierId: '1', name: '', type: 'text/plain', size: 1, sha256: '0'.repeat(64), createdAt: '2024-01-01T00:00:00.000Z', text, indexState: 'ready', blob: new Blob(['x']) };
}

function dossier(id: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { id, title: `Dossier ${id}`, notes: '', preparation: null, updatedAt: '2025-06-15T12:00:00.000Z', ...extra };
}

function record(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...defaultWorkspace(), ...extra };
}

describe('parseWorkspace', () => {
  it('rebuilds the record with only the known keys, in their order', () => {
    const stored = {
      extra: true,
      dossiers: [
        dossier('a', { unknown: 1, reference: 'R-1', category: 'client', preparation: { ...SHEET, more: 1 } }),
        dossier('b', { related: '' }),
      ],
      preparation: SHEET,
      draft: { question: 'q', facts: '', goal: '', documents: '', stray: 'x' },
      version: 2,
    };
    const parsed = parseWorkspace(JSON.stringify(stored));
    expect(JSON.stringify(parsed)).toBe(
      JSON.stringify({
        version: 2,
        draft: { question: 'q', facts: '', goal: '', documents: '' },
        preparation: SHEET,
        dossiers: [
          { id: 'a', title: 'Dossier a', notes: '', preparation: SHEET, updatedAt: '2025-06-15T12:00:00.000Z', category: 'client', reference: 'R-1' },
          { id: 'b', title: 'Dossier b', notes: '', preparation: null, updatedAt: '2025-06-15T12:00:00.000Z', related: '' },
        ],
      }),
    );
    expect(parseWorkspace(JSON.stringify(defaultWorkspace()))).toEqual(defaultWorkspace());
  });

  it.each([
    ['not JSON', '{'],
    ['an array', '[]'],
    ['version 3', JSON.stringify(record({ version: 3 }))],
    ['version as a text', JSON.stringify(record({ version: '2' }))],
    ['a draft without goal', JSON.stringify(record({ draft: { question: '', facts: '', documents: '' } }))],
    ['a draft field over 100,000 characters', JSON.stringify(record({ draft: { question: 'x'.repeat(100_001), facts: '', goal: '', documents: '' } }))],
    ['a missing preparation', JSON.stringify({ version: 1, draft: defaultWorkspace().draft, dossiers: [] })],
    ['a sheet with an unreadable date', JSON.stringify(record({ preparation: { ...SHEET, createdAt: 'hier' } }))],
    ['dossiers that are no list', JSON.stringify(record({ dossiers: {} }))],
    ['201 dossiers', JSON.stringify(record({ dossiers: Array.from({ length: 201 }, (_, index) => dossier(`d${index}`)) }))],
  ])('refuses the whole record with %s', (_, text) => {
    expect(() => parseWorkspace(text)).toThrow(RECORD_UNREADABLE_MESSAGE);
  });

  it.each([
    ['two dossiers with one id', [dossier('a'), dossier('a')]],
    ['an empty id', [dossier('')]],
    ['a related text of 201 characters', [dossier('a', { related: 'x'.repeat(201) })]],
    ['a reference that is no text', [dossier('a', { reference: 7 })]],
    ['an unknown category', [dossier('a', { category: 'famille' })]],
    ['an unreadable date', [dossier('a', { updatedAt: 'demain' })]],
    ['no preparation key', [{ id: 'a', title: '', notes: '', updatedAt: '2025-06-15T12:00:00.000Z' }]],
    ['a title that is no text', [dossier('a', { title: null })]],
    ['a dossier that is no object', ['a']],
  ])('refuses a record with %s', (_, dossiers) => {
    expect(() => parseWorkspace(JSON.stringify(record({ dossiers })))).toThrow(DOSSIER_UNREADABLE_MESSAGE);
  });

  it('accepts 200 dossiers and details of exactly 200 characters', () => {
    const dossiers = Array.from({ length: 200 }, (_, index) => dossier(`d${index}`, { related: 'x'.repeat(200) }));
    expect(parseWorkspace(JSON.stringify(record({ dossiers }))).dossiers).toHaveLength(200);
  });
});

describe('prepareSheet and newDossier', () => {
  const NOW = Date.UTC(2025, 5, 15, 12, 0, 0, 0);

  it('prepares a trimmed sheet dated now, and refuses a blank question', () => {
    expect(prepareSheet({ question: '  Bail  ', facts: ' f ', goal: '', documents: ' d' }, NOW)).toEqual({
      question: 'Bail',
      facts: 'f',
      goal: '',
      documents: 'd',
      createdAt: '2025-06-15T12:00:00.000Z',
    });
    expect(() => prepareSheet({ question: ' \n ', facts: 'f', goal: '', documents: '' }, NOW)).toThrow(BLANK_QUESTION_MESSAGE);
  });

  it('makes a dossier with the trimmed title and only the details given', () => {
    expect(newDossier('  Bail  ', SHEET, 'id-1', NOW, { category: 'affaire', related: ' Mme Durand ', reference: '  ' })).toEqual({
      id: 'id-1',
      title: 'Bail',
      notes: '',
      preparation: SHEET,
      updatedAt: '2025-06-15T12:00:00.000Z',
      category: 'affaire',
      related: 'Mme Durand',
    });
    const made = newDossier('Titre', null);
    expect(made.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(Object.keys(made)).toEqual(['id', 'title', 'notes', 'preparation', 'updatedAt']);
  });

  it.each([
    ['a blank title', '   ', {}, BLANK_TITLE_MESSAGE],
    ['an unknown category', 'Titre', { category: 'famille' }, INVALID_DETAILS_MESSAGE],
    ['an empty category', 'Titre', { category: '' }, INVALID_DETAILS_MESSAGE],
    ['a related text of 201 characters', 'Titre', { related: 'x'.repeat(201) }, INVALID_DETAILS_MESSAGE],
    ['a reference that is no text', 'Titre', { reference: 12 as unknown as string }, INVALID_DETAILS_MESSAGE],
  ])('refuses %s', (_, title, details, message) => {
    expect(() => newDossier(title, null, 'id', NOW, details)).toThrow(message);
  });
});

describe('searchDossiers', () => {
  const dossiers = [
    newDossier('Succession Lefèvre', null, '1', 0, { related: 'Élodie Martin' }),
    newDossier('Bail commercial', null, '2', 0, { reference: 'RG 24/0012' }),
    newDossier('Licenciement', null, '3', 0),
    // A Greek title in capitals, and a name as a PDF gives it: "فرمان" in its shaped letter forms.
    newDossier('ΟΣΑ', null, '4', 0, { related: '\ufed3\ufeae\ufee3\ufe8e\ufee5' }),
  ] as LocalDossier[];

  it.each([
    ['', ['1', '2', '3', '4']],
    ['   ', ['1', '2', '3', '4']],
    ['lefevre', ['1']],
    ['ELODIE succession', ['1']],
    ['élodie bail', []],
    ['rg 24/0012', ['2']],
    ['i', ['1', '2', '3']],
    ['ΟΣ', ['4']], // typed up to a capital sigma, which lower-cases as a final one
    ['οσα', ['4']],
    ['فرمان', ['4']],
    ['فَرمان οσ', ['4']],
  ])('"%s" finds %j', (query, ids) => {
    expect(searchDossiers(dossiers, query).map((entry) => entry.id)).toEqual(ids);
  });

  it('finds what the documents\' search finds in the same text', () => {
    const cases: Array<[string, string]> = [
      ['ΟΣΑ ΣΟΦΟΣ', 'ΟΣ σοφος'],
      ['\ufefb\ufdf2', 'لاالله'],
      ['\ufdfa', 'الله عليه'],
      ['كَتَبَ', 'كتب'],
      ['Ame\u0301lie  Ça', 'amelie ca'],
      ['İstanbul', 'istanbul'],
      ['L’œuvre d’Ælia', "l'oeuvre d'aelia"],
      ['ﬁchier ２０２４', 'fichier 2024'],
      ['می\u200cشود ﺟـــــﺎی', 'می شود جای'],
      ['bail', 'loyer'],
    ];
    for (const [text, query] of cases) {
      const found = searchDossiers([newDossier(text, null, '1', 0)], query).length === 1;
      expect([text, query, found]).toEqual([text, query, matchesQuery(textDocument(text), query)]);
    }
  });
});
