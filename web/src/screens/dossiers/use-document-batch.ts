// Adding files to the dossier shown, one batch at a time: the batch runs file
// by file with its progress as the status, ends with a summary and the lines
// of the refused files, and stops when the view goes, is disabled or the
// person interrupts it.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { LocalDocument } from '../../documents/records/document';
import type { DocumentFile } from '../../documents/store';
import type { DocumentsViewStore } from './dossier-view-types';
import { runBatch } from './document-batch';
import { addingStatus, batchErrorLine, batchSummary, VIEW_TEXTS } from './view-texts';

export interface DocumentBatchOptions {
  readonly documents: DocumentsViewStore;
  readonly dossierId: string;
  readonly disabled: boolean;
  readonly documentsReady: boolean;
  /** Receives the first document a batch obtained, to show it. */
  readonly onFirst: (document: LocalDocument) => void;
}

export interface DocumentBatch {
  /** A batch runs. */
  readonly adding: boolean;
  /** The batch's progress or summary, or another action's outcome. */
  readonly status: string;
  setStatus(status: string): void;
  /** One line per file the last batch refused. */
  readonly errors: readonly string[];
  addFiles(files: readonly DocumentFile[]): Promise<void>;
  interrupt(): void;
  /** The view is still shown. */
  isMounted(): boolean;
}

export function useDocumentBatch({ documents, dossierId, disabled, documentsReady, onFirst }: DocumentBatchOptions): DocumentBatch {
  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState('');
  const [errors, setErrors] = useState<readonly string[]>([]);
  const batch = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  const showFirst = useRef(onFirst);
  showFirst.current = onFirst;

  // Leaving stops the batch.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      batch.current?.abort();
    };
  }, []);

  // A view that becomes disabled stops the batch too.
  useEffect(() => {
    if (disabled) batch.current?.abort();
  }, [disabled]);

  // A file whose addition the page's last end cut short is told as a file of
  // an interrupted batch, once the dossier's documents are open.
  const storeReady = documentsReady && documents.ready;
  useEffect(() => {
    if (!storeReady) return;
    const cutShort = documents.takeInterrupted(dossierId);
    if (cutShort.length > 0) setErrors(cutShort.map((name) => batchErrorLine(name, VIEW_TEXTS.batchInterrupted.trim())));
  }, [storeReady, documents, dossierId]);

  const addFiles = useCallback(
    async (files: readonly DocumentFile[]) => {
      if (files.length === 0 || batch.current !== null || disabled || !documentsReady || !documents.ready) return;
      const controller = new AbortController();
      batch.current = controller;
      setAdding(true);
      setErrors([]);
      const current = () => mounted.current && batch.current === controller;
      const outcome = await runBatch(files, {
        store: documents,
        dossierId,
        signal: controller.signal,
        isCurrent: current,
        onFile: (name, position, count) => setStatus(addingStatus(name, position, count)),
      });
      if (!current()) return;
      batch.current = null;
      setAdding(false);
      if (outcome.first !== null) showFirst.current(outcome.first);
      setStatus(batchSummary(outcome.added, outcome.duplicates, outcome.interrupted));
      setErrors(outcome.errors);
    },
    [disabled, documentsReady, documents, dossierId],
  );

  return {
    adding,
    status,
    setStatus,
    errors,
    addFiles,
    interrupt: () => batch.current?.abort(),
    isMounted: () => mounted.current,
  };
}
