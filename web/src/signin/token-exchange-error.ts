// The error of the token client. `serverEffect` says whether the service may
// have acted: "not-submitted" (nothing left the page), "rejected" (the service
// refused it) or "unknown" (it may have issued tokens).
import { CodedError, type MessageTable } from '../lib/coded-error';

export type TokenExchangeErrorCode =
  | 'invalid_grant'
  | 'code_already_used'
  | 'timeout'
  | 'network_unavailable'
  | 'aborted'
  | 'invalid_input'
  | 'invalid_response'
  | 'invalid_request'
  | 'unauthorized_client'
  | 'unsupported_grant_type'
  | 'invalid_scope'
  | 'server_error'
  | 'temporarily_unavailable';

export type TokenServerEffect = 'not-submitted' | 'rejected' | 'unknown';

const NO_LONGER_VALID = 'Cette connexion n’est plus valable. Relancez la connexion.';
const UNCONFIRMED = 'La connexion n’a pas pu être confirmée. Le serveur peut avoir terminé l’échange.';
const MESSAGES: MessageTable<TokenExchangeErrorCode> = Object.freeze({
  invalid_grant: NO_LONGER_VALID,
  code_already_used: NO_LONGER_VALID,
  timeout: UNCONFIRMED,
  network_unavailable: UNCONFIRMED,
  aborted: UNCONFIRMED,
});
const FAILED = 'La connexion à l’application n’a pas abouti.';

export class TokenExchangeError extends CodedError<TokenExchangeErrorCode> {
  override readonly name = 'TokenExchangeError';
  readonly serverEffect: TokenServerEffect;

  constructor(code: TokenExchangeErrorCode, serverEffect: TokenServerEffect) {
    super(code, MESSAGES, FAILED);
    this.serverEffect = serverEffect;
  }
}
