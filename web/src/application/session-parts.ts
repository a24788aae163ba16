// What one session is given once it is signed in, restored or renewed, and
// the one owner of it: the service's capabilities are discovered, then the
// dialogue runtime and the account clients the session's scopes allow are
// built, all bound to its sessionId. What was built for a run no longer
// current is disposed before anyone sees it; what was kept is disposed by the
// next tear-down.
import { DialogueRuntimeError } from './application-errors';
import type { ApplicationSettings } from './application-settings';
import type { AccountDossiersPart, AccountFilesPart } from './application-types';
import { buildDialogueRuntime, type BuiltRuntime, type DialogueRuntime } from './dialogue-runtime';

const DOSSIERS_SCOPES = ['app:dossiers:read', 'app:dossiers:write'];
const FILES_SCOPE = 'app:dossiers:files:read';

/** How a build knows whether its run still counts. */
export interface BuildRun {
  /** The application controller has closed. */
  isClosed(): boolean;
  /** The run is still the controller's current one, and it is open. */
  isCurrent(): boolean;
  /** Called once the discovery can be aborted by a tear-down, before it starts. */
  started(): void;
}

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // Tearing down goes on whatever one part does.
  }
}

export class SessionParts {
  readonly #settings: ApplicationSettings;
  #discoveryAbort: AbortController | null = null;
  #built: BuiltRuntime | null = null;
  #accountDossiers: AccountDossiersPart | null = null;
  #accountFiles: AccountFilesPart | null = null;

  constructor(settings: ApplicationSettings) {
    this.#settings = settings;
  }

  get runtime(): DialogueRuntime | null {
    return this.#built?.runtime ?? null;
  }

  get accountDossiers(): AccountDossiersPart | null {
    return this.#accountDossiers;
  }

  get accountFiles(): AccountFilesPart | null {
    return this.#accountFiles;
  }

  /** The session has a runtime that offers dialogue or an account dossiers client. */
  get offersAny(): boolean {
    return this.runtime !== null || this.#accountDossiers !== null;
  }

  /**
   * Discovers and builds the session's parts and keeps them. False when the
   * run stopped counting meanwhile (what it built is then disposed); a
   * failure of a build step is thrown, with what was built disposed.
   */
  async build(run: BuildRun): Promise<boolean> {
    const { sessions, appFetch, clock, parts, registrationScopes } = this.#settings;
    const abort = new AbortController();
    this.#discoveryAbort = abort;
    run.started();
    const made = await buildDialogueRuntime({
      sessions,
      appFetch,
      clock,
      signal: abort.signal,
      isClosed: () => run.isClosed(),
      parts,
      openCitation: this.#settings.openCitation,
      saveBackend: this.#settings.saveBackend,
      discoveryTimeoutMs: this.#settings.discoveryTimeoutMs,
    });
    let dossiers: AccountDossiersPart | null = null;
    let files: AccountFilesPart | null = null;
    const disposeMade = () => {
      quietly(() => made.close());
      if (files !== null) quietly(() => files?.dispose());
      if (dossiers !== null) quietly(() => dossiers?.dispose());
    };
    const stale = () => !run.isCurrent() || abort.signal.aborted;
    try {
      if (stale()) {
        disposeMade();
        return false;
      }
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
        this.#settings.withFiles &&
        registrationScopes.includes(FILES_SCOPE) &&
        sessions.getGrantedScopes().includes(FILES_SCOPE) &&
        parts.createAccountFiles !== undefined
      ) {
        files = parts.createAccountFiles(
          Object.freeze({
            filesPort: this.#settings.filesPort,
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
    } catch (failure) {
      disposeMade();
      throw failure;
    }
    if (stale()) {
      disposeMade();
      return false;
    }
    this.#discoveryAbort = null;
    this.#built = made;
    this.#accountDossiers = dossiers;
    this.#accountFiles = files;
    return true;
  }

  /** Stops the discovery and disposes everything built for the session. */
  tearDown(): void {
    this.#discoveryAbort?.abort();
    this.#discoveryAbort = null;
    const ending = { built: this.#built, accountFiles: this.#accountFiles, accountDossiers: this.#accountDossiers };
    this.#built = null;
    this.#accountFiles = null;
    this.#accountDossiers = null;
    if (ending.built !== null) quietly(() => ending.built?.close());
    if (ending.accountFiles !== null) quietly(() => ending.accountFiles?.dispose());
    if (ending.accountDossiers !== null) quietly(() => ending.accountDossiers?.dispose());
  }
}
