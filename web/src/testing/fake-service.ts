// Service answers over the fake command channel: scripts request_zorvik_app
// and exchange_zorvik_token so that tests of service clients (dialogue,
// sign-in, dossiers) write answers as status and JSON, and get the
// NativeResponse record the native side would send.
//
//   const fake = createFakeInvoke();
//   handleService(fake, (request) =>
//     request.path === '/v1/app/me' ? { status: 200, json: { id, capabilities } } : { status: 404, json: error });
//   const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
import { encodeBase64 } from '../lib/base64';
import { serviceOrigin } from '../generated/build-constants';
import type { NativeRequest } from '../native/native-request';
import type { FakeInvoke, InvokeCall } from './fake-invoke';

export interface ServiceAnswer {
  status: number;
  /** A JSON value, written compactly; or `body`, the exact text. */
  json?: unknown;
  body?: string;
}

/** The NativeResponse record answering `request` with `answer`. */
export function serviceRecord(request: Pick<NativeRequest, 'requestId' | 'path'>, answer: ServiceAnswer): Record<string, unknown> {
  const text = answer.body ?? JSON.stringify(answer.json);
  const bytes = new TextEncoder().encode(text);
  return {
    requestId: request.requestId,
    url: serviceOrigin + request.path,
    status: answer.status,
    redirected: false,
    contentType: 'application/json',
    bodyBase64: encodeBase64(bytes),
    bodyBytes: bytes.length,
  };
}

export type ServiceHandler = (
  request: NativeRequest,
  mode: 'app' | 'token',
  call: InvokeCall,
) => ServiceAnswer | Promise<ServiceAnswer>;

/** Answers every later app and token request with `handler`. */
export function handleService(fake: FakeInvoke, handler: ServiceHandler): void {
  for (const [command, mode] of [
    ['request_zorvik_app', 'app'],
    ['exchange_zorvik_token', 'token'],
  ] as const) {
    fake.handle(command, async (args, call) => {
      const request = args.input as NativeRequest;
      return serviceRecord(request, await handler(request, mode, call));
    });
  }
  fake.handle('cancel_zorvik_http', () => null);
}

/** The NativeRequest of a recorded request_zorvik_app / exchange_zorvik_token call. */
export function requestOf(call: InvokeCall): NativeRequest {
  return call.args.input as NativeRequest;
}
