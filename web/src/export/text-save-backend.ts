// The text save backend over the shell's two text export commands: the
// native save dialog writes one UTF-8 text to the file the user picks, and
// a save can be cancelled by its request identifier.
//
//   const backend = captureNativeTextSaveBackend(captureMacTextSaveBackend(commands));
//   await backend.saveText(request);          // {status: "saved", bytesWritten} or {status: "cancelled"}
//   await backend.cancelText({ requestId });
import type { InvokeFunction, ShellCommands } from '../native/invoke';
import { DialogueExportError } from './dialogue-export-error';

export const SAVE_TEXT_COMMAND = 'save_zorvik_text';
export const CANCEL_TEXT_COMMAND = 'cancel_zorvik_text';

/** What the native save receives. */
export interface TextSaveRequest {
  readonly requestId: string;
  readonly filename: string;
  readonly mimeType: string;
  readonly encoding: 'utf-8';
  readonly text: string;
  readonly byteLength: number;
  /** Wall-clock milliseconds after which the native side gives up. */
  readonly expiresAt: number;
}

export interface TextSaveBackend {
  saveText(request: TextSaveRequest): Promise<unknown>;
  cancelText(args: { readonly requestId: string }): Promise<unknown>;
}

function unavailable(): DialogueExportError {
  return new DialogueExportError('unavailable', 'unknown');
}

export function createMacTextSaveBackend(invoke: InvokeFunction): TextSaveBackend {
  if (typeof invoke !== 'function') throw new DialogueExportError('unavailable');
  return Object.freeze({
    async saveText(request: TextSaveRequest) {
      try {
        return await invoke(SAVE_TEXT_COMMAND, { input: request });
      } catch {
        throw unavailable();
      }
    },
    async cancelText(args: { readonly requestId: string }) {
      try {
        return await invoke(CANCEL_TEXT_COMMAND, { requestId: args.requestId });
      } catch {
        throw unavailable();
      }
    },
  });
}

const captured = new WeakMap<object, TextSaveBackend>();

/** The backend of one shell command object, made once and kept for the page's life. */
export function captureMacTextSaveBackend(commands: ShellCommands): TextSaveBackend {
  if (typeof commands !== 'object' || commands === null) throw new DialogueExportError('unavailable');
  const known = captured.get(commands);
  if (known !== undefined) return known;
  const invoke: unknown = commands.invoke;
  if (typeof invoke !== 'function') throw new DialogueExportError('unavailable');
  const backend = createMacTextSaveBackend((command, args) => invoke.call(commands, command, args) as Promise<unknown>);
  captured.set(commands, backend);
  return backend;
}

/** The backend as the native application keeps it: its two operations captured once. */
export function captureNativeTextSaveBackend(backend: TextSaveBackend): TextSaveBackend {
  const saveText = backend?.saveText as unknown;
  const cancelText = backend?.cancelText as unknown;
  if (typeof saveText !== 'function' || typeof cancelText !== 'function') throw new DialogueExportError('unavailable');
  return Object.freeze({
    async saveText(request: TextSaveRequest) {
      try {
        return (await saveText.call(backend, request)) as unknown;
      } catch {
        throw unavailable();
      }
    },
    async cancelText(args: { readonly requestId: string }) {
      try {
        return (await cancelText.call(backend, args)) as unknown;
      } catch {
        throw unavailable();
      }
    },
  });
}
