// The texts of the Dialogue panel.
import { formatCount } from '../../dialogue/quote-amount';
import type { FlowPhase } from '../../dialogue/dialogue-flow';

export const PANEL_HEADING = 'Réponse et analyse juridique';
export const SIGN_IN_HINT =
  'Connectez-vous à votre compte ZORVIK dans Réglages pour obtenir une réponse sourcée. Sans compte, vous pouvez préparer et exporter votre demande et ajouter des pièces dans Dossiers.';
export const OFFLINE_HINT =
  'L’analyse en ligne n’est pas disponible dans cette version. Vous pouvez préparer et exporter votre demande, rassembler vos notes et ajouter des pièces dans Dossiers.';
export const QUOTE_NOTICE =
  'Votre question sera transmise au service ZORVIK pour établir un devis. L’analyse par les prestataires IA commencera après votre accord sur le plafond.';
export const CONSENT_LABEL = 'J’accepte le traitement externe de cette question pour obtenir une réponse.';
export const MODE_LABEL = 'Cadre de la demande';
export const MODE_LABELS = Object.freeze({ particulier: 'Situation personnelle', avocat: 'Travail professionnel d’avocat' });
export const QUOTE_ACTION = 'Obtenir un devis';
export const ACCEPT_ACTION = 'Accepter ce plafond et lancer l’analyse';
export const QUOTE_NOT_ALLOWED = 'Ce devis ne permet pas de lancer l’analyse avec votre accès actuel.';
export const QUOTE_OUTDATED = 'La question ou son cadre a changé. Obtenez un nouveau devis avant de poursuivre.';
export const CANCEL_WAIT_ACTION = 'Interrompre l’attente';
export const CANCEL_WAIT_NOTE = 'Interrompre l’attente ne confirme pas l’annulation du traitement serveur.';
export const CHECK_ACTION = 'Consulter l’état';
export const RECOVER_ACTION = 'Rechercher le résultat';
export const FIND_ACTION = 'Retrouver la demande';
export const RESERVED_TEXT = 'Votre demande est enregistrée. L’analyse n’a pas encore été lancée.';
export const START_ACTION = 'Lancer l’analyse au plafond accepté';
export const RESULT_HEADING = 'Réponse à votre question';
export const SENT_QUESTION_LABEL = 'Question transmise';
export const CITED_SOURCES_HEADING = 'Sources citées';
export const REFERENCE_TO_CHECK = 'Référence à contrôler';
export const OPEN_SOURCE_ACTION = 'Ouvrir la source';
export const OPENING_REQUESTED = 'L’ouverture de la source a été demandée à votre appareil.';
export const OPENING_UNCONFIRMED = 'L’ouverture de cette source n’a pas pu être confirmée.';
export const NEW_QUESTION_ACTION = 'Nouvelle question';
export const PREVIOUS_LIMIT_TEXT =
  'Cette session conserve déjà 64 analyses précédentes. Conservez vos résultats avant de fermer ou de changer de session.';
export const ACTION_UNAVAILABLE = 'Cette action n’est plus disponible. Consultez l’état de votre demande.';

export function quoteCeilingText(amount: string): string {
  return `Plafond de cette analyse : ${amount}`;
}

export function tooLongText(characters: number): string {
  return `La question contient ${formatCount(characters)} caractères. Le service en accepte 4 000. Votre copie locale est conservée : réduisez la question que vous souhaitez transmettre.`;
}

export function waitingText(phase: FlowPhase): string {
  switch (phase) {
    case 'quoting':
      return 'Établissement du devis…';
    case 'reserving':
      return 'Enregistrement de votre demande…';
    case 'dispatching':
      return 'Analyse en cours…';
    default:
      return 'Consultation de votre demande…';
  }
}

export function previousHeading(count: number): string {
  return `Analyses précédentes (${count})`;
}
