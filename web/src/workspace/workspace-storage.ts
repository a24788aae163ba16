// What the workspace store stands on: a storage with the three operations of
// the page's local storage (the page's local storage itself in plain mode, the
// sealing adapter in protected mode), and the cross-window write lock.

export const WORKSPACE_KEY = 'zorvik.workspace.v1';
export const ENCRYPTED_WORKSPACE_KEY = 'zorvik.workspace.encrypted.v1';
export const WORKSPACE_LOCK_NAME = 'zorvik.workspace.v1.write';

/**
 * What the sealing adapter answers for the workspace when the stored copy
 * changed under it. It starts with a NUL character, which no record's JSON
 * text can, so it never equals a text the store read or wrote.
 */
export const STORAGE_CHANGED = '\u0000storage-changed';

/**
 * What the sealing adapter answers when the stored copy went back to the
 * sealed copy this page itself held before its last write: the storage did
 * not keep that write (the web view takes a write in memory and returns to the
 * earlier copy when writing it to disk fails, on a full disk say). No other
 * window can write that sealed text again, each sealing drawing a fresh IV.
 */
export const STORAGE_DROPPED_WRITE = '\u0000storage-dropped-write';

export interface WorkspaceStorage {
  getItem(key: string): string | null;
  /** A promise when the storage verifies the write asynchronously; awaited. */
  setItem(key: string, value: string): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
}

/** Runs a task under the exclusive workspace write lock, in every window of the origin. */
export type WorkspaceLock = <T>(task: () => Promise<T>) => Promise<T>;

/** The lock function over the page's Web Locks, or null when the page has none. */
export function workspaceLock(locks: LockManager | null | undefined): WorkspaceLock | null {
  if (locks === null || locks === undefined || typeof locks.request !== 'function') return null;
  return <T>(task: () => Promise<T>) =>
    locks.request(WORKSPACE_LOCK_NAME, { mode: 'exclusive' }, task) as Promise<Awaited<T>> as Promise<T>;
}

/** The page's Web Locks, or null; reading navigator may throw in odd embeddings. */
export function pageLocks(): LockManager | null {
  try {
    const locks = (globalThis.navigator as { locks?: LockManager | undefined } | undefined)?.locks;
    return locks ?? null;
  } catch {
    return null;
  }
}

/** The page's local storage, or null when it cannot be reached. */
export function pageLocalStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
