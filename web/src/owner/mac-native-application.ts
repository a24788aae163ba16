// The macOS native application: the loader the owner calls on demand, the
// ports over the shell's commands and their composition into one
// application controller.
//
//   const application = await loadMacApplication(registration);
//   application.controller.login('vault');
//   application.dispose();              // the controller, the HTTP client, then the vault port
//
// The ports are made once per page over the shell's command object, which
// the first load remembers: a later load that finds another object (or
// another invoke function on it) is refused, so no port ever talks to a
// channel the page did not start with. The vault port is made anew for each
// load: its Web Lock is held only while an application lives.
import { SLOT_SCOPES } from '../service/client-registration';
import { appEndpointProfile } from '../service/endpoint-profile';
import { isClientIdForm } from '../service/service-tokens';
import { createApplicationController, type ApplicationController } from '../application/application-controller';
import type { CitationOpenerFunction } from '../application/dialogue-runtime';
import { systemClock, type Clock } from '../lib/clock';
import { createMacNativeHttpBridge, type MacNativeHttpBridge } from '../native/http-bridge';
import { COMMANDS_GLOBAL, type InvokeFunction, type ShellCommands } from '../native/invoke';
import { createMacNativeHttpClient, type NativeHttpClient } from '../native/native-http-client';
import type { SessionVault } from '../session/session-controller';
import { createMacVaultPort, type VaultPort } from '../session/vault-port';
import { createMacSignInPort, type SignInPort } from '../signin/mac-sign-in-port';
import type { SignInRegistration } from '../service/sign-in-registration';
import { KNOWN_SCOPES } from '../signin/scopes';
import { NativeApplicationError } from './native-application-error';
import type { NativeApplication } from './native-application-owner';
import { nativePortFactories, type CitationSessionView, type NativePortFactories } from './native-ports';

/** The ports made at the first load and kept for the page's life. */
export interface MacPortSet {
  readonly http: MacNativeHttpBridge;
  readonly authorization: SignInPort;
  readonly citations: unknown;
  readonly save: unknown;
  readonly files: unknown;
}

/** What the vault wrapper says when an operation was not confirmed. */
export const VAULT_WRITE_UNCONFIRMED = 'Le coffre n’a pas confirmé l’écriture.';
export const VAULT_CLEAR_UNCONFIRMED = 'Le coffre n’a pas confirmé le nettoyage.';
export const VAULT_READ_UNCONFIRMED = 'Le coffre n’a pas confirmé la lecture.';

export interface MacCompositionOptions {
  readonly registration: SignInRegistration;
  readonly ports: MacPortSet;
  readonly vault: VaultPort;
  readonly clock?: Clock | undefined;
  readonly factories?: NativePortFactories | undefined;
}

/** Where the loader finds the page's facilities; tests replace it. */
export interface MacLoaderEnvironment {
  /** The window holding the shell's global command object. */
  readonly window: object;
  /** The page's Web Locks for the vault port (navigator.locks by default). */
  readonly locks?: LockManager | undefined;
  readonly clock?: Clock | undefined;
  readonly factories?: NativePortFactories | undefined;
}

function fail(): never {
  throw new NativeApplicationError();
}

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // Ending one thing must not keep the rest alive.
  }
}

/** The registration a macOS application is made for: our callback and one of the three scope lists. */
export function isMacRegistration(registration: unknown): registration is SignInRegistration {
  if (typeof registration !== 'object' || registration === null) return false;
  const { clientId, redirectUri, scopes } = registration as Partial<SignInRegistration>;
  if (!isClientIdForm(clientId) || redirectUri !== appEndpointProfile.callbacks.macos || !Array.isArray(scopes)) return false;
  if (!scopes.every((scope) => typeof scope === 'string' && KNOWN_SCOPES.includes(scope))) return false;
  return Object.values(SLOT_SCOPES).some(
    (list) => list.length === scopes.length && list.every((scope, index) => scopes[index] === scope),
  );
}

/** The vault as the session controller gets it: a failure says which operation the vault did not confirm. */
export function confirmingVault(vault: Pick<VaultPort, 'read' | 'write' | 'clear'>): SessionVault {
  const confirm =
    <T>(operation: () => Promise<T>, message: string) =>
    async (): Promise<T> => {
      try {
        return await operation();
      } catch {
        throw new Error(message);
      }
    };
  return Object.freeze({
    write: (entry: { value: string }) => confirm(() => vault.write(entry), VAULT_WRITE_UNCONFIRMED)(),
    clear: confirm(() => vault.clear(), VAULT_CLEAR_UNCONFIRMED),
    read: confirm(() => vault.read(), VAULT_READ_UNCONFIRMED),
  });
}

function isClock(clock: unknown): clock is Clock {
  if (typeof clock !== 'object' || clock === null) return false;
  const c = clock as Record<string, unknown>;
  return typeof c.wallNow === 'function' && typeof c.monotonicNow === 'function' && typeof c.schedule === 'function';
}

/**
 * Composes the application over the port set and one vault port. Optional
 * features whose port is missing or cannot be captured are left out; any
 * other failure rejects with NativeApplicationError.
 */
