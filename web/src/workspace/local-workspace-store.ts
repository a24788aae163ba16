// The stored copy of the workspace record. The store reads it once at
// construction and from then on writes only over the text it last read or
// wrote itself (`baseline`), checked under the cross-window write lock just
// before each write and erasure. Anything it cannot trust (an unreadable
// copy, a copy another window changed, a storage that failed) puts it into a
// protection state for the page's life, after which it never writes again.
//
// Writes run one at a time. Each write stores the whole record, so writes
// waiting behind a running one are merged: the one waiting write takes the
// newest text, and every caller merged into it learns its outcome once that
// text has been read back. A removal is never merged and keeps its place.
//
//   const store = new LocalWorkspaceStore(workspaceStorage(localStorage), workspaceLock(navigator.locks));
//   await store.write(record);   // true, or false with store.protection set

import { trackWrite } from '../lib/writes-in-flight';
import type { ProtectionState } from '../protection/protection-state';
import { defaultWorkspace, parseWorkspace, type WorkspaceRecord } from './workspace-record';
import { STORAGE_CHANGED, STORAGE_DROPPED_WRITE, WORKSPACE_KEY, type WorkspaceLock, type WorkspaceStorage } from './workspace-storage';

export class LocalWorkspaceStore {
  readonly workspace: WorkspaceRecord;
  readonly initiallyPersisted: boolean;
  /** The stored text as read at construction, offered for a raw export when it is corrupt. */
  readonly recoveryRaw: string | null;
  private currentProtection: ProtectionState | null = null;
  private baseline: string | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  /** The write queued and not started yet, which later writes join; null when there is none. */
  private waiting: { text: string; readonly run: Promise<boolean> } | null = null;

  constructor(
    private readonly storage: WorkspaceStorage | null,
    private readonly locks: WorkspaceLock | null,
  ) {
    let workspace = defaultWorkspace();
    let stored: string | null = null;
    if (storage === null) {
      this.currentProtection = 'unavailable';
    } else {
      try {
        stored = storage.getItem(WORKSPACE_KEY);
      } catch {
        this.currentProtection = 'unavailable';
      }
    }
    if (stored === STORAGE_CHANGED) {
      // The sealed copy changed between its opening and this read: another
      // window's record, not a damaged one. It is neither shown nor offered
      // for export, and never overwritten.
      this.currentProtection = 'conflict';
      stored = null;
    } else if (stored !== null) {
      this.baseline = stored;
      try {
        workspace = parseWorkspace(stored);
      } catch {
        this.currentProtection = 'corrupt';
      }
    }
    if (this.currentProtection === null && locks === null) {
      this.currentProtection = 'unsupported';
    }
    this.workspace = workspace;
    this.recoveryRaw = stored;
    this.initiallyPersisted = stored !== null && this.currentProtection === null;
  }

  get protection(): ProtectionState | null {
    return this.currentProtection;
  }

  private protect(state: ProtectionState): void {
    this.currentProtection ??= state;
  }

  /** Compares the stored copy with the one this page knows; called on other windows' storage events. */
  detectExternalChange(): void {
    if (this.currentProtection !== null || this.storage === null) return;
    try {
      const stored = this.storage.getItem(WORKSPACE_KEY);
      if (stored === STORAGE_DROPPED_WRITE) this.protect('failure');
      else if (stored !== this.baseline) this.protect('conflict');
    } catch {
      this.protect('unavailable');
    }
  }

  write(record: WorkspaceRecord): Promise<boolean> {
    return this.enqueue(JSON.stringify(record));
  }

  remove(): Promise<boolean> {
    return this.enqueue(null);
  }

  private enqueue(text: string | null): Promise<boolean> {
    if (text !== null && this.waiting !== null) {
      // The last state wins: the waiting write stores this text instead.
      this.waiting.text = text;
      return this.waiting.run;
    }
    let slot: { text: string; readonly run: Promise<boolean> } | null = null;
    const run = trackWrite(
      this.queue.then(() => {
        if (slot === null) return this.store(null);
        if (this.waiting === slot) this.waiting = null;
        return this.store(slot.text);
      }),
    );
    // A removal closes the waiting write: later writes queue behind it.
    this.waiting = text === null ? null : (slot = { text, run });
    this.queue = run;
    return run;
  }

  private async store(text: string | null): Promise<boolean> {
    const { storage, locks } = this;
    if (this.currentProtection !== null || storage === null || locks === null) return false;
    try {
      return await locks(async () => {
        if (this.currentProtection !== null) return false;
        const stored = storage.getItem(WORKSPACE_KEY);
        if (stored === STORAGE_DROPPED_WRITE) {
          // The storage went back to an earlier copy of this page's own: a
          // write it did not keep, not another window's change.
          this.protect('failure');
          return false;
        }
        if (stored !== this.baseline) {
          this.protect('conflict');
          return false;
        }
        if (text === null) {
          await storage.removeItem(WORKSPACE_KEY);
        } else {
          // A record the next start could not read would turn into a
          // "corrupt" copy there; refuse it here instead.
          parseWorkspace(text);
          await storage.setItem(WORKSPACE_KEY, text);
        }
        // Every write is read back before it counts.
        if (storage.getItem(WORKSPACE_KEY) !== text) throw new Error('workspace write not verified');
        this.baseline = text;
        return true;
      });
    } catch {
      this.protect('failure');
      return false;
    }
  }
}
