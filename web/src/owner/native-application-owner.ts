// The page's one owner of everything native. It rests until asked, loads the
// platform's native application on demand (at start for a silent restore,
// later when the user signs in), checks what the loader hands back, keeps at
// most one application and offers its controller to the screens.
//
//   const owner = createNativeApplicationOwner({ slots: BUILT_IN_REGISTRATIONS, platform,
//     loaders: { macos: loadMacApplicationOnDemand } });
//   owner.subscribe(() => render(owner.getSnapshot()));
//   void owner.restore();              // a stored session comes back without a word
//   await owner.connect('files');      // loads, then signs in through the sign-in window
//
// One load attempt exists at a time. Loading (not the sign-in after it) is
// bounded to 10 s on the monotonic clock; an attempt that was cancelled,
// timed out or overtaken by the page's hide only winds down: it disposes what
// it loaded and clears `loadingPending`, and no new attempt starts before.
import {
  readRegistrationSlot,
  SLOT_PREFERENCE,
  type RegistrationSlot,
  type RegistrationSlotName,
  type RegistrationTexts,
} from '../service/client-registration';
import type { Platform } from '../native/platform';
import type { ApplicationController, ApplicationSnapshot } from '../application/application-controller';
import { isUsableReading, systemClock, type Clock } from '../lib/clock';
import type { SignInRegistration } from '../service/sign-in-registration';

export type OwnerPhase = 'local' | 'available' | 'unavailable' | 'loading' | 'ready' | 'suspended' | 'closed';
export type OwnerError = 'configuration' | 'timeout' | 'cancelled' | 'unavailable';

/** What a platform's loader hands back: the controller and how to end it all. */
export interface NativeApplication {
  readonly controller: ApplicationController;
  dispose(): void;
}

export type NativeApplicationLoader = (registration: SignInRegistration) => Promise<NativeApplication>;

/** The controller as the owner hands it to the screens, every operation bound to the loaded one. */
export interface OwnedController {
  readonly vaultAvailable: boolean;
  subscribe(listener: () => void): () => void;
  getSnapshot(): ApplicationSnapshot;
  login(persistence?: 'memory' | 'vault'): Promise<void>;
  logout: ApplicationController['logout'];
  retryDiscovery(): Promise<void>;
  cancelLogin(): void;
  dispose(): void;
  /** Answers false when the loaded controller cannot restore. */
  restore(): Promise<boolean>;
}

export interface OwnerChoices {
  readonly dialogue: boolean;
  readonly dossiers: boolean;
  /** Present only when the files slot holds a registration. */
  readonly files?: boolean;
}

export interface OwnerSnapshot {
  readonly phase: OwnerPhase;
  readonly controller: OwnedController | null;
  /** At least one slot is offered. */
  readonly configured: boolean;
  /** From `connect` until its attempt has wound down. */
  readonly loadingPending: boolean;
  readonly choices: OwnerChoices;
  readonly choice: RegistrationSlotName | null;
  readonly error: OwnerError | null;
}

export interface NativeApplicationOwnerOptions {
  /** The registration text of each slot. */
  slots: RegistrationTexts;
  platform: Platform;
  /** Each platform's loader; "local" needs none. */
  loaders?: Partial<Record<Platform, NativeApplicationLoader>> | undefined;
  clock?: Clock | undefined;
}

export interface NativeApplicationOwner {
  subscribe(listener: () => void): () => void;
  getSnapshot(): OwnerSnapshot;
  /** Loads the application for a slot and signs in (or, in restore mode, restores); never rejects. */
  connect(slot?: RegistrationSlotName, restoreMode?: boolean): Promise<void>;
  /** The silent restore of a stored session: the first offered slot, in restore mode. */
  restore(): Promise<void>;
  cancelConnect(): void;
  /** Back to the resting phase, when the loaded controller has no session and is idle. */
  resetConnection(): void;
  /** The page went into the back-forward cache: final. */
  suspend(): void;
  /** The page went away: final. */
  dispose(): void;
}

/** How long loading the application may take. The sign-in after it has its own limits. */
export const LOAD_LIMIT_MS = 10_000;

const SLOT_NAMES: readonly RegistrationSlotName[] = ['dialogue', 'dossiers', 'files'];
const CONTROLLER_OPERATIONS = ['subscribe', 'getSnapshot', 'login', 'logout', 'retryDiscovery', 'cancelLogin', 'dispose'] as const;
const BUSY_PHASES: readonly string[] = ['connecting', 'discovering', 'closing'];

