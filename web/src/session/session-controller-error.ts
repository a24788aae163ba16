// The error of the session controller. Its message is one of four texts the
// account panel can show; the code says what happened, and serverEffect
// whether the service may have acted ("unknown" once a sign-in's callback was
// accepted: tokens may have been issued).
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

function messageOf(code: SessionErrorCode): string {
  switch (code) {
    case 'session_expired':
      return 'La session a expiré. Relancez la connexion.';
    case 'storage_busy':
      return 'Le nettoyage du coffre doit être confirmé avant une nouvelle connexion.';
    case 'login_in_progress':
      return 'Une connexion est déjà en cours.';
    case 'exchange_failed':
      return 'La connexion n’a pas pu être confirmée.';
    default:
      return 'Cette session de connexion n’est plus disponible.';
  }
}

export class SessionControllerError extends Error {
  override readonly name = 'SessionControllerError';
  readonly code: SessionErrorCode;
  readonly serverEffect: SessionServerEffect;

  constructor(code: SessionErrorCode, serverEffect: SessionServerEffect = 'not-submitted') {
    super(messageOf(code));
    this.code = code;
    this.serverEffect = serverEffect;
  }
}

/** The controller's error for `code`; the service did nothing unless `serverEffect` says otherwise. */
export function sessionError(code: SessionErrorCode, serverEffect: SessionServerEffect = 'not-submitted'): SessionControllerError {
  return new SessionControllerError(code, serverEffect);
}
