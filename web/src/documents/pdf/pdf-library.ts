// Loads PDF.js on first use (it is a large script of its own) and points it
// at the worker served from the application's assets.
import { CHARACTER_MAP_ADDRESS, PdfBinaryData, PICTURE_DECODER_ADDRESS, STANDARD_FONT_ADDRESS } from './pdf-binary-data';
import { installPromiseWithResolvers } from './promise-with-resolvers';

export type PdfLibrary = typeof import('pdfjs-dist');

/**
 * The options every PDF is opened with: no fetch from the worker (the page may
 * reach nothing), glyphs drawn as paths rather than loaded as web fonts, the
 * system's fonts for the standard ones, and the library's packed character
 * maps, standard font data and picture decoders from the page's own assets
 * (without the maps, the text of fonts that name one, such as Japanese and
 * Chinese fonts left out of the file, is lost; without the decoders, JPEG 2000
 * pictures are not drawn).
 */
export const PDF_OPEN_OPTIONS = Object.freeze({
  useWorkerFetch: false,
  disableFontFace: true,
  useSystemFonts: true,
  cMapUrl: CHARACTER_MAP_ADDRESS,
  cMapPacked: true,
  standardFontDataUrl: STANDARD_FONT_ADDRESS,
  wasmUrl: PICTURE_DECODER_ADDRESS,
  BinaryDataFactory: PdfBinaryData,
});

let loading: Promise<PdfLibrary> | null = null;

async function load(): Promise<PdfLibrary> {
  installPromiseWithResolvers();
  const [library, worker] = await Promise.all([import('pdfjs-dist'), import('./pdf-worker-address')]);
  library.GlobalWorkerOptions.workerSrc = worker.pdfWorkerAddress;
  return library;
}

/** The library, loaded once; a failed load is tried again at the next call. */
export function loadPdfLibrary(): Promise<PdfLibrary> {
  if (loading === null) {
    loading = load();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
