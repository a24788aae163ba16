// The texts of the Sources view.
export const SOURCES_TEXTS = Object.freeze({
  sessionOpen: ['Session ouverte', 'Aucun Dialogue connecté n’est disponible pour afficher les citations de cette session.'],
  noSession: [
    'Vos sources dans ZORVIK',
    'Les références citées dans les réponses de votre session connectée seront rassemblées ici. Vous pouvez continuer à préparer vos questions sans compte.',
  ],
  closed: ['Session fermée', 'Les citations de cette session ne sont plus affichées.'],
  open: [
    'Sources des réponses',
    'Ces références ont été fournies avec les réponses de cette session. Leur présence ne confirme ni leur contenu ni leur applicabilité.',
  ],
  answersWithout: ['Réponses reçues sans citation', 'Les réponses reçues dans cette session ne contiennent aucune citation.'],
  nothingYet: [
    'Aucune citation reçue pour le moment',
    'Les références apparaîtront ici lorsqu’une réponse de votre Dialogue en contiendra.',
  ],
} as const);

/** The decorative cells shown before any session: label and example. */
export const PREVIEW_CELLS = Object.freeze([
  ['Codes', 'Code civil · article 1240'],
  ['Arrêts', 'Cour de cassation · chambre civile'],
  ['Doctrine', 'Commentaire · revue juridique'],
] as const);

export const AWAITING_TEXT =
  'Une demande reste à confirmer dans Dialogue. Cet écran conserve les citations déjà reçues et ne relance aucune analyse.';
export const GROUP_WITHOUT_CITATIONS = 'Cette réponse ne contient aucune citation.';
export const UNVERIFIED = 'Référence non vérifiée';
export const RECEIVED_ID = 'Identifiant reçu';
export const RECEIVED_REFERENCE = 'Référence reçue';
export const RECEIVED_DESTINATION = 'Destination reçue';
export const NO_DESTINATION = 'Aucune destination fournie.';
export const NOT_OPENABLE = 'Cette destination ne permet pas une ouverture contrôlée.';
export const OPEN_ACTION = 'Ouvrir la source';
export const OPENING = 'Ouverture demandée…';
export const OPENED_NOTICE =
  'L’ouverture de la source a été demandée à votre appareil. Cette demande ne confirme pas une lecture ou une vérification.';
export const OPEN_FAILED_NOTICE = 'L’ouverture de cette source n’a pas pu être confirmée.';

const plural = (count: number, one: string, many: string) => (count > 1 ? many : one);

export function summaryText(total: number, responseCount: number): string {
  return `${total} ${plural(total, 'citation reçue', 'citations reçues')} dans ${responseCount} ${plural(responseCount, 'réponse', 'réponses')}.`;
}

export function groupHeading(current: boolean, ordinal: number, count: number): string {
  const name = current ? 'Analyse courante' : `Analyse précédente ${ordinal}`;
  return `${name} (${count} ${plural(count, 'citation', 'citations')})`;
}
