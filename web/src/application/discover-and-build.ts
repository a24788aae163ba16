// What one session is given once it is signed in, restored or renewed: the
// service's capabilities are discovered, then the dialogue runtime and the
// account clients the session's scopes allow are built, all bound to its
// sessionId. What was built for a generation no longer current is disposed
// before anyone sees it.
import { DialogueRuntimeError } from './application-errors';
import { ensureCurrent, publish, quietly, Superseded, type ApplicationContext } from './application-context';
import type { AccountDossiersPart, AccountFilesPart } from './application-types';
import { buildDialogueRuntime } from './dialogue-runtime';

const DOSSIERS_SCOPES = ['app:dossiers:read', 'app:dossiers:write'];
const FILES_SCOPE = 'app:dossiers:files:read';

export async function discoverAndBuild(ctx: ApplicationContext, run: number): Promise<void> {
  const { sessions, appFetch, clock, parts, registrationScopes, state } = ctx;
  const abort = new AbortController();
  state.discoveryAbort = abort;
  publish(ctx, 'discovering', null);
  const made = await buildDialogueRuntime({
    sessions,
    appFetch,
    clock,
    signal: abort.signal,
    isClosed: () => state.closed,
    parts,
    openCitation: ctx.openCitation,
    saveBackend: ctx.saveBackend,
    discoveryTimeoutMs: ctx.discoveryTimeoutMs,
  });
  let dossiers: AccountDossiersPart | null = null;
  let files: AccountFilesPart | null = null;
  const disposeMade = () => {
    quietly(() => made.close());
    if (files !== null) quietly(() => files?.dispose());
    if (dossiers !== null) quietly(() => dossiers?.dispose());
  };
  try {
    ensureCurrent(ctx, run);
    if (abort.signal.aborted) throw new Superseded();
    const { sessionId, expiresAt, services } = made;
    if (
      services.dossiersAvailable &&
      DOSSIERS_SCOPES.every((scope) => registrationScopes.includes(scope)) &&
      parts.createAccountDossiers !== undefined
    ) {
      dossiers = parts.createAccountDossiers(
        Object.freeze({ appFetch, sessionId, subjectId: services.subjectId, getSessionSnapshot: made.getSessionSnapshot }),
      );
    }
    if (
      dossiers !== null &&
      ctx.withFiles &&
      registrationScopes.includes(FILES_SCOPE) &&
      sessions.getGrantedScopes().includes(FILES_SCOPE) &&
      parts.createAccountFiles !== undefined
    ) {
      files = parts.createAccountFiles(
        Object.freeze({
          filesPort: ctx.filesPort,
          sessionId,
          expiresAt,
          clock,
          getSnapshot: () => {
            const current = sessions.getSessionSnapshot();
            if (current.sessionId !== sessionId) throw new DialogueRuntimeError('session_unavailable');
            return current;
          },
        }),
      );
    }
    ensureCurrent(ctx, run);
    if (abort.signal.aborted) throw new Superseded();
  } catch (failure) {
    disposeMade();
    throw failure;
  }
  state.discoveryAbort = null;
  state.built = made;
  state.accountDossiers = dossiers;
  state.accountFiles = files;
  publish(ctx, made.runtime !== null || dossiers !== null ? 'connected' : 'unavailable', null);
  ctx.scheduleRenewal();
}
