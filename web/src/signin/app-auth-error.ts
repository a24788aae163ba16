// The error of the PKCE attempt: what went wrong with one sign-in request, in
// words the account panel can show as they are.
import { CodedError } from '../lib/coded-error';

export type AppAuthErrorCode =
  | 'invalid_configuration'
  | 'invalid_callback'
  | 'expired_attempt'
  | 'used_attempt'
  | 'access_denied'
  | 'authorization_failed';

const MESSAGES: Readonly<Record<AppAuthErrorCode, string>> = Object.freeze({
  invalid_configuration: 'La connexion de cette application n’est pas configurée.',
  invalid_callback: 'Le retour de connexion ne correspond pas à cette demande.',
  expired_attempt: 'Cette demande de connexion a expiré. Relancez la connexion.',
  used_attempt: 'Cette demande de connexion n’est plus disponible.',
  access_denied: 'La connexion a été annulée.',
  authorization_failed: 'La connexion n’a pas abouti.',
});

export class AppAuthError extends CodedError<AppAuthErrorCode> {
  override readonly name = 'AppAuthError';

  constructor(code: AppAuthErrorCode) {
    super(code, MESSAGES, MESSAGES.authorization_failed);
  }
}
