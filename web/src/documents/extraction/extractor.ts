// The extraction modules are loaded only when the first document is added, or
// when the person is about to add one (`warmExtraction`). A PDF or a plain
// text is read in a worker (off-thread.ts), any other document on the page
// (extract.ts), as is one whose worker could not run.
import type { ExtractionResult } from '../records/extraction-result';

export type ExtractDocument = (bytes: Uint8Array, type: string, signal: AbortSignal) => Promise<ExtractionResult>;

export const loadExtractDocument = async (): Promise<ExtractDocument> => {
  const [{ extractDocument }, { extractOffThread, readsOffThread }] = await Promise.all([
    import('./extract'),
    import('./off-thread'),
  ]);
  return async (bytes, type, signal) => {
    const result = readsOffThread(type) ? await extractOffThread(bytes, type, signal) : null;
    return result ?? extractDocument(bytes, type, signal);
  };
};

/** Loads the extraction ahead of an addition, its worker started (the picker opened, files dragged in). */
export function warmExtraction(): void {
  void loadExtractDocument().catch(() => undefined);
  void import('./off-thread').then(({ warmExtractionWorker }) => warmExtractionWorker(), () => undefined);
}
