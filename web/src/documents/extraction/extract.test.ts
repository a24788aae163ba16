import { zipSync } from 'fflate';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  falsifyDeclaredSize,
  JPEG_HEADER,
  makeCjkPdf,
  makeCjkPdfPage,
  makeDocx,
  makePdf,
  makePdfPage,
  utf16Hex,
  wordDocumentXml,
} from '../../testing/document-fixtures';
import { runPdfWorkerInProcess } from '../../testing/pdf-in-process';
import { extractDocument } from './extract';
import { PDF_TYPE, WORD_TYPE } from '../records/limits';
import { pageText } from '../pdf/pdf-text';
import { NOT_READABLE_TEXT } from './plain-text';
import { WORD_NOT_EXTRACTABLE, WORD_NOT_READABLE } from '../word/word-text';

const utf8 = (text: string) => new TextEncoder().encode(text);
const live = () => new AbortController().signal;

beforeAll(runPdfWorkerInProcess);

describe('extractDocument: PDF', () => {
  it('gives each page under its "Page N" line, one line of text per line', async () => {
    const pdf = makePdf([['Contrat de bail', 'Article premier'], ['Préavis de trois mois']]);
    expect(await extractDocument(pdf, PDF_TYPE, live())).toEqual({
      text: '\n\nPage 1\nContrat de bail\nArticle premier\n\nPage 2\nPréavis de trois mois',
      state: 'ready',
    });
  });

  it.each([
    ['japanese', '日本語の契約書'],
    ['traditionalChinese', '繁體中文的合約'],
    ['simplifiedChinese', '简体中文的合同'],
  ] as const)('reads the text of a %s font left out of the file through the character maps', async (script, line) => {
    const { text, state } = await extractDocument(makeCjkPdf([line], script), PDF_TYPE, live());
    expect(state).toBe('ready');
    expect(text).toBe(`\n\nPage 1\n${line}`);
  });

  it('puts no space inside Japanese or Chinese text drawn back over the blank half of a character', async () => {
    // As Japanese typesetting draws them: a small kana pulled a quarter of a
    // character back, the characters after a comma and after a full stop
    // half a character back (in Helvetica for a Latin word), then two table
    // columns far apart.
    const content =
      `BT /F1 18 Tf 72 720 Td [${utf16Hex('報告書，ちょ')} 250 ${utf16Hex('っとした冊子')}] TJ ET ` +
      `BT /F1 18 Tf 72 690 Td [${utf16Hex('には，')} 500] TJ /F2 18 Tf (syntonly) Tj /F1 18 Tf [${utf16Hex('説明書です。')} 500 ${utf16Hex('（版）')}] TJ ET ` +
      `BT /F1 18 Tf 72 660 Td ${utf16Hex('項目')} Tj ET BT /F1 18 Tf 200 660 Td ${utf16Hex('説明')} Tj ET`;
    expect((await extractDocument(makeCjkPdfPage(content, 'japanese'), PDF_TYPE, live())).text).toBe(
      '\n\nPage 1\n報告書，ちょっとした冊子\nには，syntonly説明書です。（版）\n項目 説明',
    );
  });

  it('keeps a word drawn in pieces whole, and the gaps and line ends of the layout', async () => {
    // Small capitals: each word's capital in a larger size than the rest, and
    // a gap made by kerning rather than by a space.
    const content =
      'BT /F1 18 Tf 72 720 Td (R) Tj /F1 13 Tf (EQUEST) Tj /F1 18 Tf ( F) Tj /F1 13 Tf (OR) Tj ' +
      '/F1 18 Tf [-500 (A)] TJ /F1 13 Tf (DOPTER) Tj 0 -30 Td /F1 12 Tf (Second line) Tj 0 -30 Td (End) Tj ET';
    expect((await extractDocument(makePdfPage(content), PDF_TYPE, live())).text).toBe(
      '\n\nPage 1\nREQUEST FOR ADOPTER\nSecond line\nEnd',
    );
  });

  it('separates text drawn back over the end of the item before it on the same line', async () => {
    // A table whose first cell overflows into the second, then the same
    // cells drawn right to left, then a line drawn as it reads.
    const content =
      'BT /F1 12 Tf 72 720 Td (nom_paquet.postinst) Tj ET BT /F1 12 Tf 150 720 Td (script du paquet) Tj ET ' +
      'BT /F1 12 Tf 300 690 Td (droite) Tj ET BT /F1 12 Tf 72 690 Td (gauche) Tj ET ' +
      'BT /F1 12 Tf 72 660 Td (Fin) Tj /F1 10 Tf (ALE) Tj ET';
    expect((await extractDocument(makePdfPage(content), PDF_TYPE, live())).text).toBe(
      '\n\nPage 1\nnom_paquet.postinst script du paquet\ndroite gauche\nFinALE',
    );
  });

  it.each([
    // An index drawn lowered, a little apart from the name it follows; then
    // the line goes on after a gap made by kerning.
    ['a lowered index drawn apart', '/F1 12 Tf (base) Tj /F1 9 Tf -2 Ts [-100 (asc)] TJ /F1 12 Tf 0 Ts [-300 (lower)] TJ', 'base asc lower'],
    // Raised letters drawn right against the letter before them.
    ['raised letters drawn against the word', '/F1 12 Tf (M) Tj /F1 8 Tf 4 Ts (me) Tj /F1 12 Tf 0 Ts ( et C) Tj /F1 8 Tf 4 Ts (ie) Tj', 'Mme et Cie'],
    // A logo whose small raised letter is drawn back over the letter before
    // it, and the rest back over that one.
    ['a logo drawn back over itself', '/F1 12 Tf (par L) Tj /F1 9 Tf 2.5 Ts [360 (A)] TJ /F1 12 Tf 0 Ts [150 (TEX automatiquement)] TJ', 'par LATEX automatiquement'],
  ])('reads text raised or lowered apart from the word before it when drawn apart from it: %s', async (_, line, expected) => {
    const content = `BT 72 720 Td ${line} ET`;
    expect((await extractDocument(makePdfPage(content), PDF_TYPE, live())).text).toBe(`\n\nPage 1\n${expected}`);
  });

  it('separates text drawn on another line, or higher and far back, that the library does not end a line before', async () => {
    // A table cell of two lines whose second column starts higher than the
    // first ends, a reference and a code line drawn where the text before
    // them ends, and a title drawn larger and higher each time.
    const content =
      'BT /F1 10 Tf 72 720 Td (manpage->html) Tj 6 Ts (convertisseur) Tj 0 Ts ( HTML) Tj ET ' +
      'BT /F1 12 Tf 72 680 Td (produces) Tj ET BT /F1 10 Tf 121.356 670 Td (class Preformatted) Tj ET ' +
      'BT /F1 12 Tf 72 600 Td (Hello World) Tj ET BT /F1 16 Tf 80 608 Td (Hello World) Tj ET BT /F1 20 Tf 88 616 Td (Hello World) Tj ET';
    expect((await extractDocument(makePdfPage(content), PDF_TYPE, live())).text).toBe(
      '\n\nPage 1\nmanpage->html convertisseur HTML\nproduces class Preformatted\nHello World\nHello World Hello World',
    );
  });

  it('separates text drawn apart from the page\'s own, far away on the same line or along another direction', async () => {
    // A figure's labels drawn by a form of their own, then a watermark turned
    // across the page before the letter's text.
    const figure = makePdfPage('BT /F1 12 Tf 72 720 Td (pic) Tj ET /X1 Do', ['BT /F1 12 Tf 250 720 Td (eqn) Tj ET']);
    const watermark = makePdfPage('BT /F1 40 Tf 0.7 0.7 -0.7 0.7 200 200 Tm (Brouillon) Tj ET /X1 Do', [
      'BT /F1 12 Tf 72 720 Td (La lettre) Tj ET',
    ]);
    expect((await extractDocument(figure, PDF_TYPE, live())).text).toBe('\n\nPage 1\npic eqn');
    expect((await extractDocument(watermark, PDF_TYPE, live())).text).toBe('\n\nPage 1\nBrouillon La lettre');
  });

  it('answers no text for pages without any (a scan)', async () => {
    expect(await extractDocument(makePdf([[], []]), PDF_TYPE, live())).toEqual({ text: '', state: 'no_text' });
  });

  it('reads 500 pages of a longer PDF and calls the text partial', async () => {
    const pages = Array.from({ length: 501 }, (_, i) => [`p${i + 1}`]);
    const { text, state } = await extractDocument(makePdf(pages), PDF_TYPE, live());
    expect(state).toBe('partial');
    expect(text.endsWith('\n\nPage 500\np500')).toBe(true);
  }, 30_000);

  it('stops reading at 2,000,000 characters', async () => {
    const line = 'x'.repeat(4000);
    const pages = Array.from({ length: 5 }, () => Array.from({ length: 125 }, () => line));
    const { text, state } = await extractDocument(makePdf(pages, 0.1), PDF_TYPE, live());
    expect(state).toBe('partial');
    expect(text.length).toBe(2_000_000);
    expect(text).toContain('\n\nPage 4\n');
    expect(text).not.toContain('Page 5');
  }, 30_000);

  it('stops reading a page whose text never ends once it passes the room left', async () => {
    const endless = new ReadableStream({
      pull: (controller) => controller.enqueue({ items: [{ str: 'x'.repeat(999), hasEOL: false }] }),
    });
    const text = await pageText({ streamTextContent: () => endless } as never, 2_000_000);
    expect(text.length).toBeGreaterThan(2_000_000);
    expect(text.length).toBeLessThanOrEqual(2_001_000);
  });

  it('rejects a damaged PDF', async () => {
    await expect(extractDocument(utf8('%PDF-1.4 nothing else'), PDF_TYPE, live())).rejects.toThrow();
  });

  it('stops with "Lecture annulée." when cancelled while reading', async () => {
    // The signal turns aborted at its fifth reading, in the middle of the pages.
    const controller = new AbortController();
    let readings = 0;
    Object.defineProperty(controller.signal, 'aborted', {
      get: () => {
        readings += 1;
        if (readings === 5) controller.abort();
        return readings >= 5;
      },
    });
    const pages = Array.from({ length: 50 }, (_, i) => [`page ${i}`]);
    await expect(extractDocument(makePdf(pages), PDF_TYPE, controller.signal)).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Lecture annulée.',
    });
  });
});

