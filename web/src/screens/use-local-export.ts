// The frame's local text exports: one save at a time through the current
// local exporter, its outcome as a notice, and the fallback window holding
// the text when the save failed. A page hide ends the exporter (and closes the
// fallback); a page shown again from the cache gets a new exporter.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { fileLabel, RAW_COPY_LABEL_NAME } from '../export/local-layouts';
import type { LocalExporter } from '../export/local-exporter';
import type { WorkspaceController } from '../workspace/workspace-controller';
import { LOCAL_FAILED_TEXT, localExportNotice } from './export/answer-export-texts';
import type { ScreensEnvironment } from './screens-environment';

export interface ExportFallback {
  readonly text: string;
  readonly label: string;
}

export interface LocalExport {
  /** A save is under way. */
  readonly saving: boolean;
  /** The text of a failed save, shown for copying; null when none. */
  readonly fallback: ExportFallback | null;
  exportText(text: string, name: string): void;
  /** Saves the raw copy of a damaged workspace, when there is one. */
  exportRaw(): void;
  closeFallback(): void;
}

export interface LocalExportOptions {
  readonly env: ScreensEnvironment;
  readonly controller: WorkspaceController;
  /** The current local exporter, replaced on a page shown again. */
  readonly exporter: RefObject<LocalExporter | null>;
  readonly mounted: RefObject<boolean>;
  /** Called when a failed save opens the fallback window. */
  readonly onFallback: () => void;
}

export function useLocalExport({ env, controller, exporter, mounted, onFallback }: LocalExportOptions): LocalExport {
  const [fallback, setFallback] = useState<ExportFallback | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    const onHide = () => {
      exporter.current?.dispose();
      setFallback(null);
    };
    const onShow = (event: Event) => {
      if ((event as PageTransitionEvent).persisted === true) exporter.current = env.createExporter();
    };
    env.window.addEventListener('pagehide', onHide);
    env.window.addEventListener('pageshow', onShow);
    return () => {
      env.window.removeEventListener('pagehide', onHide);
      env.window.removeEventListener('pageshow', onShow);
    };
  }, [env, exporter]);

  function exportText(text: string, name: string): void {
    const current = exporter.current;
    if (current === null || savingRef.current || controller.snapshot.clearing) return;
    savingRef.current = true;
    setSaving(true);
    current.save(text).then(
      (result) => {
        if (exporter.current === current) controller.showNotice(localExportNotice(result));
      },
      () => {
        // A page hide ended the save: nothing to copy any more.
        if (exporter.current !== current || !mounted.current) return;
        controller.showNotice(LOCAL_FAILED_TEXT);
        onFallback();
        setFallback({ text, label: fileLabel(name) });
      },
    ).finally(() => {
      savingRef.current = false;
      setSaving(false);
    });
  }

  function exportRaw(): void {
    const raw = controller.snapshot.rawCopy;
    if (raw !== null) exportText(raw, RAW_COPY_LABEL_NAME);
  }

  return { saving, fallback, exportText, exportRaw, closeFallback: () => setFallback(null) };
}
