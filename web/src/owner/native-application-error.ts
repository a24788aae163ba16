// The one failure of loading the native application: whatever went wrong
// (no command object, a registration that is not ours, a port that could not
// be made), the page only learns that the connection is not configured.
export const NATIVE_APPLICATION_MESSAGE = 'La connexion de cette application n’est pas configurée.';

export class NativeApplicationError extends Error {
  override readonly name = 'NativeApplicationError';

  constructor() {
    super(NATIVE_APPLICATION_MESSAGE);
  }
}
