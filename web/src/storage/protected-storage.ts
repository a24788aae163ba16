// The page-wide protected-storage state and the start-up step that fills it.
//
// In protected mode (the page runs in the native shell) everything the page
// stores on the device is sealed with the local data key from the vault.
// `openProtectedStorage` runs once before the first render: it obtains the
// key (never creating one while sealed data exists, which a new key would
// make unreadable), opens the sealed workspace storage, and only when every
// step succeeded publishes the key and that storage. A failed start leaves
// the page in protected mode without a key for its whole life; the stores
// then refuse to store anything (see the workspace store's "unavailable").

import type { DocumentBackendSlot } from '../documents/storage/backend';
import { systemClock, type Clock } from '../lib/clock';
import { findShellCommands, type InvokeFunction } from '../native/invoke';
import { ProtectedWorkspaceStorage } from '../workspace/protected-workspace-storage';
import {
  ENCRYPTED_WORKSPACE_KEY,
  pageLocalStorage,
  pageLocks,
  workspaceLock,
  type WorkspaceStorage,
} from '../workspace/workspace-storage';
import { importLocalDataKey } from '../protection/aes-gcm';
import { hasSealedDocuments } from '../documents/storage/encrypted-document-database';
import { readLocalDataKey } from '../protection/local-data-key';
import { createRoomCheck } from './room-check';

export const ENCRYPTED_JOURNAL_KEY = 'zorvik.sync.encrypted.v1';

// A vault call that fails is tried again: the keychain may still be coming
// up. Twenty tries a tenth of a second apart bound the start's wait.
const KEY_READ_TRIES = 20;
const KEY_READ_PAUSE_MS = 100;

/** The page facilities the start step uses; tests replace them. */
export interface ProtectionEnvironment {
  /** The shell's command function, or undefined outside the shell. */
  invoke(): InvokeFunction | undefined;
  indexedDB(): IDBFactory | undefined;
  subtle(): SubtleCrypto | undefined;
  localStorage(): Storage | null;
  locks(): LockManager | null;
  /** Settles once the document has finished loading. */
  whenLoaded(): Promise<void>;
  /** Times the pauses between key reads. */
  clock: Clock;
}

export const pageEnvironment: ProtectionEnvironment = {
  invoke: () => findShellCommands()?.invoke,
  indexedDB: () => globalThis.indexedDB,
  subtle: () => globalThis.crypto?.subtle,
  localStorage: pageLocalStorage,
  locks: pageLocks,
  whenLoaded() {
    if (document.readyState === 'complete') return Promise.resolve();
    return new Promise((resolve) => window.addEventListener('load', () => resolve(), { once: true }));
  },
  clock: systemClock,
};

export interface ProtectedStorage {
  openProtectedStorage(): Promise<boolean>;
  /** The protected workspace storage (or null) in protected mode; the given storage in plain mode. */
  workspaceStorage(storage: Storage | null): WorkspaceStorage | null;
  protectedKey(): CryptoKey | null;
  isProtectedMode(): boolean;
  documentBackendSlot(): DocumentBackendSlot;
}

export function createProtectedStorage(environment: ProtectionEnvironment = pageEnvironment): ProtectedStorage {
  let protectedMode = false;
  let key: CryptoKey | null = null;
  let workspace: ProtectedWorkspaceStorage | null = null;
  let opening: Promise<boolean> | null = null;

  async function obtainKey(invoke: InvokeFunction, sealedDataExists: boolean): Promise<Uint8Array<ArrayBuffer>> {
    for (let attempt = 0; attempt < KEY_READ_TRIES; attempt += 1) {
      try {
        const bytes = await readLocalDataKey(invoke, false);
        if (bytes !== null) return bytes;
        break;
      } catch {
        await new Promise<void>((resolve) => environment.clock.schedule(KEY_READ_PAUSE_MS, resolve));
      }
    }
    if (sealedDataExists) throw new Error('sealed data exists without its key');
    const created = await readLocalDataKey(invoke, true);
    if (created === null) throw new Error('no local data key created');
    return created;
  }

  async function open(): Promise<boolean> {
    protectedMode = true;
    key = null;
    workspace = null;
    try {
      await environment.whenLoaded();
      const invoke = environment.invoke();
      const indexedDB = environment.indexedDB();
      if (invoke === undefined || indexedDB === undefined || environment.subtle() === undefined) return false;
      const storage = environment.localStorage();
      if (storage === null) return false;
      const sealedDataExists =
        storage.getItem(ENCRYPTED_WORKSPACE_KEY) !== null ||
        storage.getItem(ENCRYPTED_JOURNAL_KEY) !== null ||
        (await hasSealedDocuments(indexedDB));
      const imported = await importLocalDataKey(await obtainKey(invoke, sealedDataExists));
      const lock = workspaceLock(environment.locks());
      if (lock === null) return false;
      const room = createRoomCheck(indexedDB);
      await room.prepare();
      const opened = await ProtectedWorkspaceStorage.open(imported, storage, lock, () => room.check());
      // Published only now, all together.
      key = imported;
      workspace = opened;
      return true;
    } catch {
      return false;
    }
  }

  return {
    openProtectedStorage() {
      opening ??= open();
      return opening;
    },
    workspaceStorage(storage) {
      return protectedMode ? workspace : storage;
    },
    protectedKey: () => key,
    isProtectedMode: () => protectedMode,
    documentBackendSlot() {
      if (!protectedMode) return { kind: 'unset' };
      return key === null ? { kind: 'none' } : { kind: 'encrypted', key };
    },
  };
}

// The one state of this page.
const page = createProtectedStorage();

/** Obtains the local data key and opens the sealed stores; answers false on any failure, never throws. */
export const openProtectedStorage = (): Promise<boolean> => page.openProtectedStorage();
export const workspaceStorage = (storage: Storage | null): WorkspaceStorage | null => page.workspaceStorage(storage);
export const protectedKey = (): CryptoKey | null => page.protectedKey();
export const isProtectedMode = (): boolean => page.isProtectedMode();
export const documentBackendSlot = (): DocumentBackendSlot => page.documentBackendSlot();
