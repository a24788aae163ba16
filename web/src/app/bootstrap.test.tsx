import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { appRootUrl } from '../generated/build-constants';
import { FINISH_WRITES_EVENT, WRITES_HANDED_EVENT } from '../native/finish-writes';
import { COMMANDS_GLOBAL, INTERNALS_GLOBAL } from '../native/invoke';
import type { NativeApplication } from '../owner/native-application-owner';
import { defaultLoaders } from '../owner/load-on-demand';
import { openProtectedStorage } from '../storage/protected-storage';
import { createFakeClock, settle } from '../testing/fake-clock';
import { createFakeInvoke } from '../testing/fake-invoke';
import type { SignInRegistration } from '../service/sign-in-registration';
import { startPage, type StartedPage, type StartEnvironment } from './bootstrap';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The page's window as the start sees it: the real document with its empty
// #root, a location and, inside the shell, the marker.
function pageWindow(href: string, inShell: boolean): StartEnvironment['window'] & EventTarget {
  const target = new EventTarget();
  const win = Object.assign(target, { document, location: { href } });
  if (inShell) Object.defineProperty(win, INTERNALS_GLOBAL, { value: Object.freeze({}) });
  return win as unknown as StartEnvironment['window'] & EventTarget;
}

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const started: StartedPage[] = [];

function start(environment: StartEnvironment): StartedPage {
  const page = startPage(environment);
  started.push(page);
  return page;
}

function rootText(): string {
  return document.getElementById('root')?.textContent ?? '';
}

// The owner's section lives in the settings window of the desktop: a stored
// profile starts on the desktop, whose toolbar opens that window.
const PROFILE_KEY = 'zorvik.profile.v1';
async function openSettings(): Promise<void> {
  const button = document.querySelector<HTMLButtonElement>('button[aria-label^="Compte et réglages"]');
  if (button === null) throw new Error('no settings button');
  await act(async () => button.click());
}

describe('startPage', () => {
  afterEach(async () => {
    for (const page of started.splice(0)) {
      await act(async () => page.owner.dispose());
      await act(async () => page.root.unmount());
    }
    document.body.innerHTML = '';
    localStorage.removeItem(PROFILE_KEY);
  });

  function withRoot(): void {
    document.body.innerHTML = '<div id="root"></div>';
    localStorage.setItem(PROFILE_KEY, 'lawyer');
  }

  it('inside the shell, renders nothing before the protected storage answered, then restores silently', async () => {
    withRoot();
    const events: string[] = [];
    const storage = deferred<boolean>();
    const loads: SignInRegistration[] = [];
    const page = start({
      window: pageWindow(`${appRootUrl}/`, true),
      openProtectedStorage: () => {
        events.push('storage asked');
        return storage.promise;
      },
      loaders: {
        macos: (registration) => {
          events.push('load');
          loads.push(registration);
          return new Promise<NativeApplication>(() => {});
        },
      },
      clock: createFakeClock(),
    });
    expect(page.platform).toBe('macos');
    await act(async () => settle());
    expect(rootText()).toBe('');
    expect(events).toEqual(['storage asked']);

    // A false answer does not stop the start.
    await act(async () => {
      storage.resolve(false);
      await page.rendered;
    });
    expect(rootText()).toContain('ZORVIK');
    expect(events).toEqual(['storage asked', 'load']);
    expect(loads[0]?.scopes).toHaveLength(6);
    expect(page.owner.getSnapshot()).toMatchObject({ phase: 'loading', choice: null });
    await openSettings();
    expect(rootText()).toContain('Connexion en cours…');
    expect(await page.protectedStorage).toBe(false);
  });

  it('answers the shell’s request to hand the queued writes over before the window goes', async () => {
    withRoot();
    const page = start({
      window: pageWindow(`${appRootUrl}/`, true),
      openProtectedStorage: () => new Promise<boolean>(() => {}),
      loaders: {},
      clock: createFakeClock(),
    });
    const answered = new Promise((resolve) => document.addEventListener(WRITES_HANDED_EVENT, resolve, { once: true }));
    expect(document.dispatchEvent(new Event(FINISH_WRITES_EVENT, { cancelable: true }))).toBe(false);
    await answered;
    expect(page.platform).toBe('macos');
  });

  it('goes on when opening the protected storage throws', async () => {
    withRoot();
    const page = start({
      window: pageWindow(appRootUrl, true),
      openProtectedStorage: () => Promise.reject(new Error('no key')),
      loaders: { macos: () => Promise.reject(new Error('no module')) },
      clock: createFakeClock(),
    });
    await act(async () => page.rendered);
    expect(await page.protectedStorage).toBe(false);
    await act(async () => settle());
    expect(page.owner.getSnapshot()).toMatchObject({ phase: 'unavailable', error: 'unavailable' });
    await openSettings();
    expect(rootText()).toContain('Connexion indisponible.');
  });

  it.each([
    ['without the internals marker', `${appRootUrl}/`, false],
    ['with a query', `${appRootUrl}/?x=1`, true],
    ['with a fragment', `${appRootUrl}/#top`, true],
    ['at /index.html', `${appRootUrl}/index.html`, true],
  ])('runs as a plain page %s: no native command is ever invoked', async (_, href, inShell) => {
    withRoot();
    // The shell's commands are reachable: any call would be seen.
    const fake = createFakeInvoke();
    const uninstall = fake.install(globalThis);
    if (!inShell) Reflect.deleteProperty(globalThis, INTERNALS_GLOBAL);
    try {
      const page = start({
        window: pageWindow(href, inShell),
        openProtectedStorage,
        loaders: defaultLoaders,
        clock: createFakeClock(),
      });
      await act(async () => page.rendered);
      await page.owner.restore();
      await page.owner.connect('files');
      await act(async () => settle());
      expect(page.platform).toBe('local');
      expect(page.owner.getSnapshot()).toMatchObject({ phase: 'local', configured: false, loadingPending: false });
      expect(await page.protectedStorage).toBeNull();
      expect(rootText()).toContain('ZORVIK');
      await openSettings();
      expect(rootText()).toContain('Compte et réglages');
      expect(rootText()).not.toContain('Votre session');
      expect(fake.calls).toEqual([]);
    } finally {
      uninstall();
      Reflect.deleteProperty(globalThis, COMMANDS_GLOBAL);
    }
  });

  it('suspends the owner for a hide into the back-forward cache and closes it for any other', async () => {
    for (const [persisted, phase] of [
      [true, 'suspended'],
      [false, 'closed'],
    ] as const) {
      withRoot();
      const win = pageWindow(`${appRootUrl}/`, true);
      const page = start({
        window: win,
        openProtectedStorage: () => Promise.resolve(true),
        loaders: { macos: () => new Promise<NativeApplication>(() => {}) },
        clock: createFakeClock(),
      });
      await act(async () => page.rendered);
      const hide = new Event('pagehide');
      Object.defineProperty(hide, 'persisted', { value: persisted });
      await act(async () => void win.dispatchEvent(hide));
      expect(page.owner.getSnapshot().phase).toBe(phase);
      // A later show does not revive it.
      const show = new Event('pageshow');
      Object.defineProperty(show, 'persisted', { value: true });
      await act(async () => void win.dispatchEvent(show));
      expect(page.owner.getSnapshot().phase).toBe(phase);
      await openSettings();
      expect(rootText()).toContain('Rouvrez cette fenêtre pour vous connecter.');
      await act(async () => page.root.unmount());
      started.splice(0);
    }
  });
});
