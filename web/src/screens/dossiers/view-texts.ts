// The French texts of the dossier documents view, the dossier details, the
// account dossiers screen and the account files panel, exactly as the user
// reads them, with the few that are built from counts and names.
import type { Profile } from '../../workspace/profile';

export const DETAILS_TEXTS = Object.freeze({
  category: 'Type de dossier ',
  unspecified: 'Non précisé',
  reference: 'Référence ',
  optional: 'Facultatif',
});

/** The linked-person field's label follows the profile. */
export function relatedLabel(profile: Profile | null): string {
  switch (profile) {
    case 'lawyer':
    case 'professional':
      return 'Client ou personne concernée';
    case 'magistrate':
      return 'Personne ou partie concernée';
    case 'student':
      return 'Sujet ou intitulé lié';
    default:
      return 'Personne ou intitulé lié';
  }
}

export const VIEW_TEXTS = Object.freeze({
  region: 'Documents du dossier',
  kicker: 'DOSSIER LOCAL',
  heading: 'Documents',
  addName: 'Ajouter des documents',
  addTooltip: 'Ajouter des documents (Ctrl+O)',
  searchLabel: 'Rechercher dans les documents',
  searchPlaceholder: 'Rechercher dans les pièces',
  dossierCaption: 'DOSSIER',
  notes: 'Notes',
  notesFilled: 'Notes du dossier',
  notesEmpty: 'Ajouter des notes',
  sheet: 'Fiche de préparation',
  sheetAttached: 'Fiche jointe',
  piecesCaption: 'PIÈCES ',
  opening: 'Ouverture des documents…',
  noResult: 'Aucun résultat.',
  noPiece: 'Aucune pièce ajoutée.',
  piecesList: 'Pièces du dossier',
  addPieces: ' Ajouter des pièces',
  interrupt: 'Interrompre',
  addFailed: 'Ajout impossible.',
  batchInterrupted: ' Ajout interrompu.',
  dropOverlay: 'Déposer les documents dans ce dossier',
  rename: 'Renommer le dossier',
  untitled: 'Dossier sans titre',
  titleField: 'Nom du dossier',
  synchronize: 'Synchroniser',
  synchronizeTooltip: 'Synchroniser la fiche et les PDF/TXT admissibles avec le compte',
  synchronizing: 'Synchronisation…',
  exportNotes: 'Exporter les notes du dossier',
  infoCard: 'Informations du dossier',
  infoHeading: 'Informations',
  keptOnDevice: 'Conservé sur cet appareil',
  keptForSession: 'Conservé pendant cette ouverture',
  deleteDossier: ' Supprimer le dossier',
  autosave: 'Enregistrement automatique',
  notesForSession: 'Conservées pour cette ouverture',
  notesLabel: 'Notes du dossier',
  notesPlaceholder: 'Écrire une note…',
  pieceCaption: 'PIÈCE',
  showText: 'Texte',
  showPreview: 'Aperçu',
  saveOriginal: 'Enregistrer l’original',
  originalRequested: 'L’enregistrement de l’original a été demandé.',
  removePiece: 'Retirer la pièce',
  removeQuestion: 'Retirer cette pièce du dossier ?',
  cancel: 'Annuler',
  remove: 'Retirer',
  removed: 'Document retiré du dossier.',
  removeFailed: 'Le document n’a pas pu être retiré.',
  imageKept: 'Image conservée.',
  noText: 'Aucun texte n’a été extrait de ce document.',
  partial: 'Le texte a été partiellement indexé.',
  selectPiece: 'Sélectionnez une pièce',
  selectPieceHint: 'Choisissez un document ou ouvrez vos notes.',
  ready: 'Votre dossier est prêt',
  readyHint: 'Ajoutez des pièces ou commencez par vos notes.',
});

/** "Ajout de bail.pdf (2/3)…" while a batch adds its files one by one. */
export function addingStatus(name: string, position: number, count: number): string {
  return `Ajout de ${name} (${position}/${count})…`;
}

/** A failed file of a batch: its name and why. */
export function batchErrorLine(name: string, message: string): string {
  return `${name} : ${message}`;
}

