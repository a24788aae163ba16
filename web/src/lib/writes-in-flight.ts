// The page's storage writes still under way, page-wide, so that the end of
// the program can wait until each one was handed to the storage. Every store
// registers the writes it starts or queues (the workspace record, the
// documents, the synchronisation journal); `stopAdditionsAndHandWritesOver`
// settles once none is left, whether each succeeded or failed, writes started
// meanwhile included.
//
// Only storage writes count. Work that leads to one without being one
// (reading a picked file, hashing it, extracting its text) never holds the
// end: the shell asks for the hand-over only when the page is about to go, so
// from that request on such work gives way (`handOverRequested` aborts, and
// stays aborted: no document is added to the page afterwards, for good), and
// what it would have written is given up, while the writes queued behind it
// go on to the storage and are waited for.
//
//   return trackWrite(run);                               // in a store, for each write it queues
//   const stop = AbortSignal.any([signal, pageWrites.handOverRequested]);   // in work that is no write
//   await stopAdditionsAndHandWritesOver();               // before the window goes

export class WritesInFlight {
  readonly #inFlight = new Set<Promise<unknown>>();
  readonly #requested = new AbortController();

  /** Aborted once the hand-over was asked for: the page is going. */
  get handOverRequested(): AbortSignal {
    return this.#requested.signal;
  }

  /** Registers a write until it settles; answers the same promise. */
  track<T>(write: Promise<T>): Promise<T> {
    this.#inFlight.add(write);
    const done = () => {
      this.#inFlight.delete(write);
    };
    write.then(done, done);
    return write;
  }

  /**
   * Stops every addition for good (`handOverRequested` aborts), then settles
   * once no registered write is under way; never rejects. Only for the end.
   */
  async stopAdditionsAndHandOver(): Promise<void> {
    this.#requested.abort();
    while (this.#inFlight.size > 0) await Promise.allSettled([...this.#inFlight]);
  }
}

/** The page's own. */
export const pageWrites = new WritesInFlight();

/** Registers a page's write until it settles; answers the same promise. */
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  return pageWrites.track(write);
}

/** Stops the page's additions for good, then settles once none of its writes is under way; never rejects. */
export function stopAdditionsAndHandWritesOver(): Promise<void> {
  return pageWrites.stopAdditionsAndHandOver();
}
