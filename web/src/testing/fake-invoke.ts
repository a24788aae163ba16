// A stand-in for the shell's command channel (window.__ZORVIK__.invoke) that
// records every call and answers as each test scripts it.
//
//   const fake = createFakeInvoke();
//   fake.answerOnce('zorvik_local_data_key', () => Array(32).fill(7));
//   fake.hold('request_zorvik_app');            // these calls wait for the test
//   const client = makeClient(fake.invoke);
//   ...
//   fake.pending('request_zorvik_app')[0].resolve(record);
//   expect(fake.callsTo('cancel_zorvik_http')).toHaveLength(1);
//
// Like the real channel, arguments travel as JSON (a call records the JSON
// copy, so a test sees exactly what would cross, and unserialisable arguments
// are refused), every answer settles asynchronously, an undefined value
// arrives as null and a refusal arrives as a plain text.
import type { InvokeFunction } from '../native/invoke';
import { COMMANDS_GLOBAL, INTERNALS_GLOBAL } from '../native/invoke';

/** Answer of a scripted command: a value, or a promise of one. Throwing rejects. */
export type InvokeHandler = (args: Record<string, unknown>, call: InvokeCall) => unknown;

export interface InvokeCall {
  readonly cmd: string;
  /** The arguments as they would cross the channel (a JSON copy). */
  readonly args: Record<string, unknown>;
  /** Position among all calls of this fake, from 0. */
  readonly index: number;
  /** True once the call's promise has been resolved or rejected. */
  readonly settled: boolean;
  /** How it ended, once settled. */
  readonly outcome: { readonly value: unknown } | { readonly error: string } | undefined;
  /** Settles a held call (ignored once settled). */
  resolve(value?: unknown): void;
  reject(error?: unknown): void;
}

export interface FakeInvoke {
  /** The function to hand to the code under test. */
  readonly invoke: InvokeFunction;
  /** Every call so far, in order. */
  readonly calls: readonly InvokeCall[];
  callsTo(cmd: string): InvokeCall[];
  /** Calls not settled yet, of one command or of all. */
  pending(cmd?: string): InvokeCall[];
  /** Answers every later call of `cmd` (replaces an earlier handler). */
  handle(cmd: string, handler: InvokeHandler): void;
  /** Answers the next call of `cmd` only; queued answers come before `handle`. */
  answerOnce(cmd: string, handler: InvokeHandler): void;
  /** Shorthands for a fixed answer to the next call. */
  resolveOnce(cmd: string, value?: unknown): void;
  rejectOnce(cmd: string, error?: unknown): void;
  /** Later calls of `cmd` with no queued answer wait until the test settles them (before `handle`). */
  hold(cmd: string): void;
  /** Ends `hold`: later calls are answered again (earlier held calls stay pending). */
  unhold(cmd: string): void;
  /** Drops handlers, queued answers and holds; recorded calls stay. */
  clearScripts(): void;
  /**
   * Defines window.__ZORVIK__ = { invoke } and the marker
   * window.__ZORVIK_INTERNALS__ as the shell's script does; the answer removes them.
   */
  install(target?: object): () => void;
}

/** What a call of a command nobody scripted rejects with. */
export const UNSCRIPTED_PREFIX = 'fake invoke: no answer scripted for ';

/** The text the shell's channel rejects with when the arguments do not serialise. */
const INVALID_ARGUMENTS = 'invalid command arguments';

function textOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** JSON round trip: what the other side of the channel would see. */
function overTheChannel<T>(value: T): T {
  return value === undefined ? (null as T) : (JSON.parse(JSON.stringify(value)) as T);
}

export function createFakeInvoke(): FakeInvoke {
  const calls: InvokeCall[] = [];
  const handlers = new Map<string, InvokeHandler>();
  const queued = new Map<string, InvokeHandler[]>();
  const held = new Set<string>();

  function answerFor(cmd: string): InvokeHandler | 'hold' | undefined {
    const queue = queued.get(cmd);
    if (queue !== undefined && queue.length > 0) return queue.shift();
    if (held.has(cmd)) return 'hold';
    return handlers.get(cmd);
  }

  const invoke: InvokeFunction = (cmd, args) => {
    let copy: Record<string, unknown>;
    try {
      copy = overTheChannel(args ?? {});
    } catch {
      return Promise.reject(INVALID_ARGUMENTS);
    }
    return new Promise<unknown>((resolvePromise, rejectPromise) => {
      let outcome: InvokeCall['outcome'];
      const call: InvokeCall = {
        cmd,
        args: copy,
        index: calls.length,
        get settled() {
          return outcome !== undefined;
        },
        get outcome() {
          return outcome;
        },
        resolve(value?: unknown) {
          if (outcome !== undefined) return;
          let crossed: unknown;
          try {
            crossed = overTheChannel(value);
          } catch (error) {
            // A test scripted something the channel could not carry.
            call.reject(`fake invoke: answer of ${cmd} is not JSON: ${textOf(error)}`);
            return;
          }
          outcome = { value: crossed };
          resolvePromise(crossed);
        },
        reject(error?: unknown) {
          if (outcome !== undefined) return;
          const text = textOf(error ?? 'rejected');
          outcome = { error: text };
          rejectPromise(text);
        },
      };
      calls.push(call);
      const answer = answerFor(cmd);
      if (answer === 'hold') return;
      if (answer === undefined) {
        queueMicrotask(() => call.reject(UNSCRIPTED_PREFIX + cmd));
        return;
      }
      // Answers never settle within the call itself, as over the real channel.
      queueMicrotask(() => {
        let result: unknown;
        try {
          result = answer(copy, call);
        } catch (error) {
          call.reject(error);
          return;
        }
        Promise.resolve(result).then(
          (value) => call.resolve(value),
          (error: unknown) => call.reject(error),
        );
      });
    });
  };

  function answerOnce(cmd: string, handler: InvokeHandler): void {
    const queue = queued.get(cmd) ?? [];
    queue.push(handler);
    queued.set(cmd, queue);
  }

  return {
    invoke,
    get calls() {
      return calls;
    },
    callsTo: (cmd) => calls.filter((call) => call.cmd === cmd),
    pending: (cmd) => calls.filter((call) => !call.settled && (cmd === undefined || call.cmd === cmd)),
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    answerOnce,
    resolveOnce(cmd, value) {
      answerOnce(cmd, () => value);
    },
    rejectOnce(cmd, error) {
      answerOnce(cmd, () => {
        throw error ?? 'rejected';
      });
    },
    hold(cmd) {
      held.add(cmd);
    },
    unhold(cmd) {
      held.delete(cmd);
    },
    clearScripts() {
      handlers.clear();
      queued.clear();
      held.clear();
    },
    install(target: object = globalThis) {
      const commands = Object.freeze({ invoke });
      for (const name of [COMMANDS_GLOBAL, INTERNALS_GLOBAL]) {
        Object.defineProperty(target, name, { value: commands, enumerable: false, configurable: true });
      }
      return () => {
        for (const name of [COMMANDS_GLOBAL, INTERNALS_GLOBAL]) {
          if (Reflect.get(target, name) === commands) Reflect.deleteProperty(target, name);
        }
      };
    },
  };
}
