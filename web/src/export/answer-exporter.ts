// The answer exporter of one dialogue runtime: it saves the current answer,
// with its question and citations, through the native save dialog, for the
// runtime's session only, one save at a time, and publishes where the save
// stands for the answer export panel.
//
//   const exporter = createAnswerExporter({ flow, backend, session, getSessionSnapshot, checkSession });
//   exporter.subscribe(() => render(exporter.getSnapshot()));
//   await exporter.saveCurrent();      // {status: "saved", ...} or {status: "cancelled"}
//   exporter.cancel();                 // stops waiting for the save dialog
import type { Clock } from '../lib/clock';
import type { IdSource } from '../lib/uuid';
import type { DialogueRequest } from '../dialogue/dialogue-records';
import { DialogueExportError, isDialogueExportCode, type DialogueExportCode } from './dialogue-export-error';
import { createNativeDialogueSavePort, type SaveSession } from './native-save-port';
import { createSaveController, type SaveController, type SaveResult } from './save-controller';
import { buildDialogueTextRecord } from './text-records';
import type { TextSaveBackend } from './text-save-backend';

export type AnswerExportPhase = 'idle' | 'saving' | 'saved' | 'cancelled' | 'failed' | 'closed';
export type AnswerFileEffect = 'not-submitted' | 'saved' | 'writer-not-started' | 'unknown';

export interface AnswerExporterSnapshot {
  readonly phase: AnswerExportPhase;
  /** A save backend exists. */
  readonly available: boolean;
  readonly error: DialogueExportCode | null;
  readonly fileEffect: AnswerFileEffect;
}

/** What the exporter reads of the dialogue flow. */
export interface ExportableFlow {
  getSnapshot(): {
    readonly phase: string;
    readonly busy: boolean;
    readonly question: string | null;
    readonly request: DialogueRequest | null;
  };
}

export interface AnswerExporter {
  getSnapshot(): AnswerExporterSnapshot;
  subscribe(listener: () => void): () => void;
  saveCurrent(): Promise<SaveResult>;
  cancel(): void;
  dispose(): void;
}

export interface AnswerExporterOptions {
  flow: ExportableFlow;
  /** The text save backend, or null when the device offers none. */
  backend: TextSaveBackend | null;
  session: SaveSession;
  getSessionSnapshot: () => SaveSession | null;
  /** Throws once the session is no longer the runtime's. */
  checkSession: () => void;
  clock?: Clock;
  newRequestId?: IdSource;
}

const exporters = new WeakSet<object>();

/** Whether `value` is an exporter made here (the runtime hands its parts over untyped). */
export function isAnswerExporter(value: unknown): value is AnswerExporter {
  return typeof value === 'object' && value !== null && exporters.has(value);
}

export function createAnswerExporter(options: AnswerExporterOptions): AnswerExporter {
  const { flow, checkSession } = options;
  let saves: SaveController | null = null;
  if (options.backend !== null && options.backend !== undefined) {
    try {
      const port = createNativeDialogueSavePort({
        backend: options.backend,
        session: options.session,
        getSessionSnapshot: options.getSessionSnapshot,
        ...(options.clock !== undefined ? { clock: options.clock } : {}),
      });
      saves = createSaveController({
        port,
        ...(options.clock !== undefined ? { clock: options.clock } : {}),
        ...(options.newRequestId !== undefined ? { newRequestId: options.newRequestId } : {}),
      });
    } catch {
      saves = null;
    }
  }

  let snapshot: AnswerExporterSnapshot = Object.freeze({
    phase: 'idle',
    available: saves !== null,
    error: null,
    fileEffect: 'not-submitted',
  });
  const listeners = new Set<() => void>();
  let disposed = false;
  let running: AbortController | null = null;

  function publish(change: Partial<AnswerExporterSnapshot>): void {
    snapshot = Object.freeze({ ...snapshot, ...change });
    for (const listener of Array.from(listeners)) {
      try {
        listener();
      } catch {
        // A subscriber's failure is its own.
      }
    }
  }

  function sessionStands(): boolean {
    try {
      checkSession();
      return true;
    } catch {
      return false;
    }
  }

  const exporter: AnswerExporter = Object.freeze({
    getSnapshot: () => snapshot,

    subscribe(listener: () => void) {
      if (disposed) return () => {};
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    async saveCurrent(): Promise<SaveResult> {
      if (disposed) throw new DialogueExportError('closed');
      if (running !== null) throw new DialogueExportError('busy');
      const controller = new AbortController();
      running = controller;
      let handedOver = false;
      try {
        if (saves === null || !sessionStands()) throw new DialogueExportError('unavailable');
        const current = flow.getSnapshot();
        if (current.phase !== 'completed' || current.busy || current.question === null || current.request === null) {
          throw new DialogueExportError('invalid_input');
        }
        const record = buildDialogueTextRecord({ question: current.question, request: current.request });
        if (!sessionStands()) throw new DialogueExportError('unavailable');
        publish({ phase: 'saving', error: null, fileEffect: 'not-submitted' });
        handedOver = true;
        const result = await saves.save(record, { signal: controller.signal });
        if (disposed) throw new DialogueExportError('closed', 'unknown');
        if (!sessionStands()) throw new DialogueExportError('unavailable', 'unknown');
        publish(
          result.status === 'saved'
            ? { phase: 'saved', error: null, fileEffect: 'saved' }
            : { phase: 'cancelled', error: null, fileEffect: 'writer-not-started' },
        );
        return result;
      } catch (failure) {
        const known = failure instanceof DialogueExportError && isDialogueExportCode(failure.code);
        const code: DialogueExportCode = known ? failure.code : 'unavailable';
        const fileEffect = known ? failure.fileEffect : handedOver ? 'unknown' : 'not-submitted';
        // A dispose during the save has already said the export is closed.
        if (!disposed) publish({ phase: 'failed', error: code, fileEffect });
        throw known ? failure : new DialogueExportError(code, fileEffect);
      } finally {
        if (running === controller) running = null;
      }
    },

    cancel(): void {
      running?.abort();
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      saves?.dispose();
      const wasSaving = running !== null;
      running?.abort();
      publish(wasSaving ? { phase: 'closed', fileEffect: 'unknown' } : { phase: 'closed' });
      listeners.clear();
    },
  });
  exporters.add(exporter);
  return exporter;
}
