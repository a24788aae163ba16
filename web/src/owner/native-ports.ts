// The optional native ports of the macOS application and the session-bound
// parts built over them, gathered in one place: the loader takes each
// factory from here, and an application whose factory is absent simply goes
// without that feature (no citation opening, no text export, no account
// files), as the composition allows.
//
// Each entry is filled from its feature's own module; this file is the only
// place that names them, and it is part of the loader's module, which the
// page fetches on demand.
import type { ApplicationParts } from '../application/application-controller';
import type { CitationOpenerFunction } from '../application/dialogue-runtime';
import type { InvokeFunction, ShellCommands } from '../native/invoke';

/** One session as a per-session citation opener is made for it. */
export interface CitationSessionView {
  readonly sessionId: string;
  readonly expiresAt: number;
}

export interface NativePortFactories {
  /** The citation port over the shell's two citation commands. */
  readonly makeCitationPort?: (invoke: InvokeFunction) => unknown;
  /** The port as the application keeps it: every rejection becomes an unconfirmed opening. */
  readonly captureCitationPort?: (port: unknown) => unknown;
  /** The native opener of one session over the captured port. */
  readonly makeSessionCitationOpener?: (options: {
    readonly port: unknown;
    readonly session: CitationSessionView;
    readonly getSessionSnapshot: () => CitationSessionView | null;
    readonly wallNow: () => number;
  }) => CitationOpenerFunction;
  /** The failure of an opening asked while no session is signed in. */
  readonly citationSessionUnavailable?: () => Error;
  /** The text save backend of one shell command object, made once per object. */
  readonly makeSaveBackend?: (commands: ShellCommands) => unknown;
  /** The backend as the application keeps it. */
  readonly captureSaveBackend?: (backend: unknown) => unknown;
  /** The files port over the shell's three files commands. */
  readonly makeFilesPort?: (invoke: InvokeFunction) => unknown;
  /** Whether a port was made by that factory; no other port is accepted. */
  readonly isFilesPort?: (port: unknown) => boolean;
  /** The parts of a session's runtime and its account clients. */
  readonly parts?: ApplicationParts;
}

export const nativePortFactories: NativePortFactories = Object.freeze({});
