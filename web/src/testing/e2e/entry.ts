// The test-only entry of the page. It is built into the test shell's page
// only (Vite mode "e2e") and never into the program's: the program's page has
// no such global. It lets the end-to-end harness drive the page's modules in
// the real program before (and beside) the screens:
//
//   window.__ZORVIK_TEST__.run(async (m, t, v) => {
//     const http = t.keep('http', m.native.createMacNativeHttpClient(
//       m.native.createMacNativeHttpBridge(window.__ZORVIK__.invoke)));
//     return (await http.appFetch(...)).status;
//   }, { some: 'values' })            // -> {ok: true, value: 200} or {ok: false, error: {...}}
//
// `run` never rejects: its outcome is plain JSON the harness reads as is.
// `keep`/`get` hold objects between two calls; `start`/`outcome` let a call
// run while the harness does something else (a second call, the stand-in).
import { testModules, type TestModules } from './modules';

export const TEST_ENTRY_GLOBAL = '__ZORVIK_TEST__';

export type TestBody = (modules: TestModules, entry: TestEntry, values: Record<string, unknown>) => unknown;

export type Outcome = { ok: true; value: unknown } | { ok: false; error: Record<string, unknown> };

export interface TestEntry {
  readonly modules: TestModules;
  keep<T>(name: string, value: T): T;
  get(name: string): unknown;
  drop(name: string): void;
  run(body: TestBody, values?: Record<string, unknown>): Promise<Outcome>;
  start(name: string, body: TestBody, values?: Record<string, unknown>): void;
  /** Waits for a started call and answers its outcome once. */
  outcome(name: string): Promise<Outcome>;
  settled(name: string): boolean;
  /** A JSON-safe copy of a value (bytes as arrays, errors described, undefined as null). */
  plain(value: unknown): unknown;
}

/** An error as the harness reads it: its name, message and own plain fields (code, serverEffect, status...). */
export function describeError(error: unknown): Record<string, unknown> {
  if (!(error instanceof Error)) return { name: typeof error, message: String(error) };
  const described: Record<string, unknown> = { name: error.name, message: error.message };
  for (const [key, value] of Object.entries(error)) {
    if (value === null || ['string', 'number', 'boolean'].includes(typeof value)) described[key] = value;
  }
  return described;
}

function plain(value: unknown): unknown {
  return JSON.parse(
    JSON.stringify(value ?? null, (_, item: unknown) => {
      if (item instanceof Error) return describeError(item);
      if (item instanceof Uint8Array) return Array.from(item);
      if (item instanceof ArrayBuffer) return Array.from(new Uint8Array(item));
      if (item instanceof Map) return Object.fromEntries(item);
      if (item instanceof Set) return Array.from(item);
      return item === undefined ? null : item;
    }),
  ) as unknown;
}

function createTestEntry(): TestEntry {
  const kept = new Map<string, unknown>();
  const started = new Map<string, { promise: Promise<Outcome>; settled: boolean }>();

  const entry: TestEntry = {
    modules: testModules,
    keep(name, value) {
      kept.set(name, value);
      return value;
    },
    get(name) {
      if (!kept.has(name)) throw new Error(`nothing kept under "${name}"`);
      return kept.get(name);
    },
    drop(name) {
      kept.delete(name);
    },
    async run(body, values = {}) {
      try {
        return { ok: true, value: plain(await body(testModules, entry, values)) };
      } catch (error) {
        return { ok: false, error: describeError(error) };
      }
    },
    start(name, body, values = {}) {
      if (started.has(name)) throw new Error(`"${name}" was already started`);
      const record = { promise: entry.run(body, values), settled: false };
      void record.promise.then(() => {
        record.settled = true;
      });
      started.set(name, record);
    },
    async outcome(name) {
      const record = started.get(name);
      if (record === undefined) return { ok: false, error: { name: 'Error', message: `"${name}" was never started` } };
      const outcome = await record.promise;
      started.delete(name);
      return outcome;
    },
    settled: (name) => started.get(name)?.settled ?? false,
    plain,
  };
  return Object.freeze(entry);
}

Object.defineProperty(window, TEST_ENTRY_GLOBAL, { value: createTestEntry(), enumerable: false });