describe('extractDocument: Word', () => {
  it('joins the paragraphs of word/document.xml, every run of each', async () => {
    const docx = makeDocx(['Madame, Monsieur,', '', 'Veuillez trouver ci-joint…', 'A & B']);
    expect(await extractDocument(docx, WORD_TYPE, live())).toEqual({
      text: 'Madame, Monsieur,\n\nVeuillez trouver ci-joint…\nA & B',
      state: 'ready',
    });
  });

  it('takes p and t elements of any namespace and ignores other text', async () => {
    const xml =
      '<d xmlns:x="urn:x"><x:p><x:t>un</x:t><x:r>hors</x:r><t> deux</t></x:p><p><q><t>trois</t></q></p></d>';
    expect(await extractDocument(makeDocx(xml), WORD_TYPE, live())).toEqual({ text: 'un deux\ntrois', state: 'ready' });
    // A paragraph inside another (a text box) counts in both, as its own line after the outer one.
    const nested = '<d><p><t>a</t><p><t>b</t></p><t>c</t></p></d>';
    expect((await extractDocument(makeDocx(nested), WORD_TYPE, live())).text).toBe('abc\nb');
  });

  it('reads the tabs and line breaks of a run, not the tab stops of a paragraph', async () => {
    const w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
    const xml =
      `<w:document ${w}><w:body>` +
      '<w:p><w:pPr><w:tabs><w:tab w:val="right" w:pos="9000"/></w:tabs></w:pPr>' +
      '<w:r><w:t>Constantes utilisées</w:t><w:tab/><w:t>45</w:t></w:r></w:p>' +
      '<w:p><w:r><w:t>Case Western Reserve University</w:t><w:br/><w:t>chet.ramey@case.edu</w:t>' +
      '<w:cr/><w:t>fin</w:t><w:br w:type="page"/></w:r></w:p>' +
      '</w:body></w:document>';
    expect((await extractDocument(makeDocx(xml), WORD_TYPE, live())).text).toBe(
      'Constantes utilisées\t45\nCase Western Reserve University\nchet.ramey@case.edu\nfin\n',
    );
  });

  it('stops at the text limit when nested paragraphs repeat a long text in each other', async () => {
    // 600 paragraphs, each holding the next, around one run of 1,000,000 characters.
    const depth = 600;
    const run = 'a'.repeat(1_000_000);
    const xml = `<d>${'<p>'.repeat(depth)}<t>${run}</t>${'</p>'.repeat(depth)}</d>`;
    const { text, state } = await extractDocument(makeDocx(xml), WORD_TYPE, live());
    expect(state).toBe('partial');
    expect(text).toBe(`${run}\n${run.slice(1)}`);
  }, 30_000);

  it('reads a document part stored without compression', async () => {
    expect((await extractDocument(makeDocx(['Stocké'], 0), WORD_TYPE, live())).text).toBe('Stocké');
  });

  it('accepts a document part of exactly 8 MiB', async () => {
    const base = wordDocumentXml(['']);
    const xml = base.replace('</w:body>', `<!--${'a'.repeat(8_388_608 - base.length - 7)}--></w:body>`);
    expect(xml.length).toBe(8_388_608);
    expect(await extractDocument(makeDocx(xml), WORD_TYPE, live())).toEqual({ text: '', state: 'no_text' });
  });

  it.each([
    ['a document part declared larger than 8 MiB', falsifyDeclaredSize(makeDocx(['court']), 'word/document.xml', 9 * 1024 * 1024), WORD_NOT_EXTRACTABLE],
    ['a document part that declares 1 KiB but inflates past 8 MiB', falsifyDeclaredSize(makeDocx([`${'a'.repeat(8_400_000)}`]), 'word/document.xml', 1024), WORD_NOT_EXTRACTABLE],
    ['an archive without word/document.xml', zipSync({ 'word/other.xml': utf8('<w:p/>') }), WORD_NOT_EXTRACTABLE],
    ['a file that is not a zip archive', utf8('PK pas une archive'), WORD_NOT_EXTRACTABLE],
    ['a truncated archive', makeDocx(['x']).slice(0, 60), WORD_NOT_EXTRACTABLE],
    ['a document part that is not XML', makeDocx('<w:document><w:p>'), WORD_NOT_READABLE],
  ])('refuses %s', async (_label, bytes, message) => {
    await expect(extractDocument(bytes, WORD_TYPE, live())).rejects.toThrow(message);
  });
});

