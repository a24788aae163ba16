// Where the documents of the open dossiers are kept between sessions.
import type { LocalDocument } from '../records/document';
import type { DocumentBackend } from './document-backend';
import { EncryptedDocumentBackend } from './encrypted-backend';
import { PlainDocumentBackend, type PlainDocumentEnvironment } from './plain-backend';

/**
 * Where the local documents are kept: `unset` in plain mode (the plain
 * database), `none` in protected mode without a key (every document call
 * fails), `encrypted` once the key is published.
 */
export type DocumentBackendSlot =
  | { readonly kind: 'unset' }
  | { readonly kind: 'none' }
  | { readonly kind: 'encrypted'; readonly key: CryptoKey };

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
 * The backend a slot of the protected-storage state stands for: the plain
 * database in plain mode, nothing without a key, the sealed database over the
 * key (with the plain database as the source of its migration).
 */
export function backendForSlot(slot: DocumentBackendSlot, environment?: PlainDocumentEnvironment): DocumentBackend {
  switch (slot.kind) {
    case 'unset':
      return new PlainDocumentBackend(environment);
    case 'none':
      return new UnavailableDocumentBackend();
    case 'encrypted':
      return new EncryptedDocumentBackend(slot.key, new PlainDocumentBackend(environment), environment?.indexedDB);
  }
}

export type { DocumentBackend } from './document-backend';
