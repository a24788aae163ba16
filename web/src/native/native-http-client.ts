// The page's HTTP client over the native transport. The page may not reach the
// network itself; appFetch and tokenFetch look like fetch to the rest of the
// page but check every call against the service request rules, hand it to the
// native side as a NativeRequest, bound it in time and in number, cancel what
// they abandon, and check the NativeResponse before making a Response of it.
//
//   const http = createMacNativeHttpClient(createMacNativeHttpBridge(invoke));
//   const response = await http.appFetch(`${apiBase}/me`, { headers, credentials: 'omit',
//     redirect: 'error', cache: 'no-store', referrerPolicy: 'no-referrer', signal });
//   const me = await readJsonBody(response, { limit: 16_384 });
import { appEndpointProfile, isConsistentProfile, type AppEndpointProfile } from '../service/endpoint-profile';
import { startMonotonicLimit, systemClock, type Clock } from '../lib/clock';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import { isMacNativeHttpBridge, type MacNativeHttpBridge } from './http-bridge';
import { NativeHttpError, type NativeHttpErrorCode } from './native-http-error';
import { checkRequest, nativeRequestOf, type HttpMode, type NativeFetchInit } from './native-request';
import { checkNativeResponse } from './native-response';

export type NativeFetch = (url: string, init: NativeFetchInit) => Promise<Response>;

export interface NativeHttpClient {
  /** Calls of the application API (request_zorvik_app). */
  readonly appFetch: NativeFetch;
  /** Calls of the OAuth token and revoke endpoints (exchange_zorvik_token). */
  readonly tokenFetch: NativeFetch;
  /** Ends the client for good: every call still running fails "unavailable". */
  dispose(): void;
}

export interface NativeHttpClientOptions {
  /** The client's own time limit, 1 to 120,000 ms (default 120,000); a route's shorter limit wins. */
  timeoutMs?: number;
  clock?: Clock;
  newRequestId?: IdSource;
  profile?: AppEndpointProfile;
}

/** Requests handed over and not settled, per bridge; the native side admits as many. */
export const MAX_IN_FLIGHT = 4;
export const MAX_CLIENT_TIMEOUT_MS = 120_000;

// Shared by every client made over the same bridge: the limit is the bridge's.
const inFlightByBridge = new WeakMap<MacNativeHttpBridge, Set<string>>();

function invalid(): never {
  throw new NativeHttpError('invalid_request', 'not-submitted');
}

function responseOf(status: number, body: Uint8Array<ArrayBuffer>): Response {
  return new Response(body, {
    status,
    headers: { 'content-type': 'application/json', 'cache-control': 'no-store' },
  });
}

