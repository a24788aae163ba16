// The results of a dossier's synchronisation: the reasons it gives, the
// frozen result, and `finish`, which ends a step with a result from wherever
// the step is (the engine's entry point turns it back into the answer).
import { LOCAL_ONLY_NAMES, type LocalOnlyField } from './shared-fields';
import type { FileCounts, SyncResult, SyncStatus } from './sync-engine-types';

export const SYNC_MESSAGES = Object.freeze({
  unavailable: 'La synchronisation est indisponible.',
  needsProtectedStorage: 'La synchronisation exige un stockage protégé sur cet appareil.',
  busy: 'Une synchronisation est déjà en cours.',
  localGone: 'Le dossier local n’est plus disponible.',
  otherAccount: 'Ce dossier est associé à un autre compte.',
  journalFull: 'La capacité du suivi de synchronisation est atteinte.',
  replayExpired: 'La réponse précédente doit être rapprochée du compte avant une nouvelle tentative.',
  answerNotRecorded: 'Le suivi de la réponse ne peut pas être enregistré.',
  accountChanged: 'Le dossier du compte a changé pendant la synchronisation.',
  uncertain: 'La réponse du compte est incertaine ; la même opération sera reprise sans doublon.',
  localChanged: 'Le dossier local a changé pendant la synchronisation.',
  notConfirmed: 'Le dossier dépasse les limites du compte ou sa synchronisation n’a pas pu être confirmée.',
  filesInaccessible: 'Les pièces du compte ne sont pas accessibles pour cette session.',
  filesNotListed: 'La liste des pièces du compte n’a pas pu être lue.',
  interrupted: 'Synchronisation interrompue.',
  filesFailed: 'Certaines pièces n’ont pas pu être synchronisées ; elles restent disponibles dans leur emplacement actuel.',
  filesLocalOnly: 'Certaines pièces restent sur cet appareil.',
});

export const NO_FILES: FileCounts = Object.freeze({ uploaded: 0, downloaded: 0, localOnly: 0, failed: 0 });

/** Ends the current step with a result. */
export class Finished extends Error {
  constructor(readonly result: SyncResult) {
    super();
  }
}

export function result(status: SyncStatus, reason?: string, extra: Partial<SyncResult> = {}): SyncResult {
  return Object.freeze({ status, ...(reason !== undefined ? { reason } : {}), ...extra });
}

export function finish(status: SyncStatus, reason?: string, extra: Partial<SyncResult> = {}): never {
  throw new Finished(result(status, reason, extra));
}

/** Adds what the preparation keeps on the device to any result. */
export function withLocalOnly(outcome: SyncResult, fields: readonly LocalOnlyField[]): SyncResult {
  if (fields.length === 0) return outcome;
  const sentence = `Les champs ${fields.map((field) => `« ${LOCAL_ONLY_NAMES[field]} »`).join(', ')} de la préparation restent locaux.`;
  return Object.freeze({
    ...outcome,
    status: outcome.status === 'synchronized' ? 'partial' : outcome.status,
    reason: outcome.reason !== undefined ? `${outcome.reason} ${sentence}` : sentence,
    localOnlyPreparation: Object.freeze([...fields]),
  });
}
