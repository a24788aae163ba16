// What the workspace controller is made with and what it shows: the ports it
// drives (the memory pieces' gate, the local documents, the screens' hooks),
// the retention, the dossier inputs and the snapshot the screens render.
import type { Clock } from '../lib/clock';
import type { ProtectionState } from '../protection/protection-state';
import type { LocalWorkspaceStore } from './local-workspace-store';
import type { Profile, TextStorage } from './profile';
import type { WorkspaceRecord } from './workspace-record';

export type Retention = 'device' | 'session';

/** The register of memory-only pieces: the gate every change passes. */
export interface PiecesGate {
  reconcile(record: unknown): boolean;
  clear(): void;
  dispose(): void;
}

/** The local documents as the controller drives them. */
export interface WorkspaceDocuments {
  suspend(): void;
  configure(dossierIds: readonly string[], retention: Retention): Promise<unknown>;
}

/** What the screens do on the controller's behalf (section, search field, focus). */
export interface WorkspaceScreenHooks {
  /** Shows the Dossiers section with an empty dossier search. */
  showDossiers?(): void;
  focusQuestion?(): void;
}

export interface WorkspaceControllerOptions {
  store: LocalWorkspaceStore;
  pieces: PiecesGate;
  documents: WorkspaceDocuments;
  /** Where the profile choice is kept (the page's local storage), or null. */
  profileStorage: TextStorage | null;
  /** Cancels a text save in progress. */
  cancelTextSave?: () => void;
  screens?: WorkspaceScreenHooks;
  clock?: Pick<Clock, 'wallNow'>;
}

export type DossierField = 'title' | 'notes' | 'category' | 'related' | 'reference';

export interface DossierDetailsInput {
  readonly category: string;
  readonly related: string;
  readonly reference: string;
}

export interface WorkspaceSnapshot {
  readonly record: WorkspaceRecord;
  readonly retention: Retention;
  readonly protection: ProtectionState | null;
  /** The unreadable stored text, offered for a raw export while the copy is corrupt. */
  readonly rawCopy: string | null;
  readonly pendingWrites: number;
  /** A retention switch, a version upgrade or a synchronisation write runs. */
  readonly persisting: boolean;
  /** A deletion (one dossier or everything) runs. */
  readonly clearing: boolean;
  readonly documentsReady: boolean;
  readonly documentsError: string;
  readonly notice: string;
  /** Counts the notices shown, so a notice repeated word for word still counts as a newer one. */
  readonly noticeId: number;
  readonly error: string;
  readonly profile: Profile | null;
  readonly selectedDossierId: string | null;
  readonly sheetExpanded: boolean;
}
