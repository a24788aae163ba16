import { describe, expect, it } from 'vitest';
import { BUILT_IN_REGISTRATIONS, type RegistrationTexts } from '../service/client-registration';
import type { Platform } from '../native/platform';
import type { ApplicationController } from '../application/application-controller';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import type { SignInRegistration } from '../service/sign-in-registration';
import {
  createNativeApplicationOwner,
  LOAD_LIMIT_MS,
  type NativeApplication,
  type NativeApplicationOwner,
  type OwnerSnapshot,
} from './native-application-owner';

// A loaded application the test drives: its controller records what the
// owner asks of it, and its restore and login wait until the test answers.
interface FakeApplication {
  readonly application: NativeApplication;
  readonly logins: string[];
  cancelLogins: number;
  restores: number;
  disposed: number;
  session: object | null;
  phase: string;
  answerRestore(found: boolean): void;
  answerLogin(error?: Error): void;
}

function fakeApplication(change: Record<string, unknown> = {}, vaultAvailable = true): FakeApplication {
  let restoreAnswer: (found: boolean) => void = () => {};
  let loginAnswer: (error?: Error) => void = () => {};
  const fake: FakeApplication = {
    logins: [],
    cancelLogins: 0,
    restores: 0,
    disposed: 0,
    session: null,
    phase: 'anonymous',
    answerRestore: (found) => restoreAnswer(found),
    answerLogin: (error) => loginAnswer(error),
    application: undefined as unknown as NativeApplication,
  };
  const controller = {
    vaultAvailable,
    subscribe: () => () => {},
    getSnapshot: () => ({ phase: fake.phase, session: fake.session, runtime: null }),
    login: (persistence: string) => {
      fake.logins.push(persistence);
      return new Promise<void>((resolve, reject) => {
        loginAnswer = (error) => (error === undefined ? resolve() : reject(error));
      });
    },
    logout: () => Promise.resolve(null),
    retryDiscovery: () => Promise.resolve(),
    cancelLogin: () => {
      fake.cancelLogins += 1;
      loginAnswer(new Error('cancelled'));
    },
    dispose: () => {},
    restore: () => {
      fake.restores += 1;
      return new Promise<boolean>((resolve) => {
        restoreAnswer = resolve;
      });
    },
    ...change,
  };
  (fake as { application: NativeApplication }).application = {
    controller: controller as unknown as ApplicationController,
    // As the real application does, ending it ends a sign-in still waiting.
    dispose: () => {
      fake.disposed += 1;
      loginAnswer(new Error('closed'));
    },
  };
  return fake;
}

interface Setup {
  owner: NativeApplicationOwner;
  clock: FakeClock;
  /** The registrations the loader was called with. */
  loads: SignInRegistration[];
  /** Settles the pending load with an application (or a failure). */
  resolveLoad(application: unknown): void;
  rejectLoad(error?: Error): void;
  phases: string[];
}

function setup(
  options: { slots?: RegistrationTexts; platform?: Platform; withLoader?: boolean } = {},
): Setup {
  const clock = createFakeClock();
  const loads: SignInRegistration[] = [];
  let settleLoad: { resolve: (value: unknown) => void; reject: (error: Error) => void } | null = null;
  const loader = (registration: SignInRegistration) => {
    loads.push(registration);
    return new Promise<NativeApplication>((resolve, reject) => {
      settleLoad = { resolve: resolve as (value: unknown) => void, reject };
    });
  };
  const owner = createNativeApplicationOwner({
    slots: options.slots ?? BUILT_IN_REGISTRATIONS,
    platform: options.platform ?? 'macos',
    loaders: options.withLoader === false ? {} : { macos: loader },
    clock,
  });
  const phases: string[] = [];
  owner.subscribe(() => phases.push(owner.getSnapshot().phase));
  return {
    owner,
    clock,
    loads,
    phases,
    resolveLoad: (application) => settleLoad?.resolve(application),
    rejectLoad: (error = new Error('no module')) => settleLoad?.reject(error),
  };
}

function brief(snapshot: OwnerSnapshot) {
  return { phase: snapshot.phase, error: snapshot.error, loadingPending: snapshot.loadingPending, loaded: snapshot.controller !== null };
}

