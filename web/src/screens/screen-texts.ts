// The frame's own texts: welcome, toolbar, sidebar, sections, windows and the
// sibling application's invitation. The shortcut key is Ctrl here.
import type { Retention } from '../workspace/workspace-controller';

export const WELCOME = Object.freeze({
  emblemAlt: 'Abeille ZORVIK',
  heading: 'ZORVIK',
  question: 'Vous êtes…',
  pickerLabel: 'Votre profil',
  back: 'Revenir à mon travail',
  note: 'Votre choix adapte la présentation et reste modifiable.',
  noteSecond: 'Il est mémorisé sur cet appareil, sans création de compte.',
  offline: 'Dialogue et Sources en ligne ne sont pas disponibles dans cette version.',
});

export type Section = 'dossiers' | 'dialogue' | 'sources' | 'account';

/** The toolbar's centre title of each section. */
export const SECTION_TITLES: Readonly<Record<Section, string>> = Object.freeze({
  dossiers: 'Dossiers',
  dialogue: 'Dialogue',
  sources: 'Sources',
  account: 'Compte',
});

/** The content area's name in each section. */
export const SECTION_NAMES: Readonly<Record<Section, string>> = Object.freeze({
  dossiers: 'Dossiers',
  dialogue: 'Dialogue',
  sources: 'Sources',
  account: 'Dossiers du compte',
});

export const TOOLBAR = Object.freeze({
  skip: 'Aller au contenu',
  storageTitle: 'Compte et conservation',
  writing: 'Enregistrement…',
  connected: 'Compte connecté',
  settingsName: 'Compte et réglages : ',
  connectedName: 'connecté',
});

export function storageText(pendingWrites: number, retention: Retention): string {
  if (pendingWrites > 0) return TOOLBAR.writing;
  return retention === 'device' ? 'Sur cet appareil' : 'Cette session';
}

export const SIDEBAR = Object.freeze({
  label: 'Barre latérale',
  navigation: 'Navigation principale',
  accountDossiers: 'Dossiers du compte',
  localDossiers: 'DOSSIERS LOCAUX',
  newDossierTitle: 'Nouveau dossier (Ctrl+N)',
  newDossierName: 'Nouveau dossier',
  searchPlaceholder: 'Rechercher',
  searchLabel: 'Rechercher un dossier',
  listLabel: 'Dossiers locaux',
  untitled: 'Dossier sans titre',
  noMatch: 'Aucun résultat.',
  noDossier: 'Aucun dossier.',
  pull: 'Récupérer du compte',
  settings: 'Réglages',
});

/** "1 dossier", "2 dossiers"; none reads "0 dossier". */
export function dossierCount(count: number): string {
  return `${count} dossier${count > 1 ? 's' : ''}`;
}

export const MESSAGES = Object.freeze({
  rawExport: 'Exporter la copie brute',
  closeMessage: 'Fermer le message',
  saving: 'Enregistrement en cours. ',
  interrupt: 'Interrompre',
});

export const DOSSIERS_EMPTY = Object.freeze({
  kicker: 'DOSSIERS LOCAUX',
  heading: 'Documents',
  choose: 'Choisissez un dossier.',
  pickTitle: 'Choisissez un dossier',
  pickText: 'Sélectionnez-le dans la barre latérale.',
  firstTitle: 'Créez votre premier dossier',
  firstText: 'Rassemblez vos documents et vos notes.',
  create: 'Nouveau dossier',
});

export const SOURCES_SECTION = Object.freeze({
  kicker: 'BIBLIOTHÈQUE',
  heading: 'Sources',
});

