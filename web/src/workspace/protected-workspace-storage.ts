// The workspace storage of protected mode: it offers the workspace store the
// three operations of a local storage for the one key "zorvik.workspace.v1"
// and keeps the record sealed under "zorvik.workspace.encrypted.v1".
//
// After each write and erasure it awaits the room check it was given: the
// web view puts local storage writes on disk later and silently, so a write
// that reads back may still be lost; a failed check makes the write fail.
//
// It remembers the sealed text it last read or wrote. Whenever the stored
// value is no longer exactly that (another window wrote, or a plain copy
// appeared), reads answer STORAGE_CHANGED and writes and erasures throw, so
// a copy this page has not seen is never overwritten.
//
// Opening it migrates an older plain copy: the plain text is sealed, written,
// read back and compared before the plain key is removed; a sealed copy and
// a differing plain copy are both kept and the opening fails. A plain copy
// that is no workspace record, with no sealed copy beside it, is left where
// it is and answered as the stored text: the store finds it corrupt and
// offers it for a raw export, and nothing is ever written over it.

import { openText, sealText, WORKSPACE_ADDITIONAL_DATA } from '../protection/sealed-text';
import { parseWorkspace } from './workspace-record';
import { ENCRYPTED_WORKSPACE_KEY, STORAGE_CHANGED, STORAGE_DROPPED_WRITE, WORKSPACE_KEY, type WorkspaceLock, type WorkspaceStorage } from './workspace-storage';

function ensure(condition: boolean): void {
  if (!condition) throw new Error('workspace storage check failed');
}

function isWorkspaceText(text: string): boolean {
  try {
    parseWorkspace(text);
    return true;
  } catch {
    return false;
  }
}

/** Settles once the storage's folder took a write; rejects when it cannot take one now. */
export type RoomCheck = () => Promise<void>;

const noCheck: RoomCheck = () => Promise.resolve();

export class ProtectedWorkspaceStorage implements WorkspaceStorage {
  private sealed: string | null;
  private opened: string | null;

  private constructor(
    private readonly key: CryptoKey,
    private readonly storage: Storage,
    sealed: string | null,
    opened: string | null,
    private readonly roomCheck: RoomCheck,
    /** A damaged plain copy left in place, or null once none is there. */
    private readonly damagedPlain: string | null = null,
  ) {
    this.sealed = sealed;
    this.opened = opened;
  }

  /** Opens (and migrates) under the write lock; throws on any failed check. */
  static async open(key: CryptoKey, storage: Storage, lock: WorkspaceLock, roomCheck: RoomCheck = noCheck): Promise<ProtectedWorkspaceStorage> {
    return lock(async () => {
      let sealed = storage.getItem(ENCRYPTED_WORKSPACE_KEY);
      const plain = storage.getItem(WORKSPACE_KEY);
      let opened: string | null = null;
      if (sealed !== null) {
        opened = await openText(key, sealed, WORKSPACE_ADDITIONAL_DATA);
        parseWorkspace(opened);
      }
      if (plain !== null && sealed === null && !isWorkspaceText(plain)) {
        return new ProtectedWorkspaceStorage(key, storage, null, plain, roomCheck, plain);
      }
      if (plain !== null) {
        parseWorkspace(plain);
        if (sealed === null) {
          const candidate = await sealText(key, plain, WORKSPACE_ADDITIONAL_DATA);
          ensure((await openText(key, candidate, WORKSPACE_ADDITIONAL_DATA)) === plain);
          ensure(storage.getItem(WORKSPACE_KEY) === plain && storage.getItem(ENCRYPTED_WORKSPACE_KEY) === null);
          storage.setItem(ENCRYPTED_WORKSPACE_KEY, candidate);
          ensure(storage.getItem(ENCRYPTED_WORKSPACE_KEY) === candidate);
          ensure((await openText(key, candidate, WORKSPACE_ADDITIONAL_DATA)) === plain);
          sealed = candidate;
          opened = plain;
        }
        // Only a verified sealed copy of exactly this text lets the plain one go.
        ensure(opened === plain);
        ensure(storage.getItem(WORKSPACE_KEY) === plain && storage.getItem(ENCRYPTED_WORKSPACE_KEY) === sealed);
        storage.removeItem(WORKSPACE_KEY);
        ensure(storage.getItem(WORKSPACE_KEY) === null);
      }
      return new ProtectedWorkspaceStorage(key, storage, sealed, opened, roomCheck);
    });
  }

  /** The sealed copy this page held before its last write or erasure; null before any. */
  private previous: string | null = null;

  private unchanged(): boolean {
    return this.storage.getItem(ENCRYPTED_WORKSPACE_KEY) === this.sealed && this.storage.getItem(WORKSPACE_KEY) === this.damagedPlain;
  }

  /** Writes and erasures: only over the sealed copy this page knows, never beside a damaged plain one. */
  private writable(): boolean {
    return this.damagedPlain === null && this.unchanged();
  }

  getItem(name: string): string | null {
    if (name !== WORKSPACE_KEY) return null;
    if (this.unchanged()) return this.opened;
    const dropped = this.previous !== null && this.storage.getItem(ENCRYPTED_WORKSPACE_KEY) === this.previous
      && this.storage.getItem(WORKSPACE_KEY) === this.damagedPlain;
    return dropped ? STORAGE_DROPPED_WRITE : STORAGE_CHANGED;
  }

  async setItem(name: string, text: string): Promise<void> {
    ensure(name === WORKSPACE_KEY && this.writable());
    parseWorkspace(text);
    const candidate = await sealText(this.key, text, WORKSPACE_ADDITIONAL_DATA);
    ensure((await openText(this.key, candidate, WORKSPACE_ADDITIONAL_DATA)) === text);
    // The sealing awaited; look again before writing.
    ensure(this.writable());
    this.storage.setItem(ENCRYPTED_WORKSPACE_KEY, candidate);
    ensure(this.storage.getItem(ENCRYPTED_WORKSPACE_KEY) === candidate);
    this.previous = this.sealed;
    this.sealed = candidate;
    this.opened = text;
    await this.roomCheck();
  }

  async removeItem(name: string): Promise<void> {
    ensure(name === WORKSPACE_KEY && this.writable());
    this.storage.removeItem(ENCRYPTED_WORKSPACE_KEY);
    ensure(this.storage.getItem(ENCRYPTED_WORKSPACE_KEY) === null);
    this.previous = this.sealed;
    this.sealed = null;
    this.opened = null;
    await this.roomCheck();
  }
}
