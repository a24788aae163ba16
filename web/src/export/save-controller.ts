// The save controller over one native save port: each save gets a fresh
// request identifier and a time limit, carries only a record made by the
// text builders, and counts as saved only on the exact confirmation of the
// whole text.
//
//   const saves = createSaveController({ port });
//   const result = await saves.save(record, { signal });   // {status: "saved", bytesWritten} or {status: "cancelled"}
//   saves.dispose();
import { systemClock, type Clock } from '../lib/clock';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import { DialogueExportError, isDialogueExportCode, type DialogueExportCode } from './dialogue-export-error';
import { confirmedAnswer, type NativeSavePort, type SaveAnswer } from './native-save-port';
import { isBuiltTextRecord } from './text-records';

export const DEFAULT_SAVE_LIMIT_MS = 120_000;
const MAX_SAVE_LIMIT_MS = 600_000;

export type SaveResult = SaveAnswer;

export interface SaveController {
  save(record: unknown, options?: { signal?: AbortSignal }): Promise<SaveResult>;
  dispose(): void;
}

export interface SaveControllerOptions {
  port: NativeSavePort;
  clock?: Clock;
  /** 1 to 600,000 ms (default 120,000). */
  timeoutMs?: number;
  newRequestId?: IdSource;
}

const pendingPorts = new WeakSet<NativeSavePort>();

export function createSaveController(options: SaveControllerOptions): SaveController {
  const { port } = options;
  const clock = options.clock ?? systemClock;
  const limit = options.timeoutMs ?? DEFAULT_SAVE_LIMIT_MS;
  const newRequestId = options.newRequestId ?? newUuidV4;
  if (typeof port?.saveText !== 'function' || !Number.isSafeInteger(limit) || limit < 1 || limit > MAX_SAVE_LIMIT_MS) {
    throw new DialogueExportError('unavailable');
  }
  let disposed = false;
  const running = new Set<() => void>();

  return Object.freeze({
    async save(record: unknown, saveOptions?: { signal?: AbortSignal }): Promise<SaveResult> {
      const signal = saveOptions?.signal;
      if ((signal !== undefined && !(signal instanceof AbortSignal)) || !isBuiltTextRecord(record)) {
        throw new DialogueExportError('invalid_input');
      }
      if (disposed) throw new DialogueExportError('closed');
      if (signal?.aborted === true) throw new DialogueExportError('aborted');
      if (pendingPorts.has(port)) throw new DialogueExportError('busy');

      let requestId: unknown;
      let start: number;
      try {
        requestId = newRequestId();
        start = clock.monotonicNow();
      } catch {
        throw new DialogueExportError('unavailable');
      }
      if (!isUuidV4(requestId) || !Number.isFinite(start) || start < 0) throw new DialogueExportError('unavailable');

      let submitted = false;
      let reason: DialogueExportCode | null = null;
      let last = start;
      const portController = new AbortController();
      let stopped!: (error: DialogueExportError) => void;
      const stopping = new Promise<never>((_, reject) => {
        stopped = reject;
      });
      stopping.catch(() => {});
      const error = (code: DialogueExportCode) => new DialogueExportError(code, submitted ? 'unknown' : 'not-submitted');
      // The first failure wins: it stops the port and the wait.
      const stop = (code: DialogueExportCode) => {
        if (reason !== null) return;
        reason = code;
        portController.abort();
        stopped(error(code));
      };
      const check = () => {
        if (reason === null) {
          let now: number;
          try {
            now = clock.monotonicNow();
          } catch {
            now = Number.NaN;
          }
          if (!Number.isFinite(now) || now < last || now - start >= limit) stop('timeout');
          else last = now;
        }
        if (reason === null && disposed) stop('closed');
        if (reason === null && signal?.aborted === true) stop('aborted');
        if (reason !== null) throw error(reason);
      };
      const onAbort = () => stop('aborted');
      const onDispose = () => stop('closed');
      signal?.addEventListener('abort', onAbort, { once: true });
      running.add(onDispose);
      let stopTimer = () => {};

      try {
        stopTimer = clock.schedule(limit, () => stop('timeout'));
        check();
        const request = Object.freeze({
          requestId,
          filename: record.filename,
          mimeType: record.mimeType,
          encoding: 'utf-8' as const,
          text: record.text,
          byteLength: record.byteLength,
        });
        check();
        pendingPorts.add(port);
        submitted = true;
        const answer = await Promise.race([
          (async () => port.saveText(request, { signal: portController.signal }))(),
          stopping,
        ]);
        check();
        const confirmed = confirmedAnswer(answer, record.byteLength);
        if (confirmed === null) throw new DialogueExportError('invalid_confirmation', 'unknown');
        return confirmed;
      } catch (failure) {
        if (reason !== null) throw error(reason);
        if (failure instanceof DialogueExportError && isDialogueExportCode(failure.code)) throw failure;
        throw error('unavailable');
      } finally {
        stopTimer();
        signal?.removeEventListener('abort', onAbort);
        running.delete(onDispose);
        if (submitted) pendingPorts.delete(port);
      }
    },

    dispose(): void {
      if (disposed) return;
      disposed = true;
      for (const stop of Array.from(running)) stop();
    },
  });
}
