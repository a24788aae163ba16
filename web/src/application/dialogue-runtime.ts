// The dialogue runtime of one signed-in session: the discovery of what the
// service offers, then the dialogue client and the parts built over it (flow,
// answer exporter, citation opener), all bound to that session and closed
// together when it ends.
//
//   const built = await buildDialogueRuntime({ sessions, appFetch, clock, signal, parts, ... });
//   built.services;     // what discovery found
//   built.runtime;      // null when the service offers no dialogue
//   built.close();      // once; also at the session's end
//
// Every step checks that the session it was built for is still the signed-in
// one and has not ended, on both clocks: the parts never act for a session
// the user has left.
import { readMonotonic, readWall, systemClock, type Clock } from '../lib/clock';
import { isUuidV4 } from '../lib/uuid';
import { createDialogueApiClient, type DialogueApiClient } from '../dialogue/dialogue-api-client';
import type { NativeFetch } from '../native/native-http-client';
import type { SessionController, SessionSnapshot } from '../session/session-controller';
import { DialogueRuntimeError } from './application-errors';
import { createDiscovery, type DiscoveredServices } from './discovery';
import { MAX_TIMER_DELAY_MS } from './renewal';

/** Opens a legislation page for the signed-in session (made by the composition of the native ports). */
export type CitationOpenerFunction = (url: string, options?: { signal?: AbortSignal }) => Promise<unknown>;

// The parts of a runtime built by their own modules. Each is disposed with
// the runtime; these interfaces name only what the runtime itself uses.
export interface DialogueFlowPart {
  dispose(): void;
}

export interface AnswerExporterPart {
  dispose(): void;
}

export interface CitationOpenerPart {
  open(citation: unknown, options?: { signal?: AbortSignal }): Promise<unknown>;
  dispose(): void;
}

/** What every part of one session's runtime is made with. */
export interface RuntimeContext {
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly services: DiscoveredServices;
  readonly api: DialogueApiClient;
  readonly clock: Clock;
  /** Throws DialogueRuntimeError "session_unavailable" once the session no longer stands. */
  readonly checkSession: () => void;
  /** The session's snapshot, for this session only (it runs the check). */
  readonly getSessionSnapshot: () => SessionSnapshot;
  /** The composition's citation opener function, when there is one. */
  readonly openCitation: CitationOpenerFunction | null;
  /** The text save backend, when there is one. */
  readonly saveBackend: unknown;
}

export interface DialogueParts {
  createFlow?: (context: RuntimeContext) => DialogueFlowPart;
  createExporter?: (context: RuntimeContext & { readonly flow: DialogueFlowPart | null }) => AnswerExporterPart;
  createCitationOpener?: (context: RuntimeContext) => CitationOpenerPart;
}

export interface DialogueRuntime {
  readonly sessionId: string;
  readonly flow: DialogueFlowPart | null;
  readonly exporter: AnswerExporterPart | null;
  /** Always false in this build. */
  readonly professionalMode: false;
  /** Opens a citation while the session stands, checking it before and after. */
  readonly openCitation: (citation: unknown, options?: { signal?: AbortSignal }) => Promise<unknown>;
  readonly services: DiscoveredServices;
}

export interface BuiltRuntime {
  readonly sessionId: string;
  readonly expiresAt: number;
  readonly services: DiscoveredServices;
  /** Null when the service offers no dialogue. */
  readonly runtime: DialogueRuntime | null;
  /** The session's snapshot while it stands, for the clients built beside the runtime. */
  readonly getSessionSnapshot: () => SessionSnapshot;
  close(): void;
}

export interface RuntimeBuildOptions {
  sessions: SessionController;
  appFetch: NativeFetch;
  clock?: Clock | undefined;
  /** Aborting it stops the build ("cancelled"). */
  signal: AbortSignal;
  /** Whether the application controller has closed. */
  isClosed: () => boolean;
  parts?: DialogueParts | undefined;
  openCitation?: CitationOpenerFunction | undefined;
  saveBackend?: unknown;
  discoveryTimeoutMs?: number | undefined;
}

function sessionUnavailable(): never {
  throw new DialogueRuntimeError('session_unavailable');
}

