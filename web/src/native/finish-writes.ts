// The shell's last request to the page before a window goes (Ctrl+Q, the
// close button, the application's end). From a script world of its own, the
// shell dispatches a cancellable FINISH_WRITES_EVENT on the page's document;
// the page cancels it to say that an answer follows, stops every addition of
// documents for good (the page is going), hands every write it has started
// or queued over to the storage at once, and then dispatches
// WRITES_HANDED_EVENT on the document. The shell waits for that answer, and
// then for the storage's round trip, within one bound of its own: a page that
// never answers only makes the window wait for that bound. The shell takes
// the names from the same build constants.
//
//   answerFinishWrites(document);   // once, at the page's start

import { finishWritesEvent, writesHandedEvent } from '../generated/build-constants';
import { stopAdditionsAndHandWritesOver } from '../lib/writes-in-flight';

export const FINISH_WRITES_EVENT = finishWritesEvent;
export const WRITES_HANDED_EVENT = writesHandedEvent;

/** Answers the shell's requests on `target` until the answer is called. */
export function answerFinishWrites(target: EventTarget, handOver: () => Promise<void> = stopAdditionsAndHandWritesOver): () => void {
  const onRequest = (event: Event) => {
    event.preventDefault();
    void handOver()
      .catch(() => undefined)
      .then(() => target.dispatchEvent(new Event(WRITES_HANDED_EVENT)));
  };
  target.addEventListener(FINISH_WRITES_EVENT, onRequest);
  return () => target.removeEventListener(FINISH_WRITES_EVENT, onRequest);
}
