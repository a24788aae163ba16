// What the frame hands to the working screens it mounts: the dossier
// documents view of the selected local dossier, the account dossiers screen
// of the signed-in session, and the dossier details fields (shared by the
// view's information card and the frame's new-dossier window).
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import type { LocalDocumentStore } from '../documents/store';
import type { SyncState } from '../sync/sync-state';
import type { Profile } from '../workspace/profile';
import type { DossierDetailsInput, Retention, WorkspaceController } from '../workspace/workspace-controller';
import type { LocalDossier } from '../workspace/workspace-record';

export type DossierDetailField = keyof DossierDetailsInput;

export interface DossierDetailsFieldsProps {
  /** Makes the fields' ids: prefix + "-category", "-related", "-reference". */
  idPrefix: 'dossier' | 'new';
  /** Names the linked-person field; null before any profile was chosen. */
  profile: Profile | null;
  details: DossierDetailsInput;
  onChange: (field: DossierDetailField, value: string) => void;
  disabled?: boolean;
}

export interface DossierDocumentsViewProps {
  dossier: LocalDossier;
  workspace: WorkspaceController;
  documents: LocalDocumentStore;
  sync: SyncState;
  profile: Profile | null;
  retention: Retention;
  documentsReady: boolean;
  /** A protection state is set or a deletion runs: the view's actions are off. */
  disabled: boolean;
  /** The page runs in the native shell. */
  inShell: boolean;
  /** Saves a local text through the frame (its notice, its fallback window). */
  exportText: (text: string, name: string) => void;
  /** Opens the frame's confirmation to delete this dossier. */
  askDelete: () => void;
}

export interface AccountDossiersScreenProps {
  client: AccountDossiersClient;
  files: AccountFilesClient | null;
  /** The local dossier selected in the sidebar (the copy fold), or null. */
  localDossier: LocalDossier | null;
}
