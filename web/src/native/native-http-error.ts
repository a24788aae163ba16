// The one error of the page's native HTTP client. `serverEffect` says whether
// the service may have seen the request: "not-submitted" while nothing was
// handed to the native side, "unknown" from then on.
import { CodedError } from '../lib/coded-error';

export const NATIVE_HTTP_MESSAGE = 'Le transport natif n’a pas confirmé la réponse.';

export type NativeHttpErrorCode = 'invalid_request' | 'unavailable' | 'timeout' | 'aborted' | 'invalid_response';
export type ServerEffect = 'not-submitted' | 'rejected' | 'unknown';

export class NativeHttpError extends CodedError<NativeHttpErrorCode> {
  override readonly name = 'NativeHttpError';
  readonly serverEffect: 'not-submitted' | 'unknown';

  constructor(code: NativeHttpErrorCode, serverEffect: 'not-submitted' | 'unknown') {
    // One text for every code.
    super(code, {}, NATIVE_HTTP_MESSAGE);
    this.serverEffect = serverEffect;
  }
}

export function isNativeHttpError(error: unknown): error is NativeHttpError {
  return error instanceof NativeHttpError;
}
