import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { PdfBinaryData } from './pdf-binary-data';

const packageFile = (path: string) => new Uint8Array(readFileSync(`node_modules/pdfjs-dist/${path}`));

describe('PdfBinaryData', () => {
  it('answers the bytes of the library\'s character maps, standard fonts and picture decoders', async () => {
    const data = new PdfBinaryData();
    expect(await data.fetch({ kind: 'cMapUrl', filename: 'UniJIS-UCS2-H.bcmap' })).toEqual(packageFile('cmaps/UniJIS-UCS2-H.bcmap'));
    expect(await data.fetch({ kind: 'standardFontDataUrl', filename: 'FoxitSymbol.pfb' })).toEqual(
      packageFile('standard_fonts/FoxitSymbol.pfb'),
    );
    expect(await data.fetch({ kind: 'standardFontDataUrl', filename: 'LiberationSans-Bold.ttf' })).toEqual(
      packageFile('standard_fonts/LiberationSans-Bold.ttf'),
    );
    expect(await data.fetch({ kind: 'wasmUrl', filename: 'openjpeg.wasm' })).toEqual(packageFile('wasm/openjpeg.wasm'));
    expect(await data.fetch({ kind: 'wasmUrl', filename: 'jbig2.wasm' })).toEqual(packageFile('wasm/jbig2.wasm'));
    // The first import of each file goes through the build's transform, slow on a busy machine.
  }, 60_000);

  it('refuses a kind or a name it does not hold', async () => {
    const data = new PdfBinaryData();
    for (const [kind, filename] of [
      ['wasmUrl', 'qcms_bg.wasm'],
      ['wasmUrl', 'openjpeg_nowasm_fallback.js'],
      ['cMapUrl', 'openjpeg.wasm'],
      ['cMapUrl', 'UniJIS-UCS2-H'],
      ['cMapUrl', '../standard_fonts/FoxitSymbol.pfb'],
      ['cMapUrl', 'FoxitSymbol.pfb'],
      ['standardFontDataUrl', 'LICENSE_FOXIT'],
      ['cMapUrl', '__proto__'],
      ['cMapUrl', 7],
    ]) {
      await expect(data.fetch({ kind, filename })).rejects.toThrow();
    }
  });
});
