// The one error of a service answer that breaks the application's contract
// (wrong key set, wrong shape, unreadable body). Callers map it to their own
// "invalid_response".
export const API_VALIDATION_MESSAGE = 'Les données ne respectent pas le contrat de l’application.';

export class ApiValidationError extends Error {
  override readonly name = 'ApiValidationError';

  constructor() {
    super(API_VALIDATION_MESSAGE);
  }
}
