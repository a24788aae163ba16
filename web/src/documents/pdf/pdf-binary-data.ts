// PDF.js's packed character maps, standard font data and picture decoders,
// as the page's own assets. The page may open no connection ("connect-src
// 'none'"), so the library's own loader, which fetches them, cannot run here:
// each file is built into a script of its own under assets/ (same origin,
// "script-src 'self'"), imported the first time a document asks for it, and
// handed to the library by the factory below.
//
// The decoders are WebAssembly modules: OpenJPEG for JPEG 2000 pictures
// (/JPXDecode) and the JBIG2 and CCITT decoder. The library compiles them in
// its worker, which runs from its own script and so under the policy the shell
// sends with every script (no connection, no eval, but 'wasm-unsafe-eval'),
// not the page's: the page's policy needs no 'wasm-unsafe-eval'.
import { decodeCanonicalBase64 } from '../../lib/base64';

type Loaders = Record<string, () => Promise<string>>;

// Every file as a data: address of its bytes, one module per file.
const CHARACTER_MAPS: Loaders = import.meta.glob<string>('/node_modules/pdfjs-dist/cmaps/*.bcmap', {
  query: '?inline',
  import: 'default',
});
const STANDARD_FONTS: Loaders = import.meta.glob<string>(
  ['/node_modules/pdfjs-dist/standard_fonts/*.pfb', '/node_modules/pdfjs-dist/standard_fonts/*.ttf'],
  { query: '?inline', import: 'default' },
);

const PICTURE_DECODERS: Loaders = import.meta.glob<string>(
  ['/node_modules/pdfjs-dist/wasm/openjpeg.wasm', '/node_modules/pdfjs-dist/wasm/jbig2.wasm'],
  { query: '?inline', import: 'default' },
);

/** The base addresses passed to the library; the factory only knows these. */
export const CHARACTER_MAP_ADDRESS = 'pdfjs/cmaps/';
export const STANDARD_FONT_ADDRESS = 'pdfjs/standard_fonts/';
export const PICTURE_DECODER_ADDRESS = 'pdfjs/wasm/';

function byFileName(loaders: Loaders): ReadonlyMap<string, () => Promise<string>> {
  return new Map(Object.entries(loaders).map(([path, load]) => [path.slice(path.lastIndexOf('/') + 1), load]));
}

const KINDS: ReadonlyMap<string, ReadonlyMap<string, () => Promise<string>>> = new Map([
  ['cMapUrl', byFileName(CHARACTER_MAPS)],
  ['standardFontDataUrl', byFileName(STANDARD_FONTS)],
  ['wasmUrl', byFileName(PICTURE_DECODERS)],
]);

const DATA_ADDRESS = /^data:[^,;]*;base64,/;

/** The bytes of a data: address written by the build, or null. */
function dataBytes(address: unknown): Uint8Array | null {
  if (typeof address !== 'string') return null;
  const prefix = DATA_ADDRESS.exec(address);
  return prefix === null ? null : decodeCanonicalBase64(address.slice(prefix[0].length));
}

/**
 * The library's binary-data factory (its `BinaryDataFactory` option): asked
 * for a kind ("cMapUrl", "standardFontDataUrl", "wasmUrl") and a file name, it answers
 * the file's bytes. A kind or name it does not hold (the names come from the
 * document) is refused, and the library goes on without that file.
 */
export class PdfBinaryData {
  async fetch({ kind, filename }: { kind: unknown; filename: unknown }): Promise<Uint8Array> {
    const load = typeof kind === 'string' && typeof filename === 'string' ? KINDS.get(kind)?.get(filename) : undefined;
    if (load === undefined) throw new Error(`no ${String(kind)} data named ${String(filename)}`);
    const bytes = dataBytes(await load());
    if (bytes === null) throw new Error(`unreadable ${kind} data: ${filename}`);
    return bytes;
  }
}
