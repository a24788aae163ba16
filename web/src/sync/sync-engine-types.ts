// What the dossier synchronisation engine is made with and what it answers:
// its options (the account clients, the local side, the journal), the result
// of one dossier's synchronisation and the result of bringing in the account
// dossiers.
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import type { AddedDocument, DocumentFile } from '../documents/store';
import type { LocalDocument } from '../documents/records/document';
import type { IdSource } from '../lib/uuid';
import type { LocalDossier } from '../workspace/workspace-record';
import type { SyncJournalStorage } from './journal-storage';
import type { LocalOnlyField, SharedField, SharedView } from './shared-fields';

export type SyncStatus = 'synchronized' | 'partial' | 'conflict' | 'uncertain' | 'unavailable' | 'owner_mismatch';

export interface FileCounts {
  readonly uploaded: number;
  readonly downloaded: number;
  readonly localOnly: number;
  readonly failed: number;
}

export interface SyncResult {
  readonly status: SyncStatus;
  readonly reason?: string;
  /** The shared fields changed differently on both sides. */
  readonly fields?: readonly SharedField[];
  readonly files?: FileCounts;
  /** The preparation's fields that stay on the device. */
  readonly localOnlyPreparation?: readonly LocalOnlyField[];
}

export interface PullResult {
  readonly status: 'completed' | 'partial' | 'unavailable';
  readonly imported: number;
  readonly existing: number;
  readonly failed: number;
  /** Set when documents were left aside for lack of a files client or a document store. */
  readonly filesUnavailable?: true;
}

/** The local documents as the synchronisation uses them. */
export interface SyncDocuments {
  list(dossierId: string): readonly LocalDocument[];
  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument>;
}

type Answer<T> = T | Promise<T>;

/** The local side, which the screens supply over the workspace. */
export interface SyncLocalSide {
  getLocal(localId: string): LocalDossier | null;
  /** Applies the merged view when the dossier still shows the expected one. */
  applyLocal(localId: string, expected: SharedView, merged: SharedView): Answer<boolean>;
  /** Makes a local dossier from an account view under the given id. */
  createLocal?: ((localId: string, view: SharedView) => Answer<boolean>) | undefined;
  /** Readies the documents of the dossiers, this one included. */
  ensureDocuments?: ((localId: string) => Answer<boolean>) | undefined;
}

export type SyncDossiersClient = Pick<AccountDossiersClient, 'subjectId' | 'list' | 'get' | 'prepareCreate' | 'prepareUpdate' | 'submit'>;
export type SyncFilesClient = Pick<AccountFilesClient, 'list' | 'fetch' | 'upload'>;

export interface DossierSyncEngineOptions extends SyncLocalSide {
  client: SyncDossiersClient;
  files?: SyncFilesClient | null | undefined;
  documents?: SyncDocuments | null | undefined;
  journal?: SyncJournalStorage | null | undefined;
  /** The wall clock, ms since 1970. */
  now?: () => number;
  newId?: IdSource;
}

export interface DossierSyncEngine {
  synchronize(localId: string): Promise<SyncResult>;
  pullNew(): Promise<PullResult>;
  dispose(): void;
}