export async function buildDialogueRuntime(options: RuntimeBuildOptions): Promise<BuiltRuntime> {
  const { sessions, appFetch, signal, isClosed } = options;
  const clock = options.clock ?? systemClock;
  const parts = options.parts ?? {};

  // The session as it stands at the start; every later check compares with it.
  let status: ReturnType<SessionController['status']>;
  let wallStart: number;
  let monoStart: number;
  try {
    status = sessions.status();
    wallStart = clock.wallNow();
    monoStart = clock.monotonicNow();
  } catch {
    sessionUnavailable();
  }
  const session = status.session;
  if (
    status.phase !== 'authenticated' ||
    session === null ||
    !isUuidV4(session.sessionId) ||
    !Number.isSafeInteger(wallStart) ||
    wallStart < 0 ||
    !Number.isFinite(monoStart) ||
    monoStart < 0 ||
    session.expiresAt <= wallStart
  ) {
    sessionUnavailable();
  }
  const { sessionId, expiresAt } = session;
  const monoEnd = monoStart + (expiresAt - wallStart);
  let lastWall = wallStart;
  let lastMono = monoStart;

  const controller = new AbortController();
  let closed = false;
  // Set when the session check failed: the build then fails for that reason,
  // whichever step noticed it.
  let sessionLost = false;
  let stopClosing = () => {};
  let discovery: ReturnType<typeof createDiscovery> | null = null;
  let api: DialogueApiClient | null = null;
  let flow: DialogueFlowPart | null = null;
  let exporter: AnswerExporterPart | null = null;
  let citationOpener: CitationOpenerPart | null = null;

  const quietly = (action: () => void) => {
    try {
      action();
    } catch {
      // A part that fails to close must not keep the others open.
    }
  };

  function close(): void {
    if (closed) return;
    closed = true;
    const ending = { exporter, citationOpener, flow, discovery, api };
    if (ending.exporter !== null) quietly(() => ending.exporter?.dispose());
    controller.abort();
    stopClosing();
    if (ending.citationOpener !== null) quietly(() => ending.citationOpener?.dispose());
    if (ending.flow !== null) quietly(() => ending.flow?.dispose());
    if (ending.discovery !== null) quietly(() => ending.discovery?.dispose());
    if (ending.api !== null) quietly(() => ending.api?.dispose());
  }

  function readClocks(): boolean {
    const wall = readWall(clock);
    const mono = readMonotonic(clock);
    if (!Number.isSafeInteger(wall) || wall < lastWall || wall >= expiresAt) return false;
    if (!Number.isFinite(mono) || mono < lastMono || mono >= monoEnd) return false;
    lastWall = wall;
    lastMono = mono;
    return true;
  }

  /** Whether the session this runtime was built for is still the signed-in one and has not ended. */
  function sessionStands(): boolean {
    if (isClosed() || !readClocks()) return false;
    try {
      const now = sessions.status();
      if (now.phase !== 'authenticated' || now.session?.sessionId !== sessionId || now.session.expiresAt !== expiresAt) return false;
    } catch {
      return false;
    }
    return readClocks();
  }

  /** The session's snapshot while it stands, else null. */
  function standingSnapshot(): SessionSnapshot | null {
    if (!sessionStands()) return null;
    try {
      const snapshot = sessions.getSessionSnapshot();
      return snapshot.sessionId === sessionId ? snapshot : null;
    } catch {
      return null;
    }
  }

  function checkSession(): void {
    if (closed || signal.aborted || controller.signal.aborted || !sessionStands()) {
      sessionLost = true;
      close();
      sessionUnavailable();
    }
  }

  function getSessionSnapshot(): SessionSnapshot {
    checkSession();
    const snapshot = standingSnapshot();
    if (snapshot === null) {
      sessionLost = true;
      close();
      sessionUnavailable();
    }
    return snapshot;
  }

  // The session check of the clients built beside the runtime: bound to the
  // session, not to the runtime, which is closed at once when the service
  // offers no dialogue while those clients still serve the session.
  function sessionSnapshot(): SessionSnapshot {
    const snapshot = standingSnapshot();
    if (snapshot === null) sessionUnavailable();
    return snapshot;
  }

  const onAbort = () => controller.abort();
  signal.addEventListener('abort', onAbort, { once: true });
  try {
    checkSession();
    stopClosing = clock.schedule(Math.min(MAX_TIMER_DELAY_MS, expiresAt - lastWall), close);
    discovery = createDiscovery({
      appFetch,
      sessionId,
      getSessionSnapshot,
      clock,
      timeoutMs: options.discoveryTimeoutMs,
    });
    const services = await discovery.run(controller.signal);
    checkSession();
    const built = (runtime: DialogueRuntime | null): BuiltRuntime =>
      Object.freeze({ sessionId, expiresAt, services, runtime, getSessionSnapshot: sessionSnapshot, close });
    if (!services.available) {
      close();
      return built(null);
    }

    api = createDialogueApiClient({ appFetch, getSessionSnapshot, sessionId, clock });
    const context: RuntimeContext = Object.freeze({
      sessionId,
      expiresAt,
      services,
      api,
      clock,
      checkSession,
      getSessionSnapshot,
      openCitation: options.openCitation ?? null,
      saveBackend: options.saveBackend ?? null,
    });
    flow = parts.createFlow?.(context) ?? null;
    checkSession();
    exporter = parts.createExporter?.(Object.freeze({ ...context, flow })) ?? null;
    checkSession();
    citationOpener = parts.createCitationOpener?.(context) ?? null;
    checkSession();
    const opener = citationOpener;
    const runtime: DialogueRuntime = Object.freeze({
      sessionId,
      flow,
      exporter,
      professionalMode: false,
      services,
      async openCitation(citation: unknown, openOptions?: { signal?: AbortSignal }) {
        checkSession();
        if (opener === null) throw new DialogueRuntimeError('service_unavailable');
        const result = await opener.open(citation, openOptions);
        checkSession();
        return result;
      },
    });
    return built(runtime);
  } catch (error) {
    const aborted = signal.aborted;
    close();
    if (error instanceof DialogueRuntimeError) throw error;
    if (sessionLost) throw new DialogueRuntimeError('session_unavailable');
    throw new DialogueRuntimeError(aborted ? 'cancelled' : 'service_unavailable');
  } finally {
    signal.removeEventListener('abort', onAbort);
  }
}
