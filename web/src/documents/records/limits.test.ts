import { describe, expect, it } from 'vitest';
import { documentPickerAccept } from '../../generated/build-constants';
import {
  DOCUMENT_TYPES,
  documentTypeFromName,
  isEligibleForAccount,
  isUsableFileName,
  PDF_TYPE,
  WORD_TYPE,
} from './limits';

describe('documentTypeFromName', () => {
  it.each([
    ['acte.PDF', PDF_TYPE],
    ['lettre.docx', WORD_TYPE],
    ['notes.Md', 'text/markdown'],
    ['table.csv', 'text/csv'],
    ['photo.jpg', 'image/jpeg'],
    ['photo.JPEG', 'image/jpeg'],
    ['scan.png', 'image/png'],
    ['scan.webp', 'image/webp'],
    ['archive.tar.txt', 'text/plain'],
    ['pdf', PDF_TYPE], // a name without a dot is its own extension
    ['lettre.doc', null],
    ['image.gif', null],
    ['fichier.', null],
  ])('%s is %s', (name, type) => {
    expect(documentTypeFromName(name)).toBe(type);
  });
});

describe('the file picker', () => {
  it('offers the extensions of the document types, every type among them', () => {
    const offered = documentPickerAccept.split(',').map((extension) => documentTypeFromName(`nom${extension}`));
    expect(offered).not.toContain(null);
    expect(new Set(offered)).toEqual(DOCUMENT_TYPES);
  });
});

describe('isUsableFileName', () => {
  it.each([
    ['a', true],
    ['x'.repeat(255), true],
    ['', false],
    ['x'.repeat(256), false],
    ['a\u007f.txt', false],
    ['a\\b.txt', false],
    ['é à ç.txt', true],
  ])('%j: %s', (name, usable) => {
    expect(isUsableFileName(name)).toBe(usable);
  });
});

describe('isEligibleForAccount', () => {
  it.each([
    [{ type: PDF_TYPE, size: 10_485_760, name: 'acte.PDF' }, true],
    [{ type: 'text/plain', size: 1, name: 'notes.txt' }, true],
    [{ type: PDF_TYPE, size: 10_485_761, name: 'acte.pdf' }, false],
    [{ type: 'text/markdown', size: 1, name: 'notes.md' }, false],
    [{ type: WORD_TYPE, size: 1, name: 'lettre.docx' }, false],
    [{ type: 'text/plain', size: 1, name: 'txt' }, false],
  ])('%j: %s', (document, eligible) => {
    expect(isEligibleForAccount(document)).toBe(eligible);
  });
});
