// Waiting on a step that cannot itself be stopped: the wait ends at once when
// the caller's signal aborts, while the step is left to settle on its own.

/**
 * Settles like `promise`, or rejects with `abortError()` as soon as `signal`
 * aborts (at once when it already has). A rejection that is not an Error is
 * wrapped in one.
 */
export function untilAborted<T>(promise: Promise<T>, signal: AbortSignal, abortError: () => Error): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    if (signal.aborted) onAbort();
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}