describe('extractDocument: plain texts and pictures', () => {
  it.each([
    ['UTF-8 with a byte-order mark', Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8('Clé\r\nvaleur')]), { text: 'Clé\r\nvaleur', state: 'ready' }],
    ['white space only', utf8(' \n\t '), { text: ' \n\t ', state: 'no_text' }],
    ['2,000,001 characters', utf8('é'.repeat(2_000_001)), { text: 'é'.repeat(2_000_000), state: 'partial' }],
    ['exactly 2,000,000 characters', utf8('a'.repeat(2_000_000)), { text: 'a'.repeat(2_000_000), state: 'ready' }],
  ])('reads %s', async (_label, bytes, expected) => {
    expect(await extractDocument(bytes, 'text/markdown', live())).toEqual(expected);
  });

  it.each([
    ['a NUL character', utf8('avant\u0000après')],
    ['an invalid UTF-8 sequence', Uint8Array.from([0x61, 0xc3, 0x28])],
    ['Latin-1 text', Uint8Array.from([0x63, 0x61, 0x66, 0xe9])],
  ])('refuses a text holding %s', async (_label, bytes) => {
    await expect(extractDocument(bytes, 'text/plain', live())).rejects.toThrow(NOT_READABLE_TEXT);
  });

  it('keeps pictures without reading them', async () => {
    expect(await extractDocument(JPEG_HEADER, 'image/jpeg', live())).toEqual({ text: '', state: 'image' });
  });

  it('refuses to start once cancelled', async () => {
    const controller = new AbortController();
    controller.abort();
    for (const type of ['image/png', 'text/plain', WORD_TYPE, PDF_TYPE]) {
      await expect(extractDocument(utf8('x'), type, controller.signal)).rejects.toMatchObject({
        name: 'AbortError',
        message: 'Lecture annulée.',
      });
    }
  });
});
