// The text of a PDF or of a plain text, read in a worker of the page's own
// (extraction-worker.ts) rather than on the page's main thread: a document of
// hundreds of pages otherwise keeps that thread busy, in stretch after
// stretch, for seconds, and the keys the person types meanwhile wait behind
// it. A Word document stays on the page: its reader needs the page's XML
// parser, which workers lack.
//
// One document at a time per worker. A worker that answered is kept a while
// for the next document (a batch of files pays its start once), then ended;
// cancelling ends it at once, wherever it is, as does a document it could not
// read. A worker that cannot run at all (refused, or its script failing)
// answers null, and the page reads the document itself.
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

/** How long a worker that answered is kept for the next document before it is ended. */
export const IDLE_WORKER_MS = 30_000;

/** The worker kept for the next document, with what started it and the timer that ends it. */
let idle: { readonly worker: ExtractionWorker; readonly start: StartExtractionWorker; readonly timer: ReturnType<typeof setTimeout> } | null =
  null;

/** The worker kept, when `start` made it; else a new one. */
function workerFor(start: StartExtractionWorker): ExtractionWorker {
  if (idle !== null && idle.start === start) {
    clearTimeout(idle.timer);
    const { worker } = idle;
    idle = null;
    return worker;
  }
  return start();
}

/** Keeps a worker for the next document, unless one is kept already; a worker that fails meanwhile goes. */
function keep(worker: ExtractionWorker, start: StartExtractionWorker): void {
  if (idle !== null) {
    worker.terminate();
    return;
  }
  const drop = () => {
    if (idle?.worker !== worker) return;
    clearTimeout(idle.timer);
    idle = null;
    worker.terminate();
  };
  worker.onerror = (event) => {
    event.preventDefault();
    drop();
  };
  idle = { worker, start, timer: setTimeout(drop, IDLE_WORKER_MS) };
}

/**
 * Starts a worker ahead of a document, while the person is still choosing
 * it, with the PDF library loaded in it: the first document then waits for
 * neither, and the page's process serves the worker's scripts before the
 * keys typed during the reading need it. Kept as a worker that answered is.
 */
export function warmExtractionWorker(start: StartExtractionWorker = startExtractionWorker): void {
  if (idle !== null && idle.start === start) return;
  let worker: ExtractionWorker;
  try {
    worker = start();
  } catch {
    return;
  }
  worker.postMessage({ warm: true });
  keep(worker, start);
}

/** Ends the worker kept for the next document, if any. */
export function endIdleExtractionWorker(): void {
  if (idle === null) return;
  clearTimeout(idle.timer);
  idle.worker.terminate();
  idle = null;
}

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
    worker = workerFor(start);
  } catch {
    return Promise.resolve(null);
  }
  return new Promise<ExtractionResult | null>((resolve, reject) => {
    const end = (kept = false) => {
      signal.removeEventListener('abort', cancel);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      if (kept) keep(worker, start);
      else worker.terminate();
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
      const result = resultOf((event.data as { extracted: unknown }).extracted);
      end(result !== null);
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
