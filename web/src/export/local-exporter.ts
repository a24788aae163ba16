// The local exporter of the workspace screen: it saves a local text (the
// preparation sheet, a dossier, the whole workspace, the raw stored copy)
// through the native save dialog, one save at a time. Each save runs under a
// session of its own that ends with it, so a save the page stopped waiting
// for can never be confirmed later.
//
//   const exporter = createLocalExporter();
//   await exporter.save(workspaceText(record));   // {status: "saved", ...} or {status: "cancelled"}
//   exporter.cancel();
import { systemClock, type Clock } from '../lib/clock';
import { newUuidV4, type IdSource } from '../lib/uuid';
import { findShellCommands } from '../native/invoke';
import { startCivilClock } from './civil-clock';
import { DialogueExportError, isDialogueExportCode, type DialogueExportCode } from './dialogue-export-error';
import { createNativeDialogueSavePort, SAVE_WINDOW_MS } from './native-save-port';
import { createSaveController, type SaveController, type SaveResult } from './save-controller';
import { buildLocalTextRecord } from './text-records';
import { captureMacTextSaveBackend, captureNativeTextSaveBackend, type TextSaveBackend } from './text-save-backend';

/** How long building the record and loading the save backend may take. */
export const PREPARATION_LIMIT_MS = 10_000;

export interface LocalExporter {
  save(text: string): Promise<SaveResult>;
  cancel(): void;
  dispose(): void;
}

export interface LocalExporterOptions {
  /** Loads the save backend, once per exporter (the shell's commands by default). */
  loadBackend?: () => TextSaveBackend | Promise<TextSaveBackend>;
  clock?: Clock;
  newId?: IdSource;
}

/** The save backend over the shell's command object, when the page runs in the shell. */
export function loadShellTextSaveBackend(): TextSaveBackend {
  const commands = findShellCommands();
  if (commands === null) throw new DialogueExportError('unavailable');
  return captureNativeTextSaveBackend(captureMacTextSaveBackend(commands));
}

interface Run {
  readonly controller: AbortController;
  saves: SaveController | null;
}

export function createLocalExporter(options: LocalExporterOptions = {}): LocalExporter {
  const loadBackend = options.loadBackend ?? loadShellTextSaveBackend;
  const clock = options.clock ?? systemClock;
  const newId = options.newId ?? newUuidV4;
  // Loaded once; a failed load is not tried again by this exporter.
  let backend: Promise<TextSaveBackend> | null = null;
  let disposed = false;
  let current: Run | null = null;

  return Object.freeze({
    async save(text: string): Promise<SaveResult> {
      if (disposed) throw new DialogueExportError('closed');
      if (current !== null) throw new DialogueExportError('busy');
      const run: Run = { controller: new AbortController(), saves: null };
      current = run;
      const civilClock = startCivilClock(clock);
      let stopTimer = () => {};
      try {
        // Preparation: the record and the backend, within its own limit.
        const started = civilClock.read();
        const stopped = new Promise<never>((_, reject) => {
          stopTimer = clock.schedule(PREPARATION_LIMIT_MS, () => reject(new DialogueExportError('timeout')));
          run.controller.signal.addEventListener(
            'abort',
            () => reject(new DialogueExportError(disposed ? 'closed' : 'aborted')),
            { once: true },
          );
        });
        stopped.catch(() => {});
        const prepared = (): number => {
          if (disposed) throw new DialogueExportError('closed');
          if (run.controller.signal.aborted || current !== run) throw new DialogueExportError('aborted');
          const now = civilClock.read();
          if (started === null || now === null || now.civil - started.civil >= PREPARATION_LIMIT_MS) {
            throw new DialogueExportError('timeout');
          }
          return now.civil;
        };
        prepared();
        const record = buildLocalTextRecord(text, newId);
        prepared();
        backend ??= (async () => loadBackend())();
        const loaded = await Promise.race([backend, stopped]);
        const now = prepared();
        stopTimer();

        // A session of this save alone, valid while it is the current save.
        const session = Object.freeze({ sessionId: newId(), expiresAt: now + SAVE_WINDOW_MS });
        const port = createNativeDialogueSavePort({
          backend: loaded,
          session,
          getSessionSnapshot: () => (current === run && !run.controller.signal.aborted && !disposed ? session : null),
          clock,
        });
        run.saves = createSaveController({ port, clock, newRequestId: newId });
        return await run.saves.save(record, { signal: run.controller.signal });
      } catch (failure) {
        if (failure instanceof DialogueExportError && isDialogueExportCode(failure.code)) throw failure;
        const code: DialogueExportCode = 'unavailable';
        throw new DialogueExportError(code, run.saves !== null ? 'unknown' : 'not-submitted');
      } finally {
        stopTimer();
        run.saves?.dispose();
        if (current === run) current = null;
      }
    },

    cancel(): void {
      current?.controller.abort();
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      current?.saves?.dispose();
      current?.controller.abort();
    },
  });
}
