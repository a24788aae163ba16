// Loads PDF.js on first use (it is a large script of its own) and points it
// at the worker served from the application's assets.
import { installPromiseWithResolvers } from './promise-with-resolvers';

export type PdfLibrary = typeof import('pdfjs-dist');

/**
 * The options every PDF is opened with: no fetch from the worker (the page may
 * reach nothing), glyphs drawn as paths rather than loaded as web fonts, and
 * the system's fonts for the standard ones.
 */
export const PDF_OPEN_OPTIONS = Object.freeze({
  useWorkerFetch: false,
  disableFontFace: true,
  useSystemFonts: true,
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
