// A stand-in for navigator.locks (Web Locks) shared by several simulated
// windows of the same origin.
//
//   const locks = createFakeLocks();
//   const uninstall = locks.install();             // navigator.locks = the first window's manager
//   const release = await locks.hold('zorvik.workspace.v1.write', { clientId: 'other-window' });
//   ... the code under test now waits for, or skips (ifAvailable), that lock ...
//   release();
//   locks.closeClient('other-window');             // a window closing drops its locks
//
// It follows the Web Locks rules that the page relies on: exclusive and
// shared modes granted in request order, `ifAvailable` (the callback gets
// null at once when the lock cannot be granted right away), `steal` (the
// holders' request promises reject with an AbortError), `signal` (a request
// still waiting is withdrawn and rejects with the signal's reason), the
// option combinations the standard refuses (NotSupportedError), a lock
// released when its callback's promise settles, and query().
export interface FakeLockRecord {
  readonly name: string;
  readonly mode: LockMode;
  readonly clientId: string;
}

export interface FakeLocks {
  /** The lock manager of the default window ("window-1"). */
  readonly manager: LockManager;
  /** The lock manager of another simulated window, made on first use. */
  client(clientId: string): LockManager;
  /** Takes a lock for a simulated window; resolves, once granted, to its release. */
  hold(name: string, options?: { mode?: LockMode; clientId?: string }): Promise<() => void>;
  /** A window closing: its held locks are released and its waiting requests dropped. */
  closeClient(clientId: string): void;
  /** Locks held and requests waiting, across every window. */
  snapshot(): { held: FakeLockRecord[]; pending: FakeLockRecord[] };
  /** Sets navigator.locks to the default window's manager; the answer restores it. */
  install(target?: object): () => void;
}

export const DEFAULT_CLIENT_ID = 'window-1';

interface Request {
  readonly name: string;
  readonly mode: LockMode;
  readonly clientId: string;
  readonly callback: (lock: Lock | null) => unknown;
  readonly resolve: (value: unknown) => void;
  readonly reject: (error: unknown) => void;
}

interface Held extends Request {
  readonly lock: Lock;
  stolen: boolean;
}

function domError(name: 'AbortError' | 'NotSupportedError', message: string): DOMException {
  return new DOMException(message, name);
}

