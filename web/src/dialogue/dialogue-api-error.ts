// The dialogue client's one error. `serverEffect` tells the flow what the
// service may have done: "not-submitted" (nothing left the page), "rejected"
// (the service refused and did nothing) or "unknown" (a POST may have taken
// effect; look the request up before sending anything else).
import { CodedError, type MessageTable } from '../lib/coded-error';

export type DialogueServerEffect = 'not-submitted' | 'rejected' | 'unknown';

/** The service's error codes, each allowed only with certain statuses. */
export const SERVICE_ERROR_CODES: ReadonlyMap<number, readonly string[]> = new Map([
  [400, ['invalid_request']],
  [401, ['authentication_required']],
  [402, ['access_not_available']],
  [403, ['insufficient_scope', 'origin_rejected', 'access_not_available']],
  [404, ['not_found']],
  [409, ['idempotency_conflict', 'access_not_available']],
  [410, ['request_expired', 'access_not_available']],
  [413, ['payload_too_large']],
  [415, ['unsupported_media_type']],
  [422, ['invalid_request']],
  [429, ['rate_limited']],
  [499, ['request_aborted']],
  [502, ['upstream_unavailable']],
  [503, ['temporarily_unavailable', 'upstream_unavailable']],
  [504, ['request_timeout']],
]);

const MESSAGES: MessageTable<string> = {
  already_dispatched: 'Consultez la demande existante pour retrouver son résultat.',
  request_expired: 'La conservation de cette demande a expiré.',
  invalid_input: 'Vérifiez la question, le consentement et le plafond accepté.',
  session_changed: 'La session a changé. Reprenez depuis le compte choisi.',
};
const UNCONFIRMED = 'La réponse du service n’a pas pu être confirmée.';

export class DialogueApiError extends CodedError<string> {
  override readonly name = 'DialogueApiError';
  readonly serverEffect: DialogueServerEffect;
  /** The HTTP status of a service error, else null. */
  readonly status: number | null;

  constructor(code: string, serverEffect: DialogueServerEffect, status: number | null = null) {
    super(code, MESSAGES, UNCONFIRMED);
    this.serverEffect = serverEffect;
    this.status = status;
  }
}
