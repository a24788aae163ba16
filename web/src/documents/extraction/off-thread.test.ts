import { afterEach, describe, expect, it, vi } from 'vitest';
import { endIdleExtractionWorker, extractOffThread, IDLE_WORKER_MS, warmExtractionWorker, type ExtractionWorker } from './off-thread';
import { PDF_TYPE } from '../records/limits';

/** A worker that answers what it is told to, as the page's worker would, and notes what it was sent. */
class FakeWorker implements ExtractionWorker {
  onmessage: ExtractionWorker['onmessage'] = null;
  onerror: ExtractionWorker['onerror'] = null;
  onmessageerror: ExtractionWorker['onmessageerror'] = null;
  readonly sent: unknown[] = [];
  terminated = false;

  constructor(private readonly behave: (worker: FakeWorker) => void = () => undefined) {}

  postMessage(message: unknown): void {
    this.sent.push(message);
    queueMicrotask(() => this.behave(this));
  }

  terminate(): void {
    this.terminated = true;
  }

  answer(extracted: unknown): void {
    this.message({ extracted });
  }

  message(data: unknown): void {
    this.onmessage?.call(this as unknown as Worker, new MessageEvent('message', { data }));
  }
}

const bytes = new TextEncoder().encode('%PDF-1.4');
const live = () => new AbortController().signal;

describe('extractOffThread', () => {
  afterEach(() => {
    endIdleExtractionWorker();
    vi.useRealTimers();
  });

  it('sends the bytes and the type, answers the worker\'s text and state, and keeps the worker a while for the next document', async () => {
    vi.useFakeTimers();
    const workers: FakeWorker[] = [];
    const start = () => {
      const worker = new FakeWorker((w) => {
        // The library's worker code greets the page on its own: not the answer.
        w.message({ sourceName: 'worker', targetName: 'main', action: 'ready', data: null });
        w.answer({ text: '\n\nPage 1\nBail', state: 'ready' });
      });
      workers.push(worker);
      return worker;
    };
    await expect(extractOffThread(bytes, PDF_TYPE, live(), start)).resolves.toEqual({ text: '\n\nPage 1\nBail', state: 'ready' });
    expect(workers[0]?.sent).toEqual([{ extract: { bytes, type: PDF_TYPE } }]);
    await extractOffThread(bytes, 'text/csv', live(), start);
    expect([workers.length, workers[0]?.sent.length, workers[0]?.terminated]).toEqual([1, 2, false]);
    vi.advanceTimersByTime(IDLE_WORKER_MS);
    expect(workers[0]?.terminated).toBe(true);
    await extractOffThread(bytes, PDF_TYPE, live(), start);
    expect(workers).toHaveLength(2);
  });

  it('starts a worker ahead of the first document, its library loaded, and gives it that document', async () => {
    const workers: FakeWorker[] = [];
    const start = () => {
      const reads = (w: FakeWorker) => Object.hasOwn(w.sent.at(-1) as object, 'extract');
      workers.push(new FakeWorker((w) => (reads(w) ? w.answer({ text: 'bail', state: 'ready' }) : undefined)));
      return workers.at(-1) as FakeWorker;
    };
    warmExtractionWorker(start);
    warmExtractionWorker(start);
    expect(workers.map((w) => w.sent)).toEqual([[{ warm: true }]]);
    await expect(extractOffThread(bytes, PDF_TYPE, live(), start)).resolves.toEqual({ text: 'bail', state: 'ready' });
    expect(workers).toHaveLength(1);

    // A worker whose script fails while it waits goes: the next document gets another.
    endIdleExtractionWorker();
    warmExtractionWorker(start);
    const failing = workers.at(-1) as FakeWorker;
    failing.onerror?.call(failing as unknown as Worker, new ErrorEvent('error', { cancelable: true }));
    expect(failing.terminated).toBe(true);
    await extractOffThread(bytes, PDF_TYPE, live(), start);
    expect(workers).toHaveLength(3);
  });

  it.each([
    ['a document it cannot read', null],
    ['a text longer than a document keeps', { text: 'x'.repeat(2_000_001), state: 'partial' }],
    ['a state no text has', { text: '', state: 'image' }],
    ['an unknown state', { text: '', state: 'done' }],
    ['a key more', { text: 'a', state: 'ready', extra: 1 }],
    ['a text that is no string', { text: 1, state: 'ready' }],
    ['no object', 'ready'],
  ])('rejects %s, and ends the worker', async (_label, answer) => {
    const workers: FakeWorker[] = [];
    const start = () => {
      workers.push(new FakeWorker((w) => w.answer(answer)));
      return workers.at(-1) as FakeWorker;
    };
    await expect(extractOffThread(bytes, PDF_TYPE, live(), start)).rejects.toThrow();
    expect(workers[0]?.terminated).toBe(true);
    // The next document gets a worker of its own.
    await expect(extractOffThread(bytes, PDF_TYPE, live(), start)).rejects.toThrow();
    expect(workers).toHaveLength(2);
  });

  it('answers null, for the page to read the document, when the worker cannot run', async () => {
    const failing = new FakeWorker((w) => w.onerror?.call(w as unknown as Worker, new ErrorEvent('error', { cancelable: true })));
    await expect(extractOffThread(bytes, 'text/plain', live(), () => failing)).resolves.toBeNull();
    expect(failing.terminated).toBe(true);
    const refused = () => {
      throw new DOMException('refused', 'SecurityError');
    };
    await expect(extractOffThread(bytes, 'text/plain', live(), refused)).resolves.toBeNull();
  });

  it('ends the worker at once when cancelled, and rejects with "Lecture annulée."', async () => {
    const worker = new FakeWorker();
    const controller = new AbortController();
    const reading = extractOffThread(bytes, PDF_TYPE, controller.signal, () => worker);
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError', message: 'Lecture annulée.' });
    expect(worker.terminated).toBe(true);
    // An answer coming after the end is not taken.
    worker.answer({ text: 'late', state: 'ready' });

    let started = false;
    await expect(
      extractOffThread(bytes, PDF_TYPE, controller.signal, () => {
        started = true;
        return new FakeWorker();
      }),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(started).toBe(false);
  });
});
