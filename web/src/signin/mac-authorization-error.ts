// The error of the sign-in port. The native side never says why it refused,
// so neither does this error: only what the page can act on.
import { CodedError } from '../lib/coded-error';

export type MacAuthorizationErrorCode = 'invalid_request' | 'unavailable' | 'cancelled' | 'busy';

// Shown to the user; it names the machine the program runs on.
export const MAC_AUTHORIZATION_MESSAGE = 'La connexion n’est pas disponible sur cet ordinateur.';

export class MacAuthorizationError extends CodedError<MacAuthorizationErrorCode> {
  override readonly name = 'MacAuthorizationError';

  constructor(code: MacAuthorizationErrorCode) {
    // One text for every code.
    super(code, {}, MAC_AUTHORIZATION_MESSAGE);
  }
}
