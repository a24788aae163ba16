// The error of the session controller. Its message is one of four texts the
// account panel can show; the code says what happened, and serverEffect
// whether the service may have acted ("unknown" once a sign-in's callback was
// accepted: tokens may have been issued).
import { CodedError, type MessageTable } from '../lib/coded-error';

export type SessionErrorCode =
  | 'session_expired'
  | 'storage_busy'
  | 'login_in_progress'
  | 'exchange_failed'
  | 'invalid_configuration'
  | 'clock_unavailable'
  | 'login_cancelled'
  | 'login_timeout'
  | 'session_unavailable'
  | 'controller_closed'
  | 'authorization_failed';

export type SessionServerEffect = 'not-submitted' | 'rejected' | 'unknown';

const MESSAGES: MessageTable<SessionErrorCode> = Object.freeze({
  session_expired: 'La session a expiré. Relancez la connexion.',
  storage_busy: 'Le nettoyage du coffre doit être confirmé avant une nouvelle connexion.',
  login_in_progress: 'Une connexion est déjà en cours.',
  exchange_failed: 'La connexion n’a pas pu être confirmée.',
});
const UNAVAILABLE = 'Cette session de connexion n’est plus disponible.';

export class SessionControllerError extends CodedError<SessionErrorCode> {
  override readonly name = 'SessionControllerError';
  readonly serverEffect: SessionServerEffect;

  constructor(code: SessionErrorCode, serverEffect: SessionServerEffect = 'not-submitted') {
    super(code, MESSAGES, UNAVAILABLE);
    this.serverEffect = serverEffect;
  }
}

/** The controller's error for `code`; the service did nothing unless `serverEffect` says otherwise. */
export function sessionError(code: SessionErrorCode, serverEffect: SessionServerEffect = 'not-submitted'): SessionControllerError {
  return new SessionControllerError(code, serverEffect);
}
