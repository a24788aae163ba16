// A worker of the test shell's page started, as the PDF worker is, from a
// script of its own under the application's scheme. Asked with the address of
// an outside server, it tries each way its code could reach out or run text
// as code, and answers what each did. The scenario's server tells which
// requests really left.
interface ProbeScope {
  onmessage: ((event: MessageEvent<{ origin: string }>) => void) | null;
  postMessage(value: unknown): void;
}

const scope = self as unknown as ProbeScope;

function settle(attempt: () => Promise<unknown>): Promise<string> {
  try {
    return attempt().then(
      () => 'done',
      (error: unknown) => `refused: ${String(error)}`,
    );
  } catch (error) {
    return Promise.resolve(`refused: ${String(error)}`);
  }
}

function openSocket(address: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(address);
    socket.onopen = () => resolve(socket.close());
    socket.onerror = () => reject(new Error('socket error'));
  });
}

// The smallest WebAssembly module: its magic number and version.
const EMPTY_MODULE = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);

scope.onmessage = (event) => {
  const { origin } = event.data;
  void Promise.all([
    settle(() => fetch(`${origin}/fetch`)),
    settle(() => openSocket(`${origin.replace(/^http/, 'ws')}/socket`)),
    settle(() => import(/* @vite-ignore */ `${origin}/module.js`)),
    settle(async () => (0, eval)('1 + 1')),
    settle(async () => new Function('return 1')()),
    settle(() => WebAssembly.instantiate(EMPTY_MODULE)),
  ]).then(([fetched, socket, imported, evaluated, built, compiled]) =>
    scope.postMessage({ fetched, socket, imported, evaluated, built, compiled }),
  );
};
