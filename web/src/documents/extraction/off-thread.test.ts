import { describe, expect, it } from 'vitest';
import { extractOffThread, type ExtractionWorker } from './off-thread';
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
  it('sends the bytes and the type, answers the worker\'s text and state, and ends the worker', async () => {
    const worker = new FakeWorker((w) => {
      // The library's worker code greets the page on its own: not the answer.
      w.message({ sourceName: 'worker', targetName: 'main', action: 'ready', data: null });
      w.answer({ text: '\n\nPage 1\nBail', state: 'ready' });
    });
    await expect(extractOffThread(bytes, PDF_TYPE, live(), () => worker)).resolves.toEqual({ text: '\n\nPage 1\nBail', state: 'ready' });
    expect(worker.sent).toEqual([{ extract: { bytes, type: PDF_TYPE } }]);
    expect(worker.terminated).toBe(true);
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
    const worker = new FakeWorker((w) => w.answer(answer));
    await expect(extractOffThread(bytes, PDF_TYPE, live(), () => worker)).rejects.toThrow();
    expect(worker.terminated).toBe(true);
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