export function createFakeLocks(): FakeLocks {
  const held: Held[] = [];
  const queue: Request[] = [];
  const managers = new Map<string, LockManager>();

  function grantable(request: Request): boolean {
    const before = queue.filter((other) => other.name === request.name);
    if (before.length > 0 && before[0] !== request) return false;
    const holders = held.filter((h) => h.name === request.name);
    return request.mode === 'shared' ? holders.every((h) => h.mode === 'shared') : holders.length === 0;
  }

  function release(entry: Held): void {
    const at = held.indexOf(entry);
    if (at >= 0) held.splice(at, 1);
    process();
  }

  function grant(request: Request): void {
    const lock = Object.freeze({ name: request.name, mode: request.mode }) as Lock;
    const entry: Held = { ...request, lock, stolen: false };
    held.push(entry);
    // The callback runs in a later task, never inside request() itself.
    queueMicrotask(() => {
      let result: Promise<unknown>;
      try {
        result = Promise.resolve(request.callback(lock));
      } catch (error) {
        result = Promise.reject(error);
      }
      result.then(
        (value) => {
          release(entry);
          if (!entry.stolen) request.resolve(value);
        },
        (error: unknown) => {
          release(entry);
          if (!entry.stolen) request.reject(error);
        },
      );
    });
  }

  function process(): void {
    for (let i = 0; i < queue.length; ) {
      const request = queue[i] as Request;
      if (grantable(request)) {
        queue.splice(i, 1);
        grant(request);
      } else {
        i += 1;
      }
    }
  }

  function request(clientId: string, name: string, optionsOrCallback: unknown, maybeCallback?: unknown): Promise<unknown> {
    const callback = typeof optionsOrCallback === 'function' ? optionsOrCallback : maybeCallback;
    const options = (typeof optionsOrCallback === 'function' ? {} : (optionsOrCallback ?? {})) as LockOptions;
    if (typeof callback !== 'function') {
      return Promise.reject(new TypeError('navigator.locks.request: the callback is not a function'));
    }
    const mode: LockMode = options.mode ?? 'exclusive';
    if (mode !== 'exclusive' && mode !== 'shared') {
      return Promise.reject(new TypeError(`navigator.locks.request: bad mode ${String(mode)}`));
    }
    const steal = options.steal === true;
    const ifAvailable = options.ifAvailable === true;
    const signal = options.signal;
    if (String(name).startsWith('-')) return Promise.reject(domError('NotSupportedError', 'lock names may not start with "-"'));
    if (steal && ifAvailable) return Promise.reject(domError('NotSupportedError', 'steal and ifAvailable together'));
    if (steal && mode !== 'exclusive') return Promise.reject(domError('NotSupportedError', 'steal needs exclusive mode'));
    if (signal !== undefined && (steal || ifAvailable)) {
      return Promise.reject(domError('NotSupportedError', 'signal with steal or ifAvailable'));
    }
    if (signal?.aborted) return Promise.reject(signal.reason);

    return new Promise((resolve, reject) => {
      const entry: Request = {
        name: String(name),
        mode,
        clientId,
        callback: callback as (lock: Lock | null) => unknown,
        resolve,
        reject,
      };
      if (steal) {
        for (const holder of held.filter((h) => h.name === entry.name)) {
          holder.stolen = true;
          held.splice(held.indexOf(holder), 1);
          holder.reject(domError('AbortError', 'the lock was stolen'));
        }
        grant(entry);
        return;
      }
      if (ifAvailable) {
        const free =
          queue.every((other) => other.name !== entry.name) &&
          held.every((h) => h.name !== entry.name || (mode === 'shared' && h.mode === 'shared'));
        if (free) {
          grant(entry);
        } else {
          queueMicrotask(() => {
            Promise.resolve()
              .then(() => entry.callback(null))
              .then(resolve, reject);
          });
        }
        return;
      }
      queue.push(entry);
      signal?.addEventListener(
        'abort',
        () => {
          const at = queue.indexOf(entry);
          if (at < 0) return;
          queue.splice(at, 1);
          reject(signal.reason);
          process();
        },
        { once: true },
      );
      process();
    });
  }

  function record(entry: Request): FakeLockRecord {
    return { name: entry.name, mode: entry.mode, clientId: entry.clientId };
  }

  function client(clientId: string): LockManager {
    let manager = managers.get(clientId);
    if (manager === undefined) {
      manager = Object.freeze({
        request: (name: string, optionsOrCallback: unknown, callback?: unknown) =>
          request(clientId, name, optionsOrCallback, callback),
        query: () =>
          Promise.resolve({
            held: held.map(record),
            pending: queue.map(record),
          }),
      }) as unknown as LockManager;
      managers.set(clientId, manager);
    }
    return manager;
  }

  const manager = client(DEFAULT_CLIENT_ID);

  return {
    manager,
    client,
    hold(name, options = {}) {
      const clientId = options.clientId ?? DEFAULT_CLIENT_ID;
      return new Promise<() => void>((granted, refused) => {
        client(clientId)
          .request(name, { mode: options.mode ?? 'exclusive' }, () => new Promise<void>((release) => granted(() => release())))
          .catch(refused);
      });
    },
    closeClient(clientId) {
      for (let i = queue.length - 1; i >= 0; i -= 1) {
        if ((queue[i] as Request).clientId === clientId) queue.splice(i, 1);
      }
      for (const holder of held.filter((h) => h.clientId === clientId)) {
        holder.stolen = true;
        held.splice(held.indexOf(holder), 1);
      }
      process();
    },
    snapshot: () => ({ held: held.map(record), pending: queue.map(record) }),
    install(target: object = globalThis.navigator) {
      const previous = Object.getOwnPropertyDescriptor(target, 'locks');
      Object.defineProperty(target, 'locks', { value: manager, configurable: true, enumerable: true });
      return () => {
        if (previous !== undefined) Object.defineProperty(target, 'locks', previous);
        else Reflect.deleteProperty(target, 'locks');
      };
    },
  };
}
