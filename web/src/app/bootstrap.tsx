// The first code the entry page runs: it picks the platform, creates the
// page's one native application owner, opens the protected storage before
// anything is drawn (inside the shell), renders, and starts the silent
// restore of a stored session.
//
//   const page = startPage();          // main.tsx, once
//   await page.rendered;               // the first render happened
//   page.owner.getSnapshot().phase;    // "local" outside the shell
//
// Outside the shell (an ordinary browser, a page reached with a query or a
// fragment) nothing native is touched: no key is asked for, no session is
// restored, and the owner rests in phase "local".
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { requireRootElement } from '../lib/root-element';
import { systemClock, type Clock } from '../lib/clock';
import { createNativeApplicationOwner, type NativeApplicationLoader, type NativeApplicationOwner } from '../owner/native-application-owner';
import { defaultLoaders } from '../owner/load-on-demand';
import { openProtectedStorage } from '../storage/protected-storage';
import { App } from './App';
import { BUILT_IN_REGISTRATIONS } from '../service/client-registration';
import { choosePlatform, type Platform } from '../native/platform';
import { answerFinishWrites } from '../native/finish-writes';

/** What the start uses of the page; tests replace it. */
export interface StartEnvironment {
  /** The page's window: its location and marker decide the platform, its document holds the root. */
  readonly window: Pick<Window, 'document' | 'addEventListener'>;
  /** Obtains the local data key and opens the sealed stores; answers false on failure. */
  readonly openProtectedStorage: () => Promise<boolean>;
  readonly loaders: Readonly<Partial<Record<Platform, NativeApplicationLoader>>>;
  readonly clock: Clock;
}

export interface StartedPage {
  readonly platform: Platform;
  readonly owner: NativeApplicationOwner;
  /** The protected storage's answer: null outside the shell, where it never opens. */
  readonly protectedStorage: Promise<boolean | null>;
  /** Settles once the screens were first rendered. */
  readonly rendered: Promise<void>;
  readonly root: Root;
}

export const pageStartEnvironment: StartEnvironment = {
  window,
  openProtectedStorage,
  loaders: defaultLoaders,
  clock: systemClock,
};

let started: StartedPage | null = null;

/** The page as it was started (null before): the end-to-end harness reaches the owner through it. */
export function startedPage(): StartedPage | null {
  return started;
}

async function openStorage(environment: StartEnvironment): Promise<boolean> {
  try {
    return (await environment.openProtectedStorage()) === true;
  } catch {
    return false;
  }
}

export function startPage(environment: StartEnvironment = pageStartEnvironment): StartedPage {
  const platform = choosePlatform(environment.window);
  const owner = createNativeApplicationOwner({
    slots: BUILT_IN_REGISTRATIONS,
    platform,
    loaders: environment.loaders,
    clock: environment.clock,
  });
  // Into the back-forward cache the owner only rests for good; any other
  // hide ends it. A later show does not revive it.
  environment.window.addEventListener('pagehide', (event) => {
    if ((event as PageTransitionEvent).persisted) owner.suspend();
    else owner.dispose();
  });
  // Before its window goes, the shell has the page hand its queued writes over.
  answerFinishWrites(environment.window.document);
  const root = createRoot(requireRootElement(environment.window.document));
  const protectedStorage = platform === 'macos' ? openStorage(environment) : Promise.resolve(null);
  const rendered = protectedStorage.then(() => {
    root.render(
      <StrictMode>
        <App owner={owner} />
      </StrictMode>,
    );
    if (platform === 'macos') void owner.restore();
  });
  started = Object.freeze({ platform, owner, protectedStorage, rendered, root });
  return started;
}
