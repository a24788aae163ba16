// The three service commands as one bridge per invoke function. A rejected
// command becomes "unavailable" without its text: the page never reads why
// the native side refused.
import type { InvokeFunction } from './invoke';
import { NativeHttpError } from './native-http-error';
import type { NativeRequest } from './native-request';

export interface MacNativeHttpBridge {
  readonly requestApp: (request: NativeRequest) => Promise<unknown>;
  readonly exchangeToken: (request: NativeRequest) => Promise<unknown>;
  readonly cancel: (target: { requestId: string }) => Promise<unknown>;
}

const bridges = new WeakMap<InvokeFunction, MacNativeHttpBridge>();
const made = new WeakSet<object>();

function unavailable(): never {
  throw new NativeHttpError('unavailable', 'unknown');
}

export function createMacNativeHttpBridge(invoke: InvokeFunction): MacNativeHttpBridge {
  const known = bridges.get(invoke);
  if (known !== undefined) return known;
  const call = (command: string, args: Record<string, unknown>) => {
    try {
      return invoke(command, args).then((value) => value, unavailable);
    } catch {
      return Promise.reject(new NativeHttpError('unavailable', 'unknown'));
    }
  };
  const bridge: MacNativeHttpBridge = Object.freeze({
    requestApp: (request: NativeRequest) => call('request_zorvik_app', { input: request }),
    exchangeToken: (request: NativeRequest) => call('exchange_zorvik_token', { input: request }),
    cancel: ({ requestId }: { requestId: string }) => call('cancel_zorvik_http', { requestId }),
  });
  bridges.set(invoke, bridge);
  made.add(bridge);
  return bridge;
}

/** Whether this bridge was made by createMacNativeHttpBridge. */
export function isMacNativeHttpBridge(bridge: unknown): bridge is MacNativeHttpBridge {
  return typeof bridge === 'object' && bridge !== null && made.has(bridge);
}
