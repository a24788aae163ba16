// What the end-to-end scenarios and the benchmark of the local documents need
// beside the documents' own modules: the small documents of the unit tests,
// the libraries for the benchmark's anchors, and a PDF preview shown over the
// page (the screens that will show it do not exist yet).
import { unzipSync, zipSync } from 'fflate';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { PdfPreview } from '../../screens/documents/PdfPreview';
import { loadPdfLibrary, PDF_OPEN_OPTIONS } from '../../documents/pdf/pdf-library';
import { makeCjkPdf, makeDocx, makeJapanesePdf, makePdf, wordDocumentXml } from '../document-fixtures';

// The benchmark in the web view builds its documents and anchors with these.
export { loadPdfLibrary, makeCjkPdf, makeDocx, makeJapanesePdf, makePdf, PDF_OPEN_OPTIONS, unzipSync, wordDocumentXml, zipSync };

/** Shows the preview of `blob` above everything else; answers a function that takes it away. */
export function showPdfPreview(blob: Blob): () => void {
  const container = document.createElement('div');
  Object.assign(container.style, { position: 'fixed', inset: '0', zIndex: '1000', overflow: 'auto', background: '#1b1d21', padding: '16px' });
  document.body.append(container);
  const root = createRoot(container);
  root.render(createElement(PdfPreview, { blob }));
  return () => {
    root.unmount();
    container.remove();
  };
}

/**
 * Starts the outside probe (a module worker from its own script, as the PDF
 * worker is) against `origin` and answers what each of its attempts did.
 */
export function probeFromWorker(origin: string): Promise<Record<string, string>> {
  const worker = new Worker(new URL('./outside-probe-worker.ts', import.meta.url), { type: 'module' });
  return new Promise<Record<string, string>>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<Record<string, string>>) => resolve(event.data);
    worker.onerror = (event) => reject(new Error(`the probe worker failed: ${event.message}`));
    worker.postMessage({ origin });
  }).finally(() => worker.terminate());
}
