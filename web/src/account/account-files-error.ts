// Every failure of an account file operation is this one error with one
// message: the page never tells the user more about what went wrong.
export const ACCOUNT_FILES_MESSAGE = 'La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée.';

export class AccountFilesError extends Error {
  override readonly name = 'AccountFilesError';

  constructor() {
    super(ACCOUNT_FILES_MESSAGE);
  }
}
