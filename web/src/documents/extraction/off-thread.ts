// The text of a PDF or of a plain text, read in a worker of the page's own
// (extraction-worker.ts) rather than on the page's main thread: a document of
// hundreds of pages otherwise keeps that thread busy, in stretch after
// stretch, for seconds, and the keys the person types meanwhile wait behind
// it. A Word document stays on the page: its reader needs the page's XML
// parser, which workers lack.
//
// One worker per document, ended once it answered: cancelling ends it at
// once, wherever it is. A worker that cannot run at all (refused, or its
// script failing) answers null, and the page reads the document itself.
//
//   const result = await extractOffThread(bytes, type, signal);   // null: read it on the page
import { INDEX_STATES, type IndexState } from '../records/document';
import { DOCUMENT_LIMITS, PDF_TYPE } from '../records/limits';
import { type ExtractionResult, readingCancelled } from '../records/extraction-result';

/** What the page needs of a worker; a Worker, or a stand-in in the tests. */
export type ExtractionWorker = Pick<Worker, 'onmessage' | 'onerror' | 'onmessageerror' | 'postMessage' | 'terminate'>;

export type StartExtractionWorker = () => ExtractionWorker;

/** Starts the worker from its script under the application's own address. */
export const startExtractionWorker: StartExtractionWorker = () =>
  new Worker(new URL('./extraction-worker.ts', import.meta.url), { type: 'module' });

const OFF_THREAD_TYPES: ReadonlySet<string> = new Set([PDF_TYPE, 'text/plain', 'text/markdown', 'text/csv']);

/** Whether the worker reads documents of this type. */
export function readsOffThread(type: string): boolean {
  return OFF_THREAD_TYPES.has(type);
}

/** The result the worker answered, checked as anything from outside the page; null when it is none. */
function resultOf(answer: unknown): ExtractionResult | null {
  if (typeof answer !== 'object' || answer === null || Object.getPrototypeOf(answer) !== Object.prototype) return null;
  const { text, state } = answer as Record<string, unknown>;
  if (Object.keys(answer).length !== 2 || typeof text !== 'string' || text.length > DOCUMENT_LIMITS.textCharacters) return null;
  if (typeof state !== 'string' || !(INDEX_STATES as readonly string[]).includes(state) || state === 'image') return null;
  return { text, state: state as IndexState };
}

/**
 * The document's text and index state, read in a worker. Rejects when the
 * document cannot be read, and with an AbortError "Lecture annulée." once the
 * signal is aborted; answers null when the worker could not run.
 */
export function extractOffThread(
  bytes: Uint8Array,
  type: string,
  signal: AbortSignal,
  start: StartExtractionWorker = startExtractionWorker,
): Promise<ExtractionResult | null> {
  if (signal.aborted) return Promise.reject(readingCancelled());
  let worker: ExtractionWorker;
  try {
    worker = start();
  } catch {
    return Promise.resolve(null);
  }
  return new Promise<ExtractionResult | null>((resolve, reject) => {
    const end = () => {
      signal.removeEventListener('abort', cancel);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
    };
    const cancel = () => {
      end();
      reject(readingCancelled());
    };
    signal.addEventListener('abort', cancel, { once: true });
    worker.onmessage = (event) => {
      // Only the answer ends the reading: the library's worker code, run in
      // the worker, greets the page too.
      if (typeof event.data !== 'object' || event.data === null || !Object.hasOwn(event.data, 'extracted')) return;
      end();
      const result = resultOf((event.data as { extracted: unknown }).extracted);
      if (result !== null) resolve(result);
      else reject(new Error('the document cannot be read'));
    };
    worker.onmessageerror = () => {
      end();
      reject(new Error('the document cannot be read'));
    };
    // Its script could not be loaded or failed: the page reads the document.
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      resolve(null);
    };
    // A copy: the page keeps the bytes it adds.
    worker.postMessage({ extract: { bytes, type } });
  });
}