export function createMacNativeHttpClient(bridge: MacNativeHttpBridge, options: NativeHttpClientOptions = {}): NativeHttpClient {
  if (!isMacNativeHttpBridge(bridge)) invalid();
  const operations = {
    requestApp: bridge.requestApp,
    exchangeToken: bridge.exchangeToken,
    cancel: bridge.cancel,
  };
  if (!Object.values(operations).every((operation) => typeof operation === 'function')) invalid();
  const clientTimeout = options.timeoutMs ?? MAX_CLIENT_TIMEOUT_MS;
  if (!Number.isSafeInteger(clientTimeout) || clientTimeout < 1 || clientTimeout > MAX_CLIENT_TIMEOUT_MS) invalid();
  if (!isConsistentProfile(options.profile ?? appEndpointProfile)) invalid();
  const clock = options.clock ?? systemClock;
  const newRequestId = options.newRequestId ?? newUuidV4;

  let inFlight = inFlightByBridge.get(bridge);
  if (inFlight === undefined) {
    inFlight = new Set();
    inFlightByBridge.set(bridge, inFlight);
  }
  const handedOver = inFlight;
  let disposed = false;
  const running = new Set<(code: NativeHttpErrorCode) => void>();

  const replaced = () =>
    bridge.requestApp !== operations.requestApp ||
    bridge.exchangeToken !== operations.exchangeToken ||
    bridge.cancel !== operations.cancel;

  function perform(mode: HttpMode, url: string, init: NativeFetchInit): Promise<Response> {
    try {
      let request: ReturnType<typeof checkRequest>;
      try {
        request = checkRequest(mode, url, init);
      } catch {
        throw new NativeHttpError('invalid_request', 'not-submitted');
      }
      if (disposed || replaced() || handedOver.size >= MAX_IN_FLIGHT) {
        throw new NativeHttpError('unavailable', 'not-submitted');
      }
      let requestId: unknown;
      try {
        requestId = newRequestId();
      } catch {
        requestId = undefined;
      }
      if (!isUuidV4(requestId) || handedOver.has(requestId)) throw new NativeHttpError('unavailable', 'not-submitted');
      const id: string = requestId;
      const limit = Math.min(clientTimeout, request.timeoutMs);
      const timing = startMonotonicLimit(clock, limit);
      if (!timing.usable) throw new NativeHttpError('timeout', 'not-submitted');
      const expiresAt = clock.wallNow() + limit;
      if (!Number.isSafeInteger(expiresAt) || expiresAt < 0) throw new NativeHttpError('timeout', 'not-submitted');

      return new Promise<Response>((resolve, reject) => {
        let settled = false;
        let submitted = false;
        const signal = request.signal;
        const onAbort = () => fail('aborted', true);
        let stopTimer: () => void;
        try {
          stopTimer = clock.schedule(limit, () => fail('timeout', true));
        } catch {
          reject(new NativeHttpError('unavailable', 'not-submitted'));
          return;
        }
        signal?.addEventListener('abort', onAbort, { once: true });
        const interrupt = (code: NativeHttpErrorCode) => fail(code, true);
        running.add(interrupt);

        function finish(): void {
          settled = true;
          stopTimer();
          signal?.removeEventListener('abort', onAbort);
          running.delete(interrupt);
        }

        // The first failure wins. A call abandoned after the hand-over (time
        // limit, abort, disposal) asks the native side once to stop it; a
        // refused command or record needs no cancel.
        function fail(code: NativeHttpErrorCode, cancels: boolean): void {
          if (settled) return;
          finish();
          reject(new NativeHttpError(code, submitted ? 'unknown' : 'not-submitted'));
          if (cancels && submitted) {
            try {
              void Promise.resolve(operations.cancel({ requestId: id })).catch(() => {});
            } catch {
              // Its outcome is ignored either way.
            }
          }
        }

        // Run before the hand-over, after it and after the record check.
        function stillValid(): boolean {
          if (settled) return false;
          if (timing.check() !== 'running') {
            fail('timeout', true);
            return false;
          }
          if (disposed || replaced()) {
            fail('unavailable', true);
            return false;
          }
          if (signal?.aborted === true) {
            fail('aborted', true);
            return false;
          }
          return true;
        }

        if (!stillValid()) return;
        const record = nativeRequestOf(request, id, limit, expiresAt);
        handedOver.add(id);
        submitted = true;
        let answer: Promise<unknown>;
        try {
          answer = Promise.resolve((mode === 'token' ? operations.exchangeToken : operations.requestApp)(record));
        } catch (error) {
          answer = Promise.reject(error);
        }
        // The slot stays taken until the command settles, even when the
        // caller was already told the call timed out.
        answer
          .finally(() => handedOver.delete(id))
          .then(
            (value) => {
              if (!stillValid()) return;
              const checked = checkNativeResponse(value, {
                requestId: id,
                path: request.path,
                method: request.method,
                bodyLimit: request.responseLimit,
              });
              if (checked === null) return fail('invalid_response', false);
              if (!stillValid()) return;
              finish();
              resolve(responseOf(checked.status, checked.body));
            },
            () => fail('unavailable', false),
          );
      });
    } catch (error) {
      return Promise.reject(error instanceof NativeHttpError ? error : new NativeHttpError('unavailable', 'not-submitted'));
    }
  }

  return Object.freeze({
    appFetch: (url: string, init: NativeFetchInit) => perform('app', url, init),
    tokenFetch: (url: string, init: NativeFetchInit) => perform('token', url, init),
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const interrupt of Array.from(running)) interrupt('unavailable');
    },
  });
}
