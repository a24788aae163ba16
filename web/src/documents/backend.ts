// Where the documents of the open dossiers are kept between sessions, and the
// page-wide slot that says which keeper this page uses.
import type { LocalDocument } from './document';

export interface DocumentBackend {
  /** Whether documents may be stored (read then, before erasing anything). */
  hasStored(): boolean;
  /** Every stored document; rejects with the backend's message. */
  read(): Promise<LocalDocument[]>;
  /** Makes the stored set exactly `documents`, in one write. */
  replace(documents: readonly LocalDocument[]): Promise<void>;
  close(): Promise<void>;
}

export const KEYCHAIN_UNAVAILABLE = 'Le trousseau de cet appareil est indisponible.';

/**
 * The backend of a protected page that got no key: nothing can be read or
 * written, and the store must assume documents exist so it never erases them.
 */
export class UnavailableDocumentBackend implements DocumentBackend {
  hasStored(): boolean {
    return true;
  }
  read(): Promise<LocalDocument[]> {
    return Promise.reject(new Error(KEYCHAIN_UNAVAILABLE));
  }
  replace(): Promise<void> {
    return Promise.reject(new Error(KEYCHAIN_UNAVAILABLE));
  }
  close(): Promise<void> {
    return Promise.resolve();
  }
}

/**
 * The page's document backend slot: "unset" in plain mode (the store then
 * keeps its documents in the plain database), "none" in protected mode until
 * the protected storage opened with its key, then the encrypted backend.
 */
export type DocumentBackendSlot =
  | { readonly kind: 'unset' }
  | { readonly kind: 'none' }
  | { readonly kind: 'backend'; readonly backend: DocumentBackend };

let slot: DocumentBackendSlot = { kind: 'unset' };

export function documentBackendSlot(): DocumentBackendSlot {
  return slot;
}

/** Set by the protected storage's start: "none" first, the encrypted backend once it has the key. */
export function setDocumentBackendSlot(next: DocumentBackendSlot): void {
  slot = next;
}

/** The backend a slot stands for; `plain` makes the plain one when the slot is unset. */
export function backendOfSlot(current: DocumentBackendSlot, plain: () => DocumentBackend): DocumentBackend {
  switch (current.kind) {
    case 'unset':
      return plain();
    case 'none':
      return new UnavailableDocumentBackend();
    case 'backend':
      return current.backend;
  }
}
