// The session vault over the shell's three vault commands, kept to one page
// instance at a time by an exclusive Web Lock: two windows writing the same
// keychain record would each take the other's rotated refresh token for theirs.
//
//   const vault = createMacVaultPort(invoke);      // throws without Web Locks
//   await vault.write({ value: text });
//   const back = await vault.read();                // null or the stored text
//   vault.dispose();                                // the lock goes once idle
//
// A failure never says why: every one is a VaultPortError.
import { utf8LengthWithin } from '../lib/utf8';
import type { InvokeFunction } from '../native/invoke';
import { MAX_VAULT_RECORD_BYTES } from './session-vault-record';

export const VAULT_LOCK = 'zorvik.session-vault.v1.owner';
export const VAULT_UNAVAILABLE_MESSAGE = 'Le trousseau est indisponible.';

export class VaultPortError extends Error {
  override readonly name = 'VaultPortError';

  constructor() {
    super(VAULT_UNAVAILABLE_MESSAGE);
  }
}

export interface VaultPort {
  read(): Promise<string | null>;
  write(entry: { value: string }): Promise<void>;
  clear(): Promise<void>;
  /** Forbids new operations; the lock is released once none is running. */
  dispose(): void;
}

export interface MacVaultPortOptions {
  /** The page's Web Locks (navigator.locks by default). */
  locks?: LockManager | undefined;
}

function pageLocks(): LockManager | undefined {
  try {
    return typeof navigator === 'object' ? navigator.locks : undefined;
  } catch {
    return undefined;
  }
}

export function createMacVaultPort(invoke: InvokeFunction, options: MacVaultPortOptions = {}): VaultPort {
  const locks = 'locks' in options ? options.locks : pageLocks();
  if (typeof invoke !== 'function' || typeof locks !== 'object' || locks === null || typeof locks.request !== 'function') {
    throw new VaultPortError();
  }
  const manager = locks;
  let disposed = false;
  let running = 0;
  let releaseLock: (() => void) | null = null;
  let acquiring: Promise<boolean> | null = null;

  function releaseWhenIdle(): void {
    if (disposed && running === 0 && releaseLock !== null) {
      const release = releaseLock;
      releaseLock = null;
      release();
    }
  }

  // Asked without waiting: another window holding the vault is a failure of
  // this operation, and the next operation asks again.
  function lock(): Promise<boolean> {
    if (releaseLock !== null) return Promise.resolve(true);
    acquiring ??= new Promise<boolean>((resolve) => {
      let request: Promise<unknown>;
      try {
        request = manager.request(VAULT_LOCK, { mode: 'exclusive', ifAvailable: true }, (granted) => {
          if (granted === null || disposed) {
            resolve(false);
            return undefined;
          }
          return new Promise<void>((release) => {
            releaseLock = release;
            resolve(true);
          });
        });
      } catch {
        resolve(false);
        return;
      }
      request.catch(() => {
        releaseLock = null;
        resolve(false);
      });
    }).finally(() => {
      acquiring = null;
    });
    return acquiring;
  }

  async function operate<T>(command: string, args: Record<string, unknown>, accept: (answer: unknown) => T | undefined): Promise<T> {
    if (disposed) throw new VaultPortError();
    running += 1;
    try {
      if (!(await lock()) || disposed) throw new VaultPortError();
      const answer = await invoke(command, args);
      const accepted = accept(answer);
      if (accepted === undefined) throw new VaultPortError();
      return accepted;
    } catch {
      throw new VaultPortError();
    } finally {
      running -= 1;
      releaseWhenIdle();
    }
  }

  const nothing = (answer: unknown): null | undefined => (answer === null ? null : undefined);

  return Object.freeze({
    read: () =>
      operate<string | null>('zorvik_session_read', {}, (answer) =>
        answer === null ? null : utf8LengthWithin(answer, MAX_VAULT_RECORD_BYTES) !== null ? (answer as string) : undefined,
      ),
    async write(entry: { value: string }): Promise<void> {
      const value: unknown = entry?.value;
      // Checked here so that an oversized record never reaches the command.
      if (utf8LengthWithin(value, MAX_VAULT_RECORD_BYTES) === null) throw new VaultPortError();
      await operate('zorvik_session_write', { value }, nothing);
    },
    async clear(): Promise<void> {
      await operate('zorvik_session_clear', {}, nothing);
    },
    dispose(): void {
      disposed = true;
      releaseWhenIdle();
    },
  });
}
