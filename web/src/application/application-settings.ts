// What the application controller is made with, checked once and with its
// defaults filled in. Nothing here changes after the controller is made.
import { systemClock, type Clock } from '../lib/clock';
import type { NativeFetch } from '../native/native-http-client';
import { createSessionController, type SessionController } from '../session/session-controller';
import { SessionControllerError } from '../session/session-controller-error';
import type { ApplicationControllerOptions, ApplicationParts } from './application-types';
import { DEFAULT_DISCOVERY_TIMEOUT_MS, MAX_DISCOVERY_TIMEOUT_MS } from './discovery';

export interface ApplicationSettings {
  readonly sessions: SessionController;
  readonly appFetch: NativeFetch;
  readonly clock: Clock;
  readonly parts: ApplicationParts;
  readonly openCitation: ApplicationControllerOptions['openCitation'];
  readonly saveBackend: unknown;
  readonly filesPort: unknown;
  readonly discoveryTimeoutMs: number;
  readonly registrationScopes: readonly string[];
  readonly vaultAvailable: boolean;
  readonly vaultCanRead: boolean;
  /** A files port was given: the snapshot carries `accountFiles`. */
  readonly withFiles: boolean;
}

/** The settings of `options`, refused as invalid_configuration when unusable. */
export function createApplicationSettings(options: ApplicationControllerOptions): ApplicationSettings {
  if (typeof options !== 'object' || options === null || typeof options.appFetch !== 'function') {
    throw new SessionControllerError('invalid_configuration');
  }
  const discoveryTimeoutMs = options.discoveryTimeoutMs ?? DEFAULT_DISCOVERY_TIMEOUT_MS;
  if (!Number.isSafeInteger(discoveryTimeoutMs) || discoveryTimeoutMs < 1 || discoveryTimeoutMs > MAX_DISCOVERY_TIMEOUT_MS) {
    throw new SessionControllerError('invalid_configuration');
  }
  return {
    sessions: createSessionController(options.session),
    appFetch: options.appFetch,
    clock: options.session.clock ?? systemClock,
    parts: options.parts ?? {},
    openCitation: options.openCitation,
    saveBackend: options.saveBackend,
    filesPort: options.filesPort,
    discoveryTimeoutMs,
    registrationScopes: options.session.registration.scopes,
    vaultAvailable: options.session.vault !== undefined,
    vaultCanRead: typeof options.session.vault?.read === 'function',
    withFiles: options.filesPort !== undefined && options.filesPort !== null,
  };
}
