// Small documents made on the fly for the tests and benchmarks of the local
// documents: PDFs with given lines of text per page, Word files with given
// paragraphs, and zip archives whose sizes can be falsified.
//
//   const pdf = makePdf([['Bonjour', 'Ligne 2'], []]);   // page 2 holds no text
//   const docx = makeDocx(['Premier paragraphe', 'Second']);
import { zipSync } from 'fflate';

function latin1(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code > 0xff) throw new Error(`not Latin-1: ${text[i]}`);
    bytes[i] = code;
  }
  return bytes;
}

// A PDF literal string in the font's WinAnsi encoding (Latin-1 for the
// letters the tests use).
function pdfString(text: string): string {
  return `(${Array.from(text, (c) => {
    const code = c.charCodeAt(0);
    if (c === '(' || c === ')' || c === '\\') return `\\${c}`;
    return code < 0x20 || code > 0x7e ? `\\${code.toString(8).padStart(3, '0')}` : c;
  }).join('')})`;
}

/** The file holding these objects (numbered from 1, the first the catalog). */
function pdfFile(objects: readonly string[]): Uint8Array {
  // Offsets are counted piece by piece: measuring the whole text again for
  // every object would take seconds for a document of hundreds of pages.
  let body = '%PDF-1.4\n';
  let length = latin1(body).length;
  const offsets: number[] = [];
  objects.forEach((object, i) => {
    offsets.push(length);
    const piece = `${i + 1} 0 obj\n${object}\nendobj\n`;
    body += piece;
    length += latin1(piece).length;
  });
  const xref = length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return latin1(body);
}

/**
 * A PDF with one page per entry; each page shows its lines one under the
 * other. A page without lines holds only a filled square (a "scan"). Text
 * outside the page is not read, so long texts need a small `fontSize`.
 */
export function makePdf(pages: readonly (readonly string[])[], fontSize = 18): Uint8Array {
  const objects: string[] = [];
  const pageCount = pages.length;
  const firstPage = 4;
  const kids = pages.map((_, i) => `${firstPage + 2 * i} 0 R`).join(' ');
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pageCount} >>`);
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  pages.forEach((lines, i) => {
    const content =
      lines.length === 0
        ? '0.2 0.2 0.2 rg 72 72 400 600 re f'
        : `BT /F1 ${fontSize} Tf ${fontSize * 1.25} TL 72 720 Td ${lines.map((line) => `${pdfString(line)} Tj T*`).join(' ')} ET`;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${
        firstPage + 2 * i + 1
      } 0 R >>`,
    );
    objects.push(`<< /Length ${latin1(content).length} >>\nstream\n${content}\nendstream`);
  });
  return pdfFile(objects);
}

/**
 * A one-page PDF whose page draws this content stream, with Helvetica as
 * font F1 (text drawn in pieces, gaps made by kerning). Each of `forms` is
 * the content of a form XObject the page may draw as /X1, /X2... (text drawn
 * apart from the page's own, as watermarks and figures are).
 */
