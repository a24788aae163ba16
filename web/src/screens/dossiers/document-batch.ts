// One batch of files added to a local dossier: each file in order while the
// batch is neither aborted nor overtaken (another dossier shown, the view
// gone). A refused file does not stop the others; an abort ends the batch.
import type { AddedDocument, DocumentFile } from '../../documents/store';
import type { LocalDocument } from '../../documents/records/document';
import { batchErrorLine, VIEW_TEXTS } from './view-texts';

export interface BatchTarget {
  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument>;
}

export interface BatchOptions {
  readonly store: BatchTarget;
  readonly dossierId: string;
  readonly signal: AbortSignal;
  /** False once the batch no longer belongs to what is shown. */
  readonly isCurrent: () => boolean;
  /** Called before each file with its place in the batch (from 1). */
  readonly onFile: (name: string, position: number, count: number) => void;
}

export interface BatchOutcome {
  readonly added: number;
  /** Files whose bytes the dossier already held: nothing was added for them. */
  readonly duplicates: number;
  /** The first document obtained, added or already present. */
  readonly first: LocalDocument | null;
  /** One line per refused file: its name and why. */
  readonly errors: readonly string[];
  readonly interrupted: boolean;
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : VIEW_TEXTS.addFailed;
}

export async function runBatch(files: readonly DocumentFile[], options: BatchOptions): Promise<BatchOutcome> {
  const { store, dossierId, signal, isCurrent, onFile } = options;
  let added = 0;
  let duplicates = 0;
  let first: LocalDocument | null = null;
  const errors: string[] = [];
  for (const [index, file] of files.entries()) {
    if (signal.aborted || !isCurrent()) break;
    onFile(file.name, index + 1, files.length);
    try {
      const result = await store.add(dossierId, file, signal);
      if (result.duplicate) duplicates += 1;
      else added += 1;
      first ??= result.document;
    } catch (error) {
      if (signal.aborted) break;
      errors.push(batchErrorLine(file.name, messageOf(error)));
    }
  }
  return { added, duplicates, first, errors, interrupted: signal.aborted };
}
