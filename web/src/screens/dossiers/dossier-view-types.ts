// What the documents view of a dossier stands on (narrow views of what the
// frame holds) and the item its reading pane shows.
import type { LocalDocument } from '../../documents/records/document';
import type { AddedDocument, DocumentFile } from '../../documents/store';
import type { DossierField } from '../../workspace/workspace-controller';
import type { LocalDossier } from '../../workspace/workspace-record';

export interface DocumentsViewWorkspace {
  editDossier(dossier: LocalDossier, field: DossierField, value: string): boolean;
}

export interface DocumentsViewStore {
  readonly revision: number;
  readonly ready: boolean;
  readonly error: string;
  subscribe(listener: () => void): () => void;
  list(dossierId: string, query?: string): LocalDocument[];
  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument>;
  remove(dossierId: string, documentId: string): Promise<void>;
  /** Readies the reading of documents: the person is about to add some. */
  prepareAdding(): void;
  /** The files an end cut short while they were being added to the dossier, told once. */
  takeInterrupted(dossierId: string): readonly string[];
}

export interface DocumentsViewSync {
  readonly snapshot: { readonly ready: boolean; readonly busy: boolean };
  subscribe(listener: () => void): () => void;
  synchronize(localId: string): Promise<unknown>;
}

/** The item the reading pane shows: the notes, the sheet, one document, or nothing. */
export type Selection = { readonly kind: 'notes' } | { readonly kind: 'preparation' } | { readonly kind: 'document'; readonly id: string } | null;
