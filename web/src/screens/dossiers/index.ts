// The working screens the frame mounts: the documents view of one local
// dossier, the dossier details fields (also in the new-dossier modal) and the
// account dossiers screen with its files panel. Each component states its
// props at the top of its file.
export { DossierDetailsFields, DETAIL_MAX_LENGTH } from './DossierDetailsFields';
export type { DossierDetailField, DossierDetailsFieldsProps, DossierDetailsValue } from './DossierDetailsFields';
export { DossierDocumentsView } from './DossierDocumentsView';
export type { DocumentsViewStore, DocumentsViewSync, DocumentsViewWorkspace, DossierDocumentsViewProps } from './DossierDocumentsView';
export { AccountDossiersScreen } from './AccountDossiersScreen';
export type { AccountDossiersScreenProps } from './AccountDossiersScreen';
export { AccountFilesPanel } from './AccountFilesPanel';
export type { AccountFilesPanelClient, AccountFilesPanelProps } from './AccountFilesPanel';
export type { AccountScreenClient } from './account-dossiers-model';
