// The extraction worker's entry script, served from the application's own
// assets (the page's policy lets it start workers of its own origin; the
// worker runs under the policy sent with every script: no connection, no
// eval, no worker of its own). It reads the text of a PDF or of a plain text
// off the page's main thread, which then stays free for the person's keys
// while a long document is added (see off-thread.ts).
//
// The PDF library runs its own worker's code here, in this thread: a worker
// may start no other, and the library looks for that code under
// globalThis.pdfjsWorker before it tries to. The text is read by the page's
// own reader (pdf-text.ts), unchanged.
//
// A request is {extract: {bytes, type}}; the answer {extracted: {text,
// state}}, or {extracted: null} for a document that cannot be read. {warm:
// true} loads the PDF library ahead of a first document, with no answer.
// Other messages are not this protocol's (the library's worker code, once
// loaded, greets the page on its own as well). The page ends the worker to
// cancel.
import { PDF_TYPE } from '../records/limits';
import type { ExtractionResult } from '../records/extraction-result';
import { installPromiseWithResolvers } from '../pdf/promise-with-resolvers';
import { extractPlainText } from './plain-text';

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(value: unknown): void;
}

const scope = self as unknown as WorkerScope;

// The library's worker code uses Promise.withResolvers as soon as it is evaluated.
installPromiseWithResolvers();

let libraryInThread: Promise<void> | null = null;

/** The library's worker code, in this thread, before the library is first asked for a document. */
function runLibraryInThread(): Promise<void> {
  libraryInThread ??= import('pdfjs-dist/build/pdf.worker.mjs').then((code) => {
    (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = code;
  });
  return libraryInThread;
}

/** The PDF reader, with the library and its worker code loaded in this thread. */
async function pdfReader(): Promise<typeof import('../pdf/pdf-text')> {
  await runLibraryInThread();
  const [reader, { loadPdfLibrary }] = await Promise.all([import('../pdf/pdf-text'), import('../pdf/pdf-library')]);
  await loadPdfLibrary();
  return reader;
}

async function extract(bytes: Uint8Array, type: string): Promise<ExtractionResult> {
  if (type !== PDF_TYPE) return extractPlainText(bytes);
  const { extractPdfText } = await pdfReader();
  // Never aborted here: the page cancels by ending the worker.
  return extractPdfText(bytes, new AbortController().signal);
}

scope.onmessage = (event) => {
  if ((event.data as { warm?: unknown } | null)?.warm === true) {
    pdfReader().catch(() => undefined);
    return;
  }
  const request: unknown = (event.data as { extract?: unknown } | null)?.extract;
  if (request === undefined) return;
  const { bytes, type } = (request ?? {}) as { bytes?: unknown; type?: unknown };
  if (!(bytes instanceof Uint8Array) || typeof type !== 'string') {
    scope.postMessage({ extracted: null });
    return;
  }
  extract(bytes, type).then(
    ({ text, state }) => scope.postMessage({ extracted: { text, state } }),
    () => scope.postMessage({ extracted: null }),
  );
};