export function makePdfPage(content: string, forms: readonly string[] = []): Uint8Array {
  const firstForm = 6;
  const formNames = forms.map((_, i) => `/X${i + 1} ${firstForm + i} 0 R`).join(' ');
  const formObjects = forms.map(
    (form) =>
      `<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Length ${latin1(form).length} >>\nstream\n${form}\nendstream`,
  );
  return pdfFile([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /XObject << ${formNames} >> >> /Contents 5 0 R >>`,
    `<< /Length ${latin1(content).length} >>\nstream\n${content}\nendstream`,
    ...formObjects,
  ]);
}

/** Fonts that PDFs name without carrying them, with the predefined character map of their UTF-16 codes. */
export const CJK_FONTS = Object.freeze({
  japanese: { font: 'Ryumin-Light', encoding: 'UniJIS-UCS2-H', ordering: 'Japan1', supplement: 2 },
  traditionalChinese: { font: 'MSung-Light', encoding: 'UniCNS-UCS2-H', ordering: 'CNS1', supplement: 0 },
  simplifiedChinese: { font: 'STSong-Light', encoding: 'UniGB-UCS2-H', ordering: 'GB1', supplement: 2 },
});

/** A text as the hexadecimal string of its UTF-16 codes, as shown with a font of CJK_FONTS. */
export function utf16Hex(text: string): string {
  return `<${Array.from(text, (c) => (c.codePointAt(0) ?? 0).toString(16).padStart(4, '0')).join('')}>`;
}

/**
 * A one-page PDF whose page draws this content stream with a Japanese or
 * Chinese font that the file does not carry as F1 (its codes are UTF-16,
 * through one of the predefined character maps: its text is only known
 * through the library's character maps, as in Japanese and Chinese office
 * and LaTeX output), and Helvetica as F2.
 */
export function makeCjkPdfPage(content: string, script: keyof typeof CJK_FONTS): Uint8Array {
  const { font, encoding, ordering, supplement } = CJK_FONTS[script];
  return pdfFile([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    `<< /Type /Font /Subtype /Type0 /BaseFont /${font}-${encoding} /Encoding /${encoding} /DescendantFonts [6 0 R] >>`,
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 8 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${latin1(content).length} >>\nstream\n${content}\nendstream`,
    `<< /Type /Font /Subtype /CIDFontType0 /BaseFont /${font} /CIDSystemInfo << /Registry (Adobe) /Ordering (${ordering}) /Supplement ${supplement} >> /FontDescriptor 7 0 R /DW 1000 >>`,
    `<< /Type /FontDescriptor /FontName /${font} /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 709 /StemV 69 >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ]);
}

/** A one-page PDF showing these lines one under the other in a Japanese or Chinese font that the file does not carry. */
export function makeCjkPdf(lines: readonly string[], script: keyof typeof CJK_FONTS, fontSize = 18): Uint8Array {
  const content = `BT /F1 ${fontSize} Tf ${fontSize * 1.25} TL 72 720 Td ${lines.map((line) => `${utf16Hex(line)} Tj T*`).join(' ')} ET`;
  return makeCjkPdfPage(content, script);
}

/** A one-page PDF showing these lines in the Japanese font Ryumin-Light, which the file does not carry. */
export function makeJapanesePdf(lines: readonly string[], fontSize = 18): Uint8Array {
  return makeCjkPdf(lines, 'japanese', fontSize);
}

const WORD_NAMESPACE = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';

function xmlEscape(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** The document part of a Word file with these paragraphs, each in two runs when it has a space. */
export function wordDocumentXml(paragraphs: readonly string[]): string {
  const body = paragraphs
    .map((p) => {
      const space = p.indexOf(' ');
      const runs = space < 0 ? [p] : [p.slice(0, space), p.slice(space)];
      return `<w:p>${runs.map((r) => `<w:r><w:t xml:space="preserve">${xmlEscape(r)}</w:t></w:r>`).join('')}</w:p>`;
    })
    .join('');
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="${WORD_NAMESPACE}"><w:body>${body}</w:body></w:document>`;
}

/** A Word file: a zip with the content types and "word/document.xml". */
export function makeDocx(paragraphs: readonly string[] | string, level: 0 | 6 = 6): Uint8Array {
  const xml = typeof paragraphs === 'string' ? paragraphs : wordDocumentXml(paragraphs);
  return zipSync(
    {
      '[Content_Types].xml': new TextEncoder().encode('<?xml version="1.0"?><Types/>'),
      'word/document.xml': [new TextEncoder().encode(xml), { level }],
    },
    { mtime: new Date('2024-01-01T00:00:00Z') },
  );
}

/**
 * Writes `size` as the uncompressed size of every entry named `name`, in the
 * central directory and in the local header, as a crafted archive would.
 */
export function falsifyDeclaredSize(archive: Uint8Array, name: string, size: number): Uint8Array {
  const out = archive.slice();
  const view = new DataView(out.buffer);
  const wanted = new TextEncoder().encode(name);
  const matches = (at: number) => wanted.every((byte, i) => out[at + i] === byte);
  for (let at = 0; at + 4 <= out.length; at += 1) {
    const signature = view.getUint32(at, true);
    if (signature === 0x02014b50 && view.getUint16(at + 28, true) === wanted.length && matches(at + 46)) {
      view.setUint32(at + 24, size, true);
    } else if (signature === 0x04034b50 && view.getUint16(at + 26, true) === wanted.length && matches(at + 30)) {
      view.setUint32(at + 22, size, true);
    }
  }
  return out;
}

/** The first bytes of a JPEG file (start of image and a JFIF header). */
export const JPEG_HEADER = Uint8Array.from([
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
]);

/** A blob that reports `size` bytes while holding one: stands for large files without filling memory. */
export class SizedBlob extends Blob {
  readonly #size: number;
  constructor(size: number, type = '') {
    super(['x'], { type });
    this.#size = size;
  }
  override get size(): number {
    return this.#size;
  }
}

let fixtureCount = 0;

/**
 * A stored document of `dossierId` (as the backends read it back), unique
 * unless `fields` say otherwise; its blob holds its bytes, or reports `size`
 * when only the size matters.
 */
export function storedDocument(dossierId: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  fixtureCount += 1;
  const text = `document ${fixtureCount}`;
  const size = typeof fields.size === 'number' ? fields.size : text.length;
  return {
    id: `00000000-0000-4000-8000-${String(fixtureCount).padStart(12, '0')}`,
    dossierId,
    name: `piece-${fixtureCount}.txt`,
    type: 'text/plain',
    size,
    sha256: fixtureCount.toString(16).padStart(64, '0'),
    createdAt: '2025-01-02T03:04:05.678Z',
    text,
    indexState: 'ready',
    blob: size === text.length ? new Blob([text], { type: 'text/plain' }) : new SizedBlob(size, 'text/plain'),
    ...fields,
  };
}
