// What the service offers this account: GET /capabilities, then GET /me, each
// checked against its exact shape, and the two required to agree.
//
//   const discovery = createDiscovery({ appFetch, sessionId, getSessionSnapshot });
//   const services = await discovery.run(signal);   // DialogueDiscoveryError otherwise
//   discovery.dispose();
import { appEndpointProfile } from '../service/endpoint-profile';
import { ApiValidationError } from '../lib/api-validation-error';
import { startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { readJsonBody } from '../lib/json-body';
import { hasExactKeys, isPlainObject } from '../lib/records';
import { isUuidV4 } from '../lib/uuid';
import type { NativeFetch } from '../native/native-http-client';
import { isDirectAnswer, serviceCallInit } from '../native/native-request';
import { currentBearer } from '../session/session-bearer';
import type { SessionSnapshot } from '../session/session-controller';
import { DialogueDiscoveryError, type DialogueDiscoveryErrorCode } from './application-errors';

export type ContractVersion = '0.1-draft' | '0.2-draft';

/** What the service offers the signed-in account. */
export interface DiscoveredServices {
  /** The dialogue is offered. */
  readonly available: boolean;
  readonly dossiersAvailable: boolean;
  readonly contractVersion: ContractVersion;
  /** The account's identifier. */
  readonly subjectId: string;
  readonly questionCharacters: 4000;
  readonly idempotencyRetentionSeconds: 86400;
}

export interface Features {
  readonly dialogue: boolean;
  readonly dossiers: boolean;
  readonly conversations: false;
}

export interface Capabilities {
  readonly contractVersion: ContractVersion;
  readonly features: Features;
  readonly minimumAppVersion: string | null;
}

export interface DiscoveryOptions {
  appFetch: NativeFetch;
  /** The session the discovery runs for; any other one ends it. */
  sessionId: string;
  getSessionSnapshot: () => SessionSnapshot;
  /** The whole discovery's limit, 1 to 30,000 ms (default 15,000). */
  timeoutMs?: number | undefined;
  clock?: Clock | undefined;
}

export interface Discovery {
  run(signal?: AbortSignal): Promise<DiscoveredServices>;
  dispose(): void;
}

export const DEFAULT_DISCOVERY_TIMEOUT_MS = 15_000;
export const MAX_DISCOVERY_TIMEOUT_MS = 30_000;
const DISCOVERY_ANSWER_LIMIT = 16_384;
const APP_VERSION = /^[0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4}$/;

function invalid(): never {
  throw new ApiValidationError();
}

function parseFeatures(value: unknown): Features {
  if (!isPlainObject(value) || !hasExactKeys(value, ['dialogue', 'dossiers', 'conversations'])) invalid();
  if (typeof value.dialogue !== 'boolean' || typeof value.dossiers !== 'boolean' || value.conversations !== false) invalid();
  return Object.freeze({ dialogue: value.dialogue, dossiers: value.dossiers, conversations: false });
}

/** The capabilities answer; ApiValidationError when it is outside the contract. */
export function parseCapabilities(value: unknown): Capabilities {
  if (!isPlainObject(value)) invalid();
  const keys = ['apiVersion', 'contractVersion', 'features', 'limits', 'idempotencyRetentionSeconds'];
  if (!hasExactKeys(value, Object.hasOwn(value, 'minimumAppVersion') ? [...keys, 'minimumAppVersion'] : keys)) invalid();
  const { contractVersion, limits } = value;
  if (value.apiVersion !== 'v1' || (contractVersion !== '0.1-draft' && contractVersion !== '0.2-draft')) invalid();
  const features = parseFeatures(value.features);
  // The dialogue exists only from the second draft of the contract on.
  if (features.dialogue !== (contractVersion === '0.2-draft')) invalid();
  if (!isPlainObject(limits) || !hasExactKeys(limits, ['questionCharacters']) || limits.questionCharacters !== 4000) invalid();
  if (value.idempotencyRetentionSeconds !== 86400) invalid();
  const minimum = value.minimumAppVersion ?? null;
  if (minimum !== null && (typeof minimum !== 'string' || !APP_VERSION.test(minimum))) invalid();
  return Object.freeze({ contractVersion, features, minimumAppVersion: minimum });
}

/** The /me answer: the account's identifier and what it may use. */
export function parseMe(value: unknown): { readonly id: string; readonly capabilities: Features } {
  if (!isPlainObject(value) || !hasExactKeys(value, ['id', 'capabilities']) || !isUuidV4(value.id)) invalid();
  return Object.freeze({ id: value.id, capabilities: parseFeatures(value.capabilities) });
}

export function createDiscovery(options: DiscoveryOptions): Discovery {
  const { appFetch, sessionId, getSessionSnapshot } = options;
  const limit = options.timeoutMs ?? DEFAULT_DISCOVERY_TIMEOUT_MS;
  if (typeof appFetch !== 'function' || typeof getSessionSnapshot !== 'function' || !isUuidV4(sessionId)) {
    throw new DialogueDiscoveryError('invalid_configuration');
  }
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > MAX_DISCOVERY_TIMEOUT_MS) {
    throw new DialogueDiscoveryError('invalid_configuration');
  }
  const clock = options.clock ?? systemClock;
  let disposed = false;
  const running = new Set<() => void>();

  /** The access token of the expected session, or "session_unavailable". */
  function accessToken(): string {
    const bearer = currentBearer(getSessionSnapshot, sessionId);
    if (bearer === null) throw new DialogueDiscoveryError('session_unavailable');
    return bearer;
  }

  async function run(signal?: AbortSignal): Promise<DiscoveredServices> {
    if (signal !== undefined && !(signal instanceof AbortSignal)) throw new DialogueDiscoveryError('invalid_configuration');
    const controller = new AbortController();
    let reason: DialogueDiscoveryErrorCode | null = null;
    const stop = (why: DialogueDiscoveryErrorCode) => {
      if (reason !== null) return;
      reason = why;
      controller.abort();
    };
    const timing = startMonotonicLimit(clock, limit);
    const check = () => {
      const state = timing.check();
      if (state === 'clock') stop('clock_unavailable');
      else if (state === 'expired') stop('timeout');
      if (signal?.aborted === true) stop('cancelled');
      if (disposed) stop('session_unavailable');
      if (reason !== null) throw new DialogueDiscoveryError(reason);
    };
    const onAbort = () => stop('cancelled');
    const onDispose = () => stop('session_unavailable');
    signal?.addEventListener('abort', onAbort, { once: true });
    running.add(onDispose);
    let stopTimer = () => {};

    async function get(path: string): Promise<unknown> {
      check();
      const url = appEndpointProfile.apiBase + path;
      const headers = { accept: 'application/json', authorization: `Bearer ${accessToken()}` };
      const init = serviceCallInit('GET', headers, undefined, controller.signal);
      const response = await appFetch(url, init);
      check();
      const status = response.status;
      if (!isDirectAnswer(response, url)) {
        void response.body?.cancel().catch(() => {});
        invalid();
      }
      if (status !== 200) {
        void response.body?.cancel().catch(() => {});
        accessToken();
        throw new DialogueDiscoveryError('service_unavailable');
      }
      const value = await readJsonBody(response, { limit: DISCOVERY_ANSWER_LIMIT, check, signal: controller.signal });
      check();
      accessToken();
      return value;
    }

    try {
      check();
      stopTimer = clock.schedule(limit, () => stop('timeout'));
      const capabilities = parseCapabilities(await get('/capabilities'));
      const me = parseMe(await get('/me'));
      if (me.capabilities.dialogue !== capabilities.features.dialogue || me.capabilities.dossiers !== capabilities.features.dossiers) {
        invalid();
      }
      check();
      return Object.freeze({
        available: capabilities.features.dialogue,
        dossiersAvailable: capabilities.features.dossiers,
        contractVersion: capabilities.contractVersion,
        subjectId: me.id,
        questionCharacters: 4000,
        idempotencyRetentionSeconds: 86400,
      });
    } catch (error) {
      const why = reason as DialogueDiscoveryErrorCode | null;
      if (why !== null) throw new DialogueDiscoveryError(why);
      if (error instanceof DialogueDiscoveryError) throw error;
      if (error instanceof ApiValidationError) throw new DialogueDiscoveryError('invalid_response');
      throw new DialogueDiscoveryError('network_unavailable');
    } finally {
      stopTimer();
      signal?.removeEventListener('abort', onAbort);
      running.delete(onDispose);
    }
  }

  return Object.freeze({
    run,
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const stopRun of Array.from(running)) stopRun();
    },
  });
}
