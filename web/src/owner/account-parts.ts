// The two account clients as the application controller builds them for
// each signed-in session (its `ApplicationParts`): the dossiers client over
// the page's appFetch, and the files client over the page's files port.
//
//   createApplicationController({ ..., filesPort: createFilesPort(invoke), parts: { ...accountParts } });
import type { AccountDossiersContext, AccountFilesContext } from '../application/application-controller';
import { createAccountDossiersClient, type AccountDossiersClient } from '../account/account-dossiers-client';
import { createAccountFilesClient, type AccountFilesClient } from '../account/account-files-client';
import type { FilesPort } from '../account/files-port';

export function createAccountDossiersPart(context: AccountDossiersContext): AccountDossiersClient {
  return createAccountDossiersClient({
    fetch: context.appFetch,
    getSessionSnapshot: context.getSessionSnapshot,
    expectedSessionId: context.sessionId,
    subjectId: context.subjectId,
  });
}

export function createAccountFilesPart(context: AccountFilesContext): AccountFilesClient {
  return createAccountFilesClient({
    backend: context.filesPort as FilesPort,
    sessionId: context.sessionId,
    expiresAt: context.expiresAt,
    // The controller's snapshot fails once the session is another one; a
    // session keeps its end for its whole life, so the end is the context's.
    getSnapshot: () => ({ ...context.getSnapshot(), expiresAt: context.expiresAt }),
    clock: context.clock,
  });
}

export const accountParts = Object.freeze({
  createAccountDossiers: createAccountDossiersPart,
  createAccountFiles: createAccountFilesPart,
});
