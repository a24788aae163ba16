// The error of the sign-in port. The native side never says why it refused,
// so neither does this error: only what the page can act on.
export type MacAuthorizationErrorCode = 'invalid_request' | 'unavailable' | 'cancelled' | 'busy';

// Shown to the user; it names the machine the program runs on.
export const MAC_AUTHORIZATION_MESSAGE = 'La connexion n’est pas disponible sur cet ordinateur.';

export class MacAuthorizationError extends Error {
  override readonly name = 'MacAuthorizationError';
  readonly code: MacAuthorizationErrorCode;

  constructor(code: MacAuthorizationErrorCode) {
    super(MAC_AUTHORIZATION_MESSAGE);
    this.code = code;
  }
}
