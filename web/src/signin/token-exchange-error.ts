// The error of the token client. `serverEffect` says whether the service may
// have acted: "not-submitted" (nothing left the page), "rejected" (the service
// refused it) or "unknown" (it may have issued tokens).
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

function messageOf(code: TokenExchangeErrorCode): string {
  switch (code) {
    case 'invalid_grant':
    case 'code_already_used':
      return 'Cette connexion n’est plus valable. Relancez la connexion.';
    case 'timeout':
    case 'network_unavailable':
    case 'aborted':
      return 'La connexion n’a pas pu être confirmée. Le serveur peut avoir terminé l’échange.';
    default:
      return 'La connexion à l’application n’a pas abouti.';
  }
}

export class TokenExchangeError extends Error {
  override readonly name = 'TokenExchangeError';
  readonly code: TokenExchangeErrorCode;
  readonly serverEffect: TokenServerEffect;

  constructor(code: TokenExchangeErrorCode, serverEffect: TokenServerEffect) {
    super(messageOf(code));
    this.code = code;
    this.serverEffect = serverEffect;
  }
}
