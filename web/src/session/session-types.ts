// The shapes the session controller works with: what it shows of the session,
// the options it is made with, and the records of a session and of a login
// attempt that its parts share.
import type { Clock } from '../lib/clock';
import type { IdSource } from '../lib/uuid';
import type { NativeFetch } from '../native/native-http-client';
import type { BrowserHandle, SignInListener } from '../signin/mac-sign-in-port';
import type { PkceAttempt } from '../signin/pkce-attempt';
import type { SignInRegistration } from '../service/sign-in-registration';
import type { TokenExchanger } from '../signin/token-client';

export type Persistence = 'memory' | 'pending' | 'stored' | 'uncertain' | 'refused';
export type VaultStatus = 'not-selected' | 'uncertain' | 'stored' | 'cleared' | 'failed' | 'refused';
export type SessionPhase = 'closed' | 'connecting' | 'authenticated' | 'anonymous';

/** What others see of the session. */
export interface SessionView {
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly persistence: Persistence;
}

export interface SessionStatus {
  readonly phase: SessionPhase;
  readonly session: SessionView | null;
  readonly vault: VaultStatus;
  readonly storagePending: boolean;
}

export interface SessionSnapshot {
  readonly sessionId: string;
  readonly accessToken: { readonly value: string; readonly audience: string };
}

export interface LogoutOutcome {
  readonly local: 'cleared';
  readonly vault: 'cleared' | 'failed' | 'unknown' | 'not-selected';
  readonly remote: 'confirmed' | 'unknown' | 'not-requested';
}

/** The vault as the controller uses it; without `read` nothing can be restored or verified. */
export interface SessionVault {
  write(entry: { value: string }): Promise<unknown>;
  clear(): Promise<unknown>;
  read?: () => Promise<string | null>;
}

export interface SessionControllerOptions {
  registration: SignInRegistration;
  /** The token fetch of the page's HTTP client. */
  fetch: NativeFetch;
  browser: { open(authorizeUrl: string, signal?: AbortSignal): Promise<BrowserHandle> };
  callbacks: { subscribe(listener: SignInListener): () => void };
  vault?: SessionVault | undefined;
  /** Revokes an access token when there is neither a refresh token nor a vault that can read. */
  revoke?: ((token: string) => Promise<unknown>) | undefined;
  clock?: Clock | undefined;
  /** How long a login may take, 1 to 600,000 ms (default 600,000). */
  loginTimeoutMs?: number | undefined;
  /** Each vault or token operation's limit, 1 to 120,000 ms (default 30,000). */
  operationTimeoutMs?: number | undefined;
  newSessionId?: IdSource | undefined;
  /** The PKCE attempt's random source (the system's by default). */
  randomBytes?: ((length: number) => Uint8Array) | undefined;
}

export interface SessionController {
  status(): SessionStatus;
  getSessionSnapshot(): SessionSnapshot;
  getGrantedScopes(): readonly string[];
  login(options?: { persistence?: 'memory' | 'vault' }): Promise<SessionView>;
  restore(): Promise<boolean>;
  renew(): Promise<SessionView>;
  cancelLogin(): void;
  logout(options?: { revoke?: boolean }): Promise<LogoutOutcome>;
  dispose(): void;
}

/** The session held in memory. */
export interface Session {
  readonly scopes: readonly string[];
  readonly epoch: number;
  readonly accessToken: { readonly value: string; readonly audience: string };
  readonly refreshToken: string | undefined;
  readonly endMono: number;
  readonly sessionId: string;
  readonly expiresAt: number;
  persistence: Persistence;
  stopTimer: () => void;
}

/** One login under way, from the browser's opening to the session it makes. */
export interface LoginAttempt {
  readonly epoch: number;
  readonly persistence: 'memory' | 'vault';
  readonly controller: AbortController;
  readonly resolve: (view: SessionView) => void;
  readonly reject: (error: unknown) => void;
  start: number;
  pkce: PkceAttempt | null;
  exchanger: TokenExchanger | null;
  unsubscribe: (() => void) | null;
  handle: BrowserHandle | null;
  stopTimer: () => void;
  /** A callback was accepted: tokens may have been issued from here on. */
  callbackAccepted: boolean;
  /** The attempt's vault write started: the vault may hold its record. */
  recordWritten: boolean;
}