export const DIALOGUE = Object.freeze({
  kicker: 'DIALOGUE',
  form: 'Votre question',
  questionLabel: 'Votre question ou votre situation',
  questionPlaceholder: 'Écrivez ici votre question…',
  fold: 'Préciser ma question',
  optional: 'Facultatif',
  facts: 'Faits et dates utiles',
  factsPlaceholder: 'Les événements que vous souhaitez expliquer, avec leurs dates si vous les connaissez.',
  goal: 'Ce que vous cherchez à obtenir',
  documents: 'Documents à retrouver',
  documentsPlaceholder: 'Notez les documents utiles. Aucun fichier n’est importé à cette étape.',
  submit: 'Préparer ma question',
  free: 'Gratuit · Sans compte',
  submitHelp: 'Une fiche reprend vos informations et les points à préciser. Aucune réponse juridique n’est générée.',
  sheet: 'Votre fiche de préparation',
  read: 'Lire la fiche',
  fold_: 'Réduire',
  sheetHelp:
    'Cette fiche est un instantané de votre dernière préparation. Après une modification de la question, préparez-la à nouveau.',
  exportSheet: 'Exporter en texte',
  createDossier: 'Créer un dossier',
  organization: 'Cet espace est individuel. Le partage d’équipe et la gestion des accès ne sont pas disponibles.',
});

/** Every field of the question form takes at most this many characters. */
export const DRAFT_FIELD_MAX = 100_000;
/** A dossier made from the sheet takes this many characters of its question as title. */
export const SHEET_TITLE_MAX = 80;
export const TITLE_MAX = 200;

export const SETTINGS = Object.freeze({
  title: 'Compte et réglages',
  profile: 'Votre profil',
  changeProfile: 'Changer de profil',
  profileHelp: 'Le profil adapte la présentation. Vos notes et votre choix de conservation restent les mêmes.',
  keep: 'Conserver votre travail',
  keepHelp: 'Choisissez la conservation des notes et des copies de documents.',
  sessionTitle: 'Dans cette fenêtre',
  sessionText: 'Le travail reste en mémoire pendant cette ouverture.',
  deviceTitle: 'Sur cet appareil',
  deviceTextShell: 'Notes et documents sont chiffrés sur cet ordinateur.',
  deviceTextPlain: 'Notes et documents sont enregistrés sur cet appareil sans chiffrement.',
  serverNote:
    'Les PDF et TXT admissibles sont chiffrés sur le serveur lors de leur synchronisation. Les champs du dossier restent accessibles au service. Les autres pièces restent sur cet appareil.',
  exportAll: 'Exporter tout en texte',
  clearAll: 'Effacer questions et dossiers locaux',
});

export const CREATE = Object.freeze({
  title: 'Créer un dossier',
  name: 'Nom du dossier',
  placeholder: 'Un nom pour retrouver ce travail',
  more: 'Renseignements complémentaires',
  sheetJoined: 'La dernière fiche de préparation sera jointe.',
  submit: 'Créer le dossier',
});

export type Confirmation = 'all' | 'dossier';

export const CONFIRM = Object.freeze({
  allTitle: 'Effacer votre travail local ?',
  dossierTitle: 'Supprimer ce dossier local ?',
  allProtected:
    'Seul le travail local ouvert dans cette fenêtre sera effacé. La copie enregistrée protégée reste intacte. Votre choix de profil est conservé.',
  all: 'Vos questions, fiches de préparation et dossiers locaux seront effacés de cet espace et de son stockage local. Votre choix de profil est conservé.',
  kept: 'Les fichiers d’origine choisis et les exports déjà enregistrés ne seront pas effacés. Les dossiers du compte sont distincts.',
  running: 'Effacement en cours…',
  cancel: 'Annuler',
  allAction: 'Effacer mon travail local',
  dossierAction: 'Supprimer le dossier local',
});

export function dossierConfirmationText(title: string, protectedCopy: boolean): string {
  const name = title === '' ? 'Sans titre' : title;
  return protectedCopy
    ? `Le dossier « ${name} » sera retiré de cette fenêtre. La copie enregistrée protégée et ses documents resteront intacts.`
    : `Le dossier local « ${name} » et ses documents seront retirés de cet espace.`;
}

export const TESSIL = Object.freeze({
  linkText: 'L’app Les Tessil',
  linkTitle: 'Ouvrir la fiche de l’app Les Tessil dans l’App Store',
  close: 'Fermer et proposer plus tard',
  title: 'L’app Les Tessil',
  text: 'L’app du mouvement : agenda, messagerie et actions près de chez vous. Gratuite, sur iPhone, iPad et Mac.',
  open: 'Voir dans l’App Store',
  later: 'Plus tard',
  never: 'Ne plus proposer',
  failedPrefix: 'L’App Store n’a pas pu s’ouvrir. Cherchez « Les Tessil » ou rendez-vous sur ',
});