export function composeMacApplication(options: MacCompositionOptions): NativeApplication {
  const { registration, ports, vault } = options;
  const factories = options.factories ?? nativePortFactories;
  let http: NativeHttpClient | null = null;
  try {
    let saveBackend: unknown = null;
    try {
      if (ports.save != null && factories.captureSaveBackend !== undefined) saveBackend = factories.captureSaveBackend(ports.save);
    } catch {
      saveBackend = null;
    }
    const filesPort = ports.files != null && factories.isFilesPort?.(ports.files) === true ? ports.files : null;
    let citationPort: unknown = null;
    try {
      if (ports.citations != null && factories.captureCitationPort !== undefined) citationPort = factories.captureCitationPort(ports.citations);
    } catch {
      citationPort = null;
    }
    const sessionVault = confirmingVault(vault);
    const clock = options.clock ?? systemClock;
    if (!isClock(clock)) fail();
    const signIn = ports.authorization;
    if (typeof signIn?.browser?.open !== 'function' || typeof signIn.callbacks?.subscribe !== 'function') fail();

    const client = createMacNativeHttpClient(ports.http);
    http = client;

    let controller: ApplicationController | null = null;
    let disposed = false;
    let cached: { readonly sessionId: string; readonly expiresAt: number; readonly open: CitationOpenerFunction } | null = null;
    const currentSession = (): CitationSessionView | null => {
      if (disposed || controller === null) return null;
      const session = controller.getSnapshot().session;
      return session === null ? null : { sessionId: session.sessionId, expiresAt: session.expiresAt };
    };
    const makeOpener = factories.makeSessionCitationOpener;
    const openCitation: CitationOpenerFunction | undefined =
      citationPort === null || makeOpener === undefined
        ? undefined
        : async (url, openOptions) => {
            const session = currentSession();
            if (session === null) {
              throw factories.citationSessionUnavailable?.() ?? new Error('session_unavailable');
            }
            if (cached === null || cached.sessionId !== session.sessionId || cached.expiresAt !== session.expiresAt) {
              cached = {
                ...session,
                open: makeOpener({ port: citationPort, session, getSessionSnapshot: currentSession, wallNow: () => clock.wallNow() }),
              };
            }
            return cached.open(url, openOptions);
          };

    const made = createApplicationController({
      session: {
        registration,
        fetch: client.tokenFetch,
        browser: signIn.browser,
        callbacks: signIn.callbacks,
        vault: sessionVault,
        clock,
      },
      appFetch: client.appFetch,
      openCitation,
      saveBackend,
      filesPort,
      parts: factories.parts,
    });
    controller = made;
    return Object.freeze({
      controller: made,
      dispose(): void {
        if (disposed) return;
        disposed = true;
        cached = null;
        quietly(() => made.dispose());
        quietly(() => client.dispose());
      },
    });
  } catch {
    const made = http;
    if (made !== null) quietly(() => made.dispose());
    fail();
  }
}

/** The page's loader state: the command object and invoke function of the first load, and the port set. */
interface LoaderState {
  commands: ShellCommands | null;
  invoke: InvokeFunction | null;
  ports: MacPortSet | null;
}

function makePortSet(commands: ShellCommands, invoke: InvokeFunction, factories: NativePortFactories): MacPortSet {
  const bound: InvokeFunction = (command, args) => invoke.call(commands, command, args);
  return Object.freeze({
    http: createMacNativeHttpBridge(bound),
    authorization: createMacSignInPort(bound),
    citations: factories.makeCitationPort?.(bound) ?? null,
    save: factories.makeSaveBackend?.(commands) ?? null,
    files: factories.makeFilesPort?.(bound) ?? null,
  });
}

/** A loader with its own remembered command object and port set; the page has one (below). */
export function createMacLoader(environment: MacLoaderEnvironment) {
  const state: LoaderState = { commands: null, invoke: null, ports: null };
  const factories = environment.factories ?? nativePortFactories;

  return async function loadMacApplication(registration: SignInRegistration): Promise<NativeApplication> {
    let vault: VaultPort | null = null;
    try {
      if (!isMacRegistration(registration)) fail();
      const commands: unknown = Reflect.get(environment.window, COMMANDS_GLOBAL);
      if (typeof commands !== 'object' || commands === null) fail();
      const invoke: unknown = Reflect.get(commands, 'invoke');
      if (typeof invoke !== 'function') fail();
      if (state.commands === null) {
        state.commands = commands as ShellCommands;
        state.invoke = invoke as InvokeFunction;
      } else if (state.commands !== commands || state.invoke !== invoke) {
        fail();
      }
      state.ports ??= makePortSet(state.commands, state.invoke as InvokeFunction, factories);
      const bound: InvokeFunction = (command, args) => (invoke as InvokeFunction).call(commands, command, args);
      vault = createMacVaultPort(bound, 'locks' in environment ? { locks: environment.locks } : {});
      const port = vault;
      const composed = composeMacApplication({
        registration,
        ports: state.ports,
        vault: port,
        clock: environment.clock,
        factories,
      });
      let disposed = false;
      return Object.freeze({
        controller: composed.controller,
        dispose(): void {
          if (disposed) return;
          disposed = true;
          quietly(() => composed.dispose());
          quietly(() => port.dispose());
        },
      });
    } catch {
      const made = vault;
      if (made !== null) quietly(() => made.dispose());
      throw new NativeApplicationError();
    }
  };
}

/** The page's one loader, over the window's command object. */
export const loadMacApplication = createMacLoader({ window: globalThis });
