// The extraction module is loaded only when the first document is added.
import type { ExtractionResult } from '../records/extraction-result';

export type ExtractDocument = (bytes: Uint8Array, type: string, signal: AbortSignal) => Promise<ExtractionResult>;

export const loadExtractDocument = async (): Promise<ExtractDocument> => (await import('./extract')).extractDocument;