interface Attempt {
  cancelled: boolean;
  start: number;
  last: number;
  stop: () => void;
}

/** The attempt is no longer the one to act on: wind down. */
class Overtaken extends Error {}

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // Ending one thing must not keep the rest alive.
  }
}

/**
 * Checks a loaded application and makes the owner's copy of its controller;
 * null when anything is not as the owner needs it.
 */
export function acceptApplication(application: unknown, platform: Platform): OwnedController | null {
  try {
    if (typeof application !== 'object' || application === null) return null;
    const { controller, dispose } = application as Record<string, unknown>;
    if (typeof dispose !== 'function' || typeof controller !== 'object' || controller === null) return null;
    const c = controller as Record<string, unknown>;
    if (!CONTROLLER_OPERATIONS.every((name) => typeof c[name] === 'function')) return null;
    const vaultAvailable = c.vaultAvailable;
    if (typeof vaultAvailable !== 'boolean') return null;
    if (vaultAvailable && (platform !== 'macos' || typeof c.restore !== 'function')) return null;
    const first = (c.getSnapshot as () => unknown).call(controller) as Partial<ApplicationSnapshot> | null;
    if (typeof first !== 'object' || first === null) return null;
    if (first.phase !== 'anonymous' || first.session !== null || first.runtime !== null) return null;
    const app = controller as unknown as ApplicationController;
    const restore = c.restore;
    return Object.freeze({
      vaultAvailable,
      subscribe: app.subscribe.bind(app),
      getSnapshot: app.getSnapshot.bind(app),
      login: app.login.bind(app),
      logout: app.logout.bind(app),
      retryDiscovery: app.retryDiscovery.bind(app),
      cancelLogin: app.cancelLogin.bind(app),
      dispose: app.dispose.bind(app),
      restore: typeof restore === 'function' ? (restore as () => Promise<boolean>).bind(app) : () => Promise.resolve(false),
    });
  } catch {
    return null;
  }
}

