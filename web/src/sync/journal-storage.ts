// Where the synchronisation journal lives: sealed in the page's local storage
// under "zorvik.sync.encrypted.v1", written only under the cross-window lock
// "zorvik.sync.v1.write", and only over the sealed text this page last read
// or wrote, so a journal another window changed is never overwritten. Every
// write is opened back and read back before it counts.
//
//   const storage = await openSyncJournalStorage(pageJournalEnvironment());   // null outside protected mode
//   const engine = createDossierSyncEngine({ ..., journal: storage });
import { trackWrite } from '../lib/writes-in-flight';
import { ENCRYPTED_JOURNAL_KEY, isProtectedMode, protectedKey } from '../storage/protected-storage';
import { JOURNAL_ADDITIONAL_DATA, openText, sealText } from '../protection/sealed-text';
import { pageLocalStorage, pageLocks } from '../workspace/workspace-storage';
import type { SyncJournal } from './sync-journal';

export const JOURNAL_LOCK_NAME = 'zorvik.sync.v1.write';
export const JOURNAL_TEXT_MAX = 8_000_000;

export const JOURNAL_MESSAGES = Object.freeze({
  tooLarge: 'Le suivi de synchronisation est trop volumineux.',
  changedElsewhere: 'Le suivi a changé dans une autre fenêtre.',
  unverified: 'Le suivi ne peut pas être vérifié.',
});

/** A journal write that did not happen; its message is shown to the user. */
export class SyncJournalError extends Error {
  override readonly name = 'SyncJournalError';
}

export interface SyncJournalStorage {
  /** The stored journal as parsed JSON, not yet checked; null when none is stored. */
  readonly initial: unknown;
  /** Seals and writes the journal; rejects with SyncJournalError, leaving the stored copy as it was. */
  replace(journal: SyncJournal): Promise<void>;
}

export interface JournalEnvironment {
  readonly protectedMode: boolean;
  readonly key: CryptoKey | null;
  readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  readonly locks: LockManager | null;
}

export function pageJournalEnvironment(): JournalEnvironment {
  return { protectedMode: isProtectedMode(), key: protectedKey(), storage: pageLocalStorage(), locks: pageLocks() };
}

/**
 * The journal storage, or null outside protected mode, without the local
 * data key or without Web Locks. Rejects when the stored journal cannot be
 * opened: a journal that cannot be read is never replaced by an empty one.
 */
export async function openSyncJournalStorage(environment: JournalEnvironment): Promise<SyncJournalStorage | null> {
  const { protectedMode, key, storage, locks } = environment;
  if (!protectedMode || key === null || storage === null || locks === null || typeof locks.request !== 'function') return null;
  const underLock = <T>(task: () => Promise<T>): Promise<T> =>
    locks.request(JOURNAL_LOCK_NAME, { mode: 'exclusive' }, task) as Promise<Awaited<T>> as Promise<T>;

  let last: string | null = null;
  const initial = await underLock(async () => {
    last = storage.getItem(ENCRYPTED_JOURNAL_KEY);
    if (last === null) return null;
    return JSON.parse(await openText(key, last, JOURNAL_ADDITIONAL_DATA)) as unknown;
  });

  const replace = async (journal: SyncJournal): Promise<void> => {
    const text = JSON.stringify(journal);
    if (text.length === 0 || text.length > JOURNAL_TEXT_MAX) throw new SyncJournalError(JOURNAL_MESSAGES.tooLarge);
    let sealed: string;
    try {
      sealed = await sealText(key, text, JOURNAL_ADDITIONAL_DATA);
      if ((await openText(key, sealed, JOURNAL_ADDITIONAL_DATA)) !== text) throw new Error();
    } catch {
      throw new SyncJournalError(JOURNAL_MESSAGES.unverified);
    }
    await underLock(async () => {
      let stored: string | null;
      try {
        stored = storage.getItem(ENCRYPTED_JOURNAL_KEY);
      } catch {
        throw new SyncJournalError(JOURNAL_MESSAGES.unverified);
      }
      if (stored !== last) throw new SyncJournalError(JOURNAL_MESSAGES.changedElsewhere);
      try {
        storage.setItem(ENCRYPTED_JOURNAL_KEY, sealed);
        stored = storage.getItem(ENCRYPTED_JOURNAL_KEY);
      } catch {
        throw new SyncJournalError(JOURNAL_MESSAGES.unverified);
      }
      if (stored !== sealed) throw new SyncJournalError(JOURNAL_MESSAGES.unverified);
      last = sealed;
    });
  };

  return Object.freeze({
    initial,
    replace: (journal: SyncJournal): Promise<void> => trackWrite(replace(journal)),
  });
}