/** What a finished batch says: "2 documents ajoutés, 1 déjà présent." and whether it was interrupted. */
export function batchSummary(added: number, duplicates: number, interrupted: boolean): string {
  const s = added > 1 ? 's' : '';
  let text = `${added} document${s} ajouté${s}`;
  if (duplicates > 0) text += `, ${duplicates} déjà présent${duplicates > 1 ? 's' : ''}`;
  text += '.';
  if (interrupted) text += VIEW_TEXTS.batchInterrupted;
  return text;
}

const MIB = 1_048_576;
const KIB = 1_024;
const oneDecimal = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const shortDate = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', year: 'numeric' });

/** From 1 MiB the size in MiB with one decimal ("2,5 Mio"), below it in KiB rounded up ("13 Kio"). */
export function formatSize(bytes: number): string {
  if (bytes >= MIB) return `${oneDecimal.format(bytes / MIB)} Mio`;
  return `${Math.ceil(bytes / KIB)} Kio`;
}

/** A document's date in French: numeric day, short month, numeric year ("5 janv. 2024"); empty when unreadable. */
export function formatDate(iso: string): string {
  const time = Date.parse(iso);
  return Number.isFinite(time) ? shortDate.format(time) : '';
}

export const ACCOUNT_TEXTS = Object.freeze({
  section: 'Dossiers du compte',
  kicker: 'COMPTE ZORVIK',
  heading: 'Dossiers du compte',
  load: 'Charger',
  refresh: 'Actualiser',
  create: 'Nouveau',
  loading: 'Chargement…',
  loadFirst: 'Chargez les dossiers de votre compte.',
  list: 'Dossiers du compte',
  empty: 'Aucun dossier.',
  question: 'Question',
  notes: 'Notes',
  referencePrefix: 'Référence : ',
  accountFiles: 'Pièces du compte',
  edit: 'Modifier',
  delete: 'Supprimer',
  editHeading: 'Modifier le dossier',
  newHeading: 'Nouveau dossier du compte',
  close: 'Fermer',
  title: 'Titre',
  copyFold: 'Copier depuis le dossier local',
  copyTitle: 'Copier explicitement le titre',
  copyNotes: 'Copier explicitement les notes',
  copyQuestion: 'Copier explicitement la question',
  otherFold: 'Autres renseignements',
  mode: 'Mode',
  modeIndividual: 'Particulier',
  modeLawyer: 'Avocat',
  status: 'Statut',
  statusActive: 'Actif',
  statusArchived: 'Archivé',
  tags: 'Étiquettes',
  tagPrefix: 'Étiquette ',
  removeTag: 'Retirer',
  addTag: 'Ajouter une étiquette',
  reference: 'Référence',
  due: 'Échéance (AAAA-MM-JJ)',
  check: 'Vérifier avant envoi',
  askDelete: 'Supprimer ce dossier du compte ?',
  askUpdate: 'Enregistrer les modifications ?',
  askCreate: 'Créer ce dossier du compte ?',
  uncertain: 'La réponse du serveur est incertaine. La même demande peut être reprise sans créer une nouvelle intention.',
  replay: 'Reprendre la demande',
  confirm: 'Confirmer',
  abandon: 'Abandonner le suivi',
  abandoned: 'Suivi local abandonné. Consultez le compte avant toute nouvelle demande.',
  cancel: 'Annuler',
  deleted: 'Suppression confirmée pour le dossier du compte. Les dossiers locaux sont inchangés.',
  confirmed: 'Dossier du compte confirmé. Les dossiers locaux sont inchangés.',
  unconfirmed: 'La demande n’a pas pu être confirmée.',
  conflict: 'Le dossier du compte a changé. Votre proposition reste dans le formulaire.',
  takeAccountVersion: 'Reprendre la version du compte',
});

/** "3 dossier(s) chargé(s)." after a list. */
export function dossiersLoaded(count: number): string {
  return `${count} dossier(s) chargé(s).`;
}

export const FILES_TEXTS = Object.freeze({
  panel: 'Pièces du dossier du compte',
  help: 'Les pièces du compte s’ouvrent dans l’application.',
  read: 'Lire les pièces de ce dossier',
  open: 'Ouvrir',
  empty: 'Aucune pièce dans cette liste reçue.',
  cancel: 'Annuler la demande en cours',
  failed: 'La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée.',
  close: 'Fermer',
});

/** "2 pièce(s) chargée(s)." after a list. */
export function filesLoaded(count: number): string {
  return `${count} pièce(s) chargée(s).`;
}
