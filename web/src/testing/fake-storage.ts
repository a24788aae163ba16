// A local storage shared by several simulated windows of one origin, with the
// storage events a browser sends: a change made through one window's
// `storage` reaches every other window's `events` as a "storage" event
// (never the window that made it), delivered in a later task as in the page.
//
//   const shared = createSharedStorage();
//   const first = shared.window('first');
//   const second = shared.window('second');
//   second.events.addEventListener('storage', (event) => ...);
//   first.storage.setItem('zorvik.workspace.v1', text);
//   await settle();                         // the event has reached `second`
//   first.failWith('setItem', quotaError()); // later setItem calls throw
//
// `shared.values` shows the stored values as another program would read
// them; `shared.set`/`shared.remove` change them from outside every window
// (every window gets the event).
//
// The events are the fake's own `FakeStorageEvent` (type "storage", with
// `key`, `oldValue`, `newValue`), so that the fake works whether or not the
// test environment defines `StorageEvent`. An event not yet delivered when a
// test ends is dropped (`dropUndeliveredStorageEvents`, run after every test
// by src/testing/test-setup.ts): no listener of a finished test runs later.

export type StorageMethod = 'getItem' | 'setItem' | 'removeItem' | 'clear';

export interface StorageWindow {
  /** This window's local storage. */
  readonly storage: Storage;
  /** Receives the "storage" events of the other windows' changes. */
  readonly events: EventTarget;
  /** Makes later calls of `method` through this window throw `error` (null stops it). */
  failWith(method: StorageMethod, error: unknown): void;
}

export interface SharedStorage {
  window(id: string): StorageWindow;
  readonly values: ReadonlyMap<string, string>;
  set(key: string, value: string): void;
  remove(key: string): void;
}

// Captured once, so that tests using Vitest's fake timers still get events.
const realSetTimeout = globalThis.setTimeout.bind(globalThis);
const realClearTimeout = globalThis.clearTimeout.bind(globalThis);

/** A "storage" event as a browser sends it to the other windows of the origin. */
export class FakeStorageEvent extends Event {
  readonly key: string | null;
  readonly oldValue: string | null;
  readonly newValue: string | null;

  constructor(key: string | null, oldValue: string | null, newValue: string | null) {
    super('storage');
    this.key = key;
    this.oldValue = oldValue;
    this.newValue = newValue;
  }
}

// Every delivery scheduled and not yet made, over all shared storages.
const undelivered = new Set<ReturnType<typeof setTimeout>>();

/** Drops every storage event not delivered yet; run after each test. */
export function dropUndeliveredStorageEvents(): void {
  for (const timer of undelivered) realClearTimeout(timer);
  undelivered.clear();
}

export function quotaError(): DOMException {
  return new DOMException('The quota has been exceeded.', 'QuotaExceededError');
}

export function createSharedStorage(): SharedStorage {
  const values = new Map<string, string>();
  const windows = new Map<string, StorageWindow>();

  function announce(from: string | null, key: string | null, oldValue: string | null, newValue: string | null): void {
    for (const [id, view] of windows) {
      if (id === from) continue;
      const timer = realSetTimeout(() => {
        undelivered.delete(timer);
        view.events.dispatchEvent(new FakeStorageEvent(key, oldValue, newValue));
      }, 0);
      undelivered.add(timer);
    }
  }

  function change(from: string | null, key: string, value: string | null): void {
    const oldValue = values.get(key) ?? null;
    if (value === null) values.delete(key);
    else values.set(key, value);
    if (oldValue !== value) announce(from, key, oldValue, value);
  }

  function makeWindow(id: string): StorageWindow {
    const failures = new Map<StorageMethod, unknown>();
    const check = (method: StorageMethod): void => {
      if (failures.has(method)) throw failures.get(method);
    };
    const storage: Storage = {
      get length() {
        return values.size;
      },
      key: (index: number) => [...values.keys()][index] ?? null,
      getItem(key: string) {
        check('getItem');
        return values.get(String(key)) ?? null;
      },
      setItem(key: string, value: string) {
        check('setItem');
        change(id, String(key), String(value));
      },
      removeItem(key: string) {
        check('removeItem');
        change(id, String(key), null);
      },
      clear() {
        check('clear');
        if (values.size === 0) return;
        values.clear();
        announce(id, null, null, null);
      },
    };
    return {
      storage,
      events: new EventTarget(),
      failWith(method, error) {
        if (error === null) failures.delete(method);
        else failures.set(method, error);
      },
    };
  }

  return {
    window(id) {
      let view = windows.get(id);
      if (view === undefined) {
        view = makeWindow(id);
        windows.set(id, view);
      }
      return view;
    },
    get values() {
      return values;
    },
    set: (key, value) => change(null, key, value),
    remove: (key) => change(null, key, null),
  };
}
