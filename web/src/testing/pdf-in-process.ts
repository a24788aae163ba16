// Tests run PDF.js in Node, where the library cannot start a web worker: this
// hands it the worker's code to run in-process instead (the library looks for
// it under globalThis.pdfjsWorker before trying to load a worker script).
export async function runPdfWorkerInProcess(): Promise<void> {
  const global = globalThis as { pdfjsWorker?: unknown };
  global.pdfjsWorker ??= await import('pdfjs-dist/legacy/build/pdf.worker.mjs');
}
