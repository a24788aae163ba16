// The account panel's texts, chosen from the application controller's
// snapshot and the last logout's outcome.
import type { ApplicationPhase } from '../../application/application-controller';
import type { LogoutOutcome, Persistence } from '../../session/session-controller';
import { ACCOUNT_DELETION_ADDRESS } from '../../account/account-deletion';

export const ACCOUNT_HEADING = 'Compte ZORVIK';

export function phaseText(phase: ApplicationPhase): string {
  switch (phase) {
    case 'connected':
      return 'Connecté';
    case 'connecting':
      return 'Connexion en cours…';
    case 'discovering':
      return 'Vérification du compte…';
    case 'closing':
      return 'Déconnexion en cours…';
    case 'unavailable':
      return 'Services du compte indisponibles.';
    case 'closed':
      return 'Session fermée.';
    default:
      return 'Non connecté';
  }
}

export function persistenceText(persistence: Persistence): string {
  switch (persistence) {
    case 'stored':
      return 'Connexion conservée dans le coffre de cet appareil.';
    case 'uncertain':
      return 'Conservation de la connexion non confirmée.';
    case 'refused':
      return 'Connexion conservée pour cette ouverture seulement.';
    default:
      return 'Connexion conservée pour cette ouverture.';
  }
}

export function errorText(code: string): string {
  switch (code) {
    case 'session_expired':
      return 'La session a expiré. Connectez-vous de nouveau.';
    case 'storage_busy':
      return 'Le nettoyage du coffre doit être confirmé avant une nouvelle connexion.';
    case 'login_cancelled':
      return 'Connexion annulée.';
    default:
      return 'Cette opération n’a pas pu être confirmée.';
  }
}

/** What a logout confirmed: the remote and the vault sentences when either is unsure, else the plain outcome. */
export function logoutText(outcome: LogoutOutcome): string {
  const unsure: string[] = [];
  if (outcome.remote === 'unknown') unsure.push('La révocation auprès du compte n’a pas été confirmée.');
  if (outcome.vault === 'failed' || outcome.vault === 'unknown') {
    unsure.push('L’effacement de la connexion sur cet appareil n’a pas été confirmé.');
  }
  if (unsure.length > 0) return unsure.join(' ');
  return outcome.remote === 'confirmed' ? 'Déconnexion confirmée.' : 'Session locale fermée.';
}

export const LOGOUT_REJECTED_TEXT = 'La déconnexion n’a pas pu être confirmée.';
export const DELETION_OPENED_TEXT = 'La page de suppression s’est ouverte dans votre navigateur.';
export const DELETION_FAILED_TEXT = `La page n’a pas pu s’ouvrir. Rendez-vous sur ${ACCOUNT_DELETION_ADDRESS}.`;
export const DELETION_HELP_TEXT =
  'La suppression du compte se fait sur le site, dans votre navigateur. Vos dossiers locaux restent sur cet ordinateur.';
