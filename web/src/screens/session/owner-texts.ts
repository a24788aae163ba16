// What the session section says while no application is loaded, chosen from
// the owner's snapshot alone.
import { SLOT_PREFERENCE, type RegistrationSlotName } from '../../service/client-registration';
import type { OwnerSnapshot } from '../../owner/native-application-owner';

export const OWNER_HEADING = 'Votre session ZORVIK';
export const REOPEN_TEXT = 'Rouvrez cette fenêtre pour vous connecter.';
export const WINDING_DOWN_TEXT = 'Une connexion précédente est en cours de fermeture.';

export interface OwnerSection {
  readonly heading: string;
  readonly status: string;
  /** The offered access, shown only without an error. */
  readonly help: string | null;
  /** The slot "Se connecter" connects, or null when the action is not offered. */
  readonly connectSlot: RegistrationSlotName | null;
  readonly connectDisabled: boolean;
  readonly cancelOffered: boolean;
  readonly windingDown: boolean;
}

/** The first offered slot among files, dossiers and dialogue. */
export function firstOfferedSlot(snapshot: OwnerSnapshot): RegistrationSlotName | null {
  return SLOT_PREFERENCE.find((slot) => snapshot.choices[slot] === true) ?? null;
}

function statusText(snapshot: OwnerSnapshot): string {
  if (snapshot.phase === 'loading') return 'Connexion en cours…';
  if (snapshot.error === 'cancelled') return 'Connexion interrompue.';
  if (snapshot.error !== null) return 'Connexion indisponible.';
  return 'Vous n’êtes pas connecté.';
}

function helpText(snapshot: OwnerSnapshot): string {
  if (snapshot.choices.files === true) return 'Accès à Dialogue, aux dossiers et aux pièces du compte.';
  if (snapshot.choices.dossiers) return 'Accès à Dialogue et aux dossiers du compte.';
  return 'Accès à Dialogue.';
}

/** The section's content; null in phase "local" (no section) and once a controller is loaded. */
export function ownerSection(snapshot: OwnerSnapshot): OwnerSection | null {
  if (snapshot.phase === 'local' || snapshot.controller !== null) return null;
  if (snapshot.phase === 'closed' || snapshot.phase === 'suspended') {
    return {
      heading: OWNER_HEADING,
      status: REOPEN_TEXT,
      help: null,
      connectSlot: null,
      connectDisabled: true,
      cancelOffered: false,
      windingDown: false,
    };
  }
  const slot = snapshot.error === 'configuration' ? null : firstOfferedSlot(snapshot);
  return {
    heading: OWNER_HEADING,
    status: statusText(snapshot),
    help: snapshot.error === null ? helpText(snapshot) : null,
    connectSlot: slot,
    connectDisabled: snapshot.loadingPending,
    cancelOffered: snapshot.phase === 'loading',
    windingDown: snapshot.loadingPending && snapshot.phase !== 'loading',
  };
}