export function createNativeApplicationOwner(options: NativeApplicationOwnerOptions): NativeApplicationOwner {
  const { platform } = options;
  const clock = options.clock ?? systemClock;
  const loader = options.loaders?.[platform];
  const slots = new Map<RegistrationSlotName, RegistrationSlot>(
    SLOT_NAMES.map((name) => [name, readRegistrationSlot(name, options.slots?.[name], platform)]),
  );
  const clockUsable = typeof clock?.monotonicNow === 'function' && typeof clock.schedule === 'function';
  const valid =
    ![...slots.values()].some((slot) => slot.kind === 'invalid') &&
    clockUsable &&
    (platform === 'local' || typeof loader === 'function');
  const offered = (name: RegistrationSlotName) => valid && slots.get(name)?.kind === 'candidate';
  const choices: OwnerChoices = Object.freeze({
    dialogue: offered('dialogue'),
    dossiers: offered('dossiers'),
    ...(slots.get('files')?.kind === 'candidate' ? { files: offered('files') } : {}),
  });
  const configured = SLOT_NAMES.some(offered);

  let closed = false;
  let attempt: Attempt | null = null;
  let application: NativeApplication | null = null;
  const listeners: (() => void)[] = [];
  let snapshot: OwnerSnapshot = Object.freeze({
    phase: !valid ? 'unavailable' : configured ? 'available' : 'local',
    controller: null,
    configured,
    loadingPending: false,
    choices,
    choice: null,
    error: valid ? null : 'configuration',
  });

  function publish(change: Partial<OwnerSnapshot>): void {
    snapshot = Object.freeze({ ...snapshot, ...change });
    for (const listener of [...listeners]) quietly(listener);
  }

  function disposeApplication(): void {
    const ending = application;
    application = null;
    if (ending !== null) quietly(() => ending.dispose());
  }

  function timeOut(current: Attempt): void {
    current.cancelled = true;
    current.stop();
    if (!closed && application === null) publish({ phase: 'unavailable', error: 'timeout' });
  }

  /** Still the attempt to act on; with `clocked`, also within the load limit. */
  function check(current: Attempt, clocked = true): void {
    if (attempt !== current || current.cancelled || closed) throw new Overtaken();
    if (!clocked) return;
    let now: number;
    try {
      now = clock.monotonicNow();
    } catch {
      now = Number.NaN;
    }
    if (!isUsableReading(now) || now < current.last || now - current.start >= LOAD_LIMIT_MS) {
      timeOut(current);
      throw new Overtaken();
    }
    current.last = now;
  }

  function finish(current: Attempt): void {
    current.stop();
    if (attempt === current) {
      attempt = null;
      publish({ loadingPending: false });
    }
  }

  async function connect(slotName: RegistrationSlotName = 'dialogue', restoreMode = false): Promise<void> {
    const slot = slots.get(slotName);
    if (closed || attempt !== null || application !== null || !valid || slot?.kind !== 'candidate' || typeof loader !== 'function') {
      return;
    }
    const current: Attempt = { cancelled: false, start: 0, last: 0, stop: () => {} };
    attempt = current;
    publish({ phase: 'loading', loadingPending: true, error: null });

    // Loading: bounded, and anything loaded by an attempt that lost is disposed.
    let fresh: NativeApplication | null = null;
    let controller: OwnedController;
    try {
      let start: number;
      try {
        start = clock.monotonicNow();
      } catch {
        start = Number.NaN;
      }
      if (!isUsableReading(start)) {
        timeOut(current);
        throw new Overtaken();
      }
      current.start = start;
      current.last = start;
      current.stop = clock.schedule(LOAD_LIMIT_MS, () => {
        if (attempt === current && !current.cancelled && application === null) timeOut(current);
      });
      check(current);
      fresh = await loader(slot.registration);
      check(current);
      const accepted = acceptApplication(fresh, platform);
      if (accepted === null) throw new Error('refused application');
      controller = accepted;
      check(current);
      current.stop();
      check(current);
      application = fresh;
      fresh = null;
      publish({ phase: 'ready', controller, choice: slotName });
    } catch {
      if (fresh !== null) {
        const ending = fresh;
        quietly(() => ending.dispose());
      }
      if (!closed && application === null) publish({ phase: 'unavailable', error: snapshot.error ?? 'unavailable' });
      finish(current);
      return;
    }

    // The restore or the sign-in: its failures are the controller's to show.
    const loaded = application;
    try {
      check(current, false);
      if (restoreMode) {
        const found = await controller.restore();
        if (!found && !closed && application === loaded) {
          disposeApplication();
          publish({ phase: 'available', controller: null, choice: null, error: null });
        }
      } else {
        await controller.login(controller.vaultAvailable ? 'vault' : 'memory');
      }
    } catch {
      // Reported by the controller's own snapshot, or the attempt was overtaken.
    }
    finish(current);
  }

  function close(phase: 'suspended' | 'closed'): void {
    if (closed) return;
    closed = true;
    if (attempt !== null) {
      attempt.cancelled = true;
      attempt.stop();
    }
    disposeApplication();
    publish({ phase, controller: null, error: null });
  }

  return Object.freeze({
    subscribe(listener: () => void): () => void {
      if (typeof listener !== 'function') return () => {};
      const entry = () => listener();
      listeners.push(entry);
      return () => {
        const at = listeners.indexOf(entry);
        if (at >= 0) listeners.splice(at, 1);
      };
    },
    getSnapshot: () => snapshot,
    connect,
    restore(): Promise<void> {
      if (platform !== 'macos') return Promise.resolve();
      const first = SLOT_PREFERENCE.find(offered);
      return first === undefined ? Promise.resolve() : connect(first, true);
    },
    cancelConnect(): void {
      const current = attempt;
      if (current === null || closed) return;
      current.cancelled = true;
      current.stop();
      if (application !== null) {
        const loaded = snapshot.controller;
        quietly(() => loaded?.cancelLogin());
      } else {
        publish({ phase: 'unavailable', error: 'cancelled' });
      }
    },
    resetConnection(): void {
      const loaded = snapshot.controller;
      if (closed || attempt !== null || application === null || loaded === null) return;
      let idle = false;
      try {
        const state = loaded.getSnapshot();
        idle = state.session === null && !BUSY_PHASES.includes(state.phase);
      } catch {
        idle = false;
      }
      if (!idle) return;
      disposeApplication();
      publish({ phase: 'available', controller: null, choice: null, error: null });
    },
    suspend: () => close('suspended'),
    dispose: () => close('closed'),
  });
}
