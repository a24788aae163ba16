// What the application controller is made with and what it shows: its
// phases, the account parts other modules build for one session and the
// contexts they are built from, the snapshot the screens render, and the
// controller's operations.
import type { Clock } from '../lib/clock';
import type { NativeFetch } from '../native/native-http-client';
import type { LogoutOutcome, SessionControllerOptions, SessionSnapshot, SessionView, VaultStatus } from '../session/session-controller';
import type { CitationOpenerFunction, DialogueParts, DialogueRuntime } from './dialogue-runtime';

export type ApplicationPhase = 'anonymous' | 'connecting' | 'discovering' | 'connected' | 'unavailable' | 'closing' | 'closed';

// The account clients are built by their own modules; the controller only
// disposes them with the session.
export interface AccountDossiersPart {
  dispose(): void;
}

export interface AccountFilesPart {
  dispose(): void;
}

export interface AccountDossiersContext {
  readonly appFetch: NativeFetch;
  readonly sessionId: string;
  readonly subjectId: string;
  readonly getSessionSnapshot: () => SessionSnapshot;
}

export interface AccountFilesContext {
  readonly filesPort: unknown;
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly clock: Clock;
  /** Fails unless the current session still has this sessionId. */
  readonly getSnapshot: () => SessionSnapshot;
}

export interface ApplicationParts extends DialogueParts {
  createAccountDossiers?: (context: AccountDossiersContext) => AccountDossiersPart;
  createAccountFiles?: (context: AccountFilesContext) => AccountFilesPart;
}

export interface ApplicationSnapshot {
  readonly phase: ApplicationPhase;
  readonly session: SessionView | null;
  readonly vault: VaultStatus;
  readonly storagePending: boolean;
  readonly runtime: DialogueRuntime | null;
  readonly accountDossiers: AccountDossiersPart | null;
  /** Present only when a files port was given. */
  readonly accountFiles?: AccountFilesPart | null;
  readonly error: string | null;
}

export interface ApplicationControllerOptions {
  /** The session configuration (registration, token fetch, sign-in port, vault, clock). */
  session: SessionControllerOptions;
  appFetch: NativeFetch;
  openCitation?: CitationOpenerFunction | undefined;
  saveBackend?: unknown;
  filesPort?: unknown;
  /** The session-bound parts built by other modules. */
  parts?: ApplicationParts | undefined;
  /** The discovery's limit, 1 to 30,000 ms (default 15,000). */
  discoveryTimeoutMs?: number | undefined;
}

export interface ApplicationController {
  readonly vaultAvailable: boolean;
  subscribe(listener: () => void): () => void;
  getSnapshot(): ApplicationSnapshot;
  restore(): Promise<boolean>;
  login(persistence?: 'memory' | 'vault'): Promise<void>;
  retryDiscovery(): Promise<void>;
  cancelLogin(): void;
  /** Null when there was nothing to do (closed, or already closing). */
  logout(): Promise<LogoutOutcome | null>;
  dispose(): void;
}
