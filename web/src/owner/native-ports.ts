// The native ports of the macOS application beside HTTP, sign-in and vault
// (citations, text save, account files) and the session-bound parts built
// over them, gathered in one place: the loader takes each factory from here,
// and an application whose factory is absent or fails simply goes without
// that feature, as the composition allows. Tests hand the loader their own.
//
// This file is the only place the loader names those features' modules; it
// belongs to the loader's module, which the page fetches on demand.
import { accountParts } from './account-parts';
import { createFilesPort, isFilesPort } from '../account/files-port';
import type { ApplicationParts } from '../application/application-controller';
import type { CitationOpenerFunction } from '../application/dialogue-runtime';
import { CitationOpeningError } from '../citations/citation-opening-error';
import { captureNativeCitationBrowser, createMacCitationPort, type CitationPort } from '../citations/citation-port';
import { createNativeCitationOpener } from '../citations/native-citation-opener';
import { dialogueParts } from './dialogue-parts';
import { captureMacTextSaveBackend, captureNativeTextSaveBackend, type TextSaveBackend } from '../export/text-save-backend';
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

const pageFactories: NativePortFactories = {
  makeCitationPort: createMacCitationPort,
  captureCitationPort: (port: unknown) => captureNativeCitationBrowser(port as CitationPort),
  makeSessionCitationOpener: ({ port, session, getSessionSnapshot, wallNow }) =>
    createNativeCitationOpener({ port: port as CitationPort, session, getSessionSnapshot, wallNow }) as CitationOpenerFunction,
  citationSessionUnavailable: () => new CitationOpeningError('session_unavailable'),
  makeSaveBackend: captureMacTextSaveBackend,
  captureSaveBackend: (backend: unknown) => captureNativeTextSaveBackend(backend as TextSaveBackend),
  makeFilesPort: createFilesPort,
  isFilesPort,
  parts: Object.freeze({ ...dialogueParts, ...accountParts }),
};

export const nativePortFactories: NativePortFactories = Object.freeze(pageFactories);
