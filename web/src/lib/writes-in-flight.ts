// The page's storage writes still under way, page-wide, so that the end of
// the program can wait until each one was handed to the storage. Every store
// registers the writes it starts or queues (the workspace record, the
// documents, the synchronisation journal); `writesHandedOver` settles once
// none is left, whether each succeeded or failed, writes started meanwhile
// included.
//
//   return trackWrite(run);       // in a store, for each write it queues
//   await writesHandedOver();     // before the window goes

const inFlight = new Set<Promise<unknown>>();

/** Registers a write until it settles; answers the same promise. */
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  inFlight.add(write);
  const done = () => {
    inFlight.delete(write);
  };
  write.then(done, done);
  return write;
}

/** Settles once no registered write is under way; never rejects. */
export async function writesHandedOver(): Promise<void> {
  while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
}
