// The page's one way to the native dossier-files commands. One port per
// invoke function: it lets a single request_zorvik_files be outstanding at a
// time, and keeps that mark until the command settles, even after its caller
// gave up on it (the native bridge still holds the request until then).
//
//   const port = createFilesPort(window.__ZORVIK__.invoke);
//   const result = await port.request('list', filesRequest);
//   port.cancel(filesRequest.requestId);
import { isPlainObject } from '../lib/records';
import type { InvokeFunction } from '../native/invoke';

export type FilesOperation = 'list' | 'fetch' | 'upload';

export const FILES_PORT_MESSAGES = Object.freeze({
  unavailable: 'Les pièces ne sont pas disponibles.',
  waiting: 'Une lecture native attend son règlement.',
  unconfirmed: 'La lecture native des pièces n’a pas pu être confirmée.',
});

export interface FilesPort {
  request(operation: FilesOperation, input: Record<string, unknown>): Promise<unknown>;
  cancel(requestId: string): void;
  closeSession(sessionId: string): void;
}

const OPERATIONS: readonly string[] = ['list', 'fetch', 'upload'];
const portsByInvoke = new WeakMap<InvokeFunction, FilesPort>();
const madePorts = new WeakSet<object>();

/** Whether a value is a port this module made (the files client accepts no other). */
export function isFilesPort(value: unknown): value is FilesPort {
  return typeof value === 'object' && value !== null && madePorts.has(value);
}

/** A copy of the request, one level deep into its records, so a later change by the caller cannot reach the command. */
function copyOf(input: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(input).map(([key, value]) => [key, isPlainObject(value) ? { ...value } : value]));
}

/** A command whose outcome nobody waits for: its failures, thrown or rejected, are ignored. */
function fireAndForget(invoke: InvokeFunction, command: string, args: Record<string, unknown>): void {
  try {
    void invoke(command, args).catch(() => {});
  } catch {
    // A channel that throws at once has refused the call; nothing to undo.
  }
}

export function createFilesPort(invoke: InvokeFunction): FilesPort {
  if (typeof invoke !== 'function') throw new Error(FILES_PORT_MESSAGES.unavailable);
  const known = portsByInvoke.get(invoke);
  if (known !== undefined) return known;

  let outstanding = false;
  const port: FilesPort = Object.freeze({
    request(operation: FilesOperation, input: Record<string, unknown>): Promise<unknown> {
      if (outstanding) return Promise.reject(new Error(FILES_PORT_MESSAGES.waiting));
      if (!OPERATIONS.includes(operation) || !isPlainObject(input)) {
        return Promise.reject(new Error(FILES_PORT_MESSAGES.unconfirmed));
      }
      let pending: Promise<unknown>;
      try {
        pending = invoke('request_zorvik_files', { operation, input: copyOf(input) });
      } catch {
        return Promise.reject(new Error(FILES_PORT_MESSAGES.unconfirmed));
      }
      outstanding = true;
      return Promise.resolve(pending).then(
        (value) => {
          outstanding = false;
          return value;
        },
        () => {
          outstanding = false;
          throw new Error(FILES_PORT_MESSAGES.unconfirmed);
        },
      );
    },
    cancel(requestId: string): void {
      fireAndForget(invoke, 'cancel_zorvik_files', { requestId });
    },
    closeSession(sessionId: string): void {
      fireAndForget(invoke, 'close_zorvik_files_session', { sessionId });
    },
  });
  madePorts.add(port);
  portsByInvoke.set(invoke, port);
  return port;
}
