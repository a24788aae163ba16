// The account dossiers client's one error. `serverEffect` tells the caller
// what the service may have done: "not-submitted" (nothing reached it),
// "rejected" (it refused; the operation had no effect) or "unknown" (it may
// have acted: submit the same operation handle again, never a new one).
import { CodedError, type MessageTable } from '../lib/coded-error';
import type { AccountDossierRecord, AccountDossierFields } from './dossier-fields';

export type DossierServerEffect = 'not-submitted' | 'rejected' | 'unknown';

/** What a 412 answer carries: the account's current record and the fields that were proposed. */
export interface DossierConflict {
  readonly current: AccountDossierRecord;
  readonly proposed: AccountDossierFields | null;
}

/** The service's error codes, each accepted only with its status; any other pairing breaks the contract. */
export const DOSSIER_SERVICE_CODES: ReadonlyMap<number, readonly string[]> = new Map([
  [400, ['invalid_request']],
  [401, ['authentication_required']],
  [403, ['insufficient_scope', 'origin_rejected']],
  [404, ['not_found']],
  [405, ['invalid_request']],
  [409, ['idempotency_conflict', 'limit_reached', 'attachments_not_supported']],
  [410, ['idempotency_expired']],
  [412, ['precondition_failed']],
  [413, ['payload_too_large']],
  [415, ['unsupported_media_type']],
  [428, ['precondition_required']],
  [499, ['request_aborted']],
  [503, ['temporarily_unavailable']],
  [504, ['request_timeout']],
]);

const UNCERTAIN = 'La réponse est incertaine. Vous pouvez rejouer manuellement la même intention.';

export const DOSSIER_ERROR_MESSAGES: MessageTable<string> = Object.freeze({
  precondition_failed: 'Le dossier a changé. Votre proposition reste disponible.',
  session_changed: 'La session a changé. Reconnectez-vous avant de consulter les dossiers du compte.',
  invalid_input: 'Vérifiez les huit champs du dossier, sans troncature.',
  attachments_not_supported: 'Ce dossier contient une pièce et ne peut pas être supprimé ici.',
  insufficient_scope: 'Cette connexion ne permet pas cette opération sur les dossiers.',
  timeout: UNCERTAIN,
  aborted: UNCERTAIN,
  network_unavailable: UNCERTAIN,
});

export const DOSSIER_UNCONFIRMED_MESSAGE = 'La demande de dossier n’a pas pu être confirmée.';

export class AccountDossiersError extends CodedError<string> {
  override readonly name = 'AccountDossiersError';
  readonly serverEffect: DossierServerEffect;
  /** The HTTP status of a service error, else null. */
  readonly status: number | null;
  /** The current record and the proposal, for precondition_failed; else null. */
  readonly conflict: DossierConflict | null;

  constructor(code: string, serverEffect: DossierServerEffect, status: number | null = null, conflict: DossierConflict | null = null) {
    super(code, DOSSIER_ERROR_MESSAGES, DOSSIER_UNCONFIRMED_MESSAGE);
    this.serverEffect = serverEffect;
    this.status = status;
    this.conflict = conflict;
  }
}