describe('NativeApplicationOwner', () => {
  it('starts from its configuration: available with the built-in files slot, local outside the shell, unavailable when misconfigured', () => {
    const mac = setup().owner.getSnapshot();
    expect(mac).toMatchObject({ phase: 'available', configured: true, error: null, controller: null, choice: null, loadingPending: false });
    expect(mac.choices).toEqual({ dialogue: false, dossiers: false, files: true });

    const local = setup({ platform: 'local' }).owner.getSnapshot();
    expect(local).toMatchObject({ phase: 'local', configured: false, error: null });
    expect(local.choices).toEqual({ dialogue: false, dossiers: false });

    const invalid = setup({ slots: { ...BUILT_IN_REGISTRATIONS, dialogue: '{"version":1}' } }).owner.getSnapshot();
    expect(invalid).toMatchObject({ phase: 'unavailable', error: 'configuration', configured: false });
    expect(invalid.choices).toEqual({ dialogue: false, dossiers: false, files: false });

    expect(setup({ withLoader: false }).owner.getSnapshot()).toMatchObject({ phase: 'unavailable', error: 'configuration' });
  });

  it.each([
    ['outside the shell', { platform: 'local' as const }],
    ['with an invalid slot', { slots: { ...BUILT_IN_REGISTRATIONS, dossiers: 'x'.repeat(4097) } }],
  ])('never loads anything %s', async (_, options) => {
    const s = setup(options);
    const before = s.owner.getSnapshot();
    await s.owner.restore();
    await s.owner.connect('files');
    await s.owner.connect();
    expect(s.loads).toHaveLength(0);
    expect(s.owner.getSnapshot()).toBe(before);
  });

  it('loads the slot asked, signs in with the vault when the controller has one, and clears loadingPending only when the sign-in ends', async () => {
    const s = setup();
    const app = fakeApplication();
    await s.owner.connect('dialogue'); // not offered by this build
    expect(s.loads).toHaveLength(0);

    const connecting = s.owner.connect('files');
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'loading', error: null, loadingPending: true, loaded: false });
    expect(s.loads[0]?.scopes).toHaveLength(6);
    void s.owner.connect('files'); // one attempt at a time
    s.resolveLoad(app.application);
    await settle();
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'ready', error: null, loadingPending: true, loaded: true });
    expect(s.owner.getSnapshot().choice).toBe('files');
    expect(app.logins).toEqual(['vault']);
    void s.owner.connect('files'); // an application is loaded
    expect(s.loads).toHaveLength(1);

    app.answerLogin(new Error('sign-in refused'));
    await connecting;
    // The controller shows its own failure; the application stays.
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'ready', error: null, loadingPending: false, loaded: true });
    expect(app.disposed).toBe(0);
    expect(s.clock.pendingTimers).toBe(0);
  });

  it('signs in for this opening only when the controller has no vault', async () => {
    const s = setup();
    const app = fakeApplication({}, false);
    const connecting = s.owner.connect('files');
    s.resolveLoad(app.application);
    await settle();
    expect(app.logins).toEqual(['memory']);
    app.answerLogin();
    await connecting;
  });

  it('restores silently: nothing stored returns to available without a message, a stored session stays ready', async () => {
    const s = setup();
    const empty = fakeApplication();
    const restoring = s.owner.restore();
    s.resolveLoad(empty.application);
    await settle();
    expect(empty.restores).toBe(1);
    expect(empty.logins).toEqual([]);
    empty.answerRestore(false);
    await restoring;
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'available', error: null, loadingPending: false, loaded: false });
    expect(s.owner.getSnapshot().choice).toBeNull();
    expect(empty.disposed).toBe(1);

    const stored = fakeApplication();
    const again = s.owner.restore();
    s.resolveLoad(stored.application);
    await settle();
    stored.answerRestore(true);
    await again;
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'ready', error: null, loadingPending: false, loaded: true });
    expect(stored.disposed).toBe(0);
  });

  it('reports a failed load as unavailable and loads again only when asked again', async () => {
    const s = setup();
    const first = s.owner.connect('files');
    s.rejectLoad();
    await first;
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'unavailable', loadingPending: false, loaded: false });
    await s.clock.advance(60_000);
    expect(s.loads).toHaveLength(1);

    const app = fakeApplication();
    const second = s.owner.connect('files');
    expect(s.owner.getSnapshot().error).toBeNull();
    s.resolveLoad(app.application);
    await settle();
    app.answerLogin();
    await second;
    expect(s.loads).toHaveLength(2);
    expect(s.owner.getSnapshot().phase).toBe('ready');
  });

  const anonymous = { phase: 'anonymous', session: null, runtime: null };
  it.each([
    ['not an object', 'application'],
    ['no dispose', { controller: fakeApplication().application.controller }],
    ['a controller without logout', 'no-logout'],
    ['vaultAvailable as 1', 'vault-1'],
    ['a vault but no restore', 'no-restore'],
    ['a first snapshot that is not anonymous', { ...anonymous, phase: 'connected' }],
    ['a first snapshot with a session', { ...anonymous, session: {} }],
    ['a first snapshot with a runtime', { ...anonymous, runtime: {} }],
  ])('refuses and disposes an application with %s', async (_, shape) => {
    const s = setup();
    let disposed = 0;
    let candidate: unknown;
    if (typeof shape === 'string') {
      const change: Record<string, unknown> =
        shape === 'no-logout' ? { logout: undefined } : shape === 'vault-1' ? { vaultAvailable: 1 } : shape === 'no-restore' ? { restore: undefined } : {};
      const fake = fakeApplication(change);
      candidate = shape === 'application' ? 'application' : { ...fake.application, dispose: () => void (disposed += 1) };
    } else if ('controller' in shape) {
      candidate = shape;
    } else {
      const fake = fakeApplication({ getSnapshot: () => shape });
      candidate = { ...fake.application, dispose: () => void (disposed += 1) };
    }
    const connecting = s.owner.connect('files');
    s.resolveLoad(candidate);
    await connecting;
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'unavailable', loadingPending: false, loaded: false });
    if (typeof candidate === 'object' && candidate !== null && 'dispose' in candidate) expect(disposed).toBe(1);
  });

  it('times out a load after 10 s: the late application is disposed at once, and nothing starts while it winds down', async () => {
    const s = setup();
    const late = fakeApplication();
    const connecting = s.owner.connect('files');
    await s.clock.advance(LOAD_LIMIT_MS - 1);
    expect(s.owner.getSnapshot().phase).toBe('loading');
    await s.clock.advance(1);
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'timeout', loadingPending: true, loaded: false });
    await s.owner.connect('files');
    expect(s.loads).toHaveLength(1);

    s.resolveLoad(late.application);
    await connecting;
    expect(late.disposed).toBe(1);
    expect(late.logins).toEqual([]);
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'timeout', loadingPending: false, loaded: false });
  });

  it.each([
    ['not finite', [Number.NaN]],
    ['negative at the start', [-1]],
    ['going backwards', [1000, 999]],
    ['10 s after the start', [1000, 1000, 11_000]],
  ])('times out on a monotonic reading %s', async (_, readings) => {
    const s = setup();
    const app = fakeApplication();
    s.clock.nextMonotonicReadings(...readings);
    const connecting = s.owner.connect('files');
    s.resolveLoad(app.application);
    await connecting;
    expect(s.owner.getSnapshot()).toMatchObject({ phase: 'unavailable', error: 'timeout', loadingPending: false, controller: null });
    if (s.loads.length > 0) expect(app.disposed).toBe(1);
  });

  it('cancels a load: unavailable with "cancelled", the application that still arrives is disposed', async () => {
    const s = setup();
    const app = fakeApplication();
    const connecting = s.owner.connect('files');
    s.owner.cancelConnect();
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'cancelled', loadingPending: true, loaded: false });
    s.resolveLoad(app.application);
    await connecting;
    expect(app.disposed).toBe(1);
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'unavailable', error: 'cancelled', loadingPending: false, loaded: false });
  });

  it('cancels the sign-in of a loaded application and keeps it ready', async () => {
    const s = setup();
    const app = fakeApplication();
    const connecting = s.owner.connect('files');
    s.resolveLoad(app.application);
    await settle();
    s.owner.cancelConnect();
    await connecting;
    expect(app.cancelLogins).toBe(1);
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'ready', error: null, loadingPending: false, loaded: true });
    expect(app.disposed).toBe(0);
  });

  it('resets only an idle controller without a session', async () => {
    const s = setup();
    const app = fakeApplication();
    const connecting = s.owner.connect('files');
    s.resolveLoad(app.application);
    await settle();
    s.owner.resetConnection(); // the attempt still runs
    expect(s.owner.getSnapshot().phase).toBe('ready');
    app.answerLogin();
    await connecting;

    for (const [phase, session] of [['connecting', null], ['discovering', null], ['closing', null], ['connected', {}]] as const) {
      app.phase = phase;
      app.session = session;
      s.owner.resetConnection();
      expect(s.owner.getSnapshot().phase).toBe('ready');
    }
    app.phase = 'anonymous';
    app.session = null;
    s.owner.resetConnection();
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'available', error: null, loadingPending: false, loaded: false });
    expect(app.disposed).toBe(1);
  });

  it('suspends or closes once, for good: what is loaded or still loading is disposed, and nothing starts again', async () => {
    const s = setup();
    const loaded = fakeApplication();
    const connecting = s.owner.connect('files');
    s.resolveLoad(loaded.application);
    await settle();
    s.owner.suspend();
    s.owner.dispose();
    await connecting;
    expect(loaded.disposed).toBe(1);
    expect(brief(s.owner.getSnapshot())).toEqual({ phase: 'suspended', error: null, loadingPending: false, loaded: false });
    await s.owner.connect('files');
    await s.owner.restore();
    s.owner.resetConnection();
    expect(s.loads).toHaveLength(1);
    expect(s.owner.getSnapshot().phase).toBe('suspended');

    const t = setup();
    const late = fakeApplication();
    const loading = t.owner.connect('files');
    t.owner.dispose();
    expect(brief(t.owner.getSnapshot())).toEqual({ phase: 'closed', error: null, loadingPending: true, loaded: false });
    t.resolveLoad(late.application);
    await loading;
    expect(late.disposed).toBe(1);
    expect(brief(t.owner.getSnapshot())).toEqual({ phase: 'closed', error: null, loadingPending: false, loaded: false });
  });

  it('notifies every subscriber in order, whatever one of them throws', async () => {
    const s = setup();
    const heard: string[] = [];
    s.owner.subscribe(() => {
      heard.push('first');
      throw new Error('a broken listener');
    });
    const stop = s.owner.subscribe(() => heard.push('second'));
    const connecting = s.owner.connect('files');
    expect(heard).toEqual(['first', 'second']);
    stop();
    s.rejectLoad();
    await connecting;
    expect(heard.filter((who) => who === 'second')).toHaveLength(1);
    expect(s.phases).toContain('unavailable');
  });
});
