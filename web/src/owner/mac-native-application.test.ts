import { describe, expect, it } from 'vitest';
import { BUILT_IN_REGISTRATIONS, SLOT_SCOPES } from '../service/client-registration';
import { appEndpointProfile } from '../service/endpoint-profile';
import type { RuntimeContext } from '../application/dialogue-runtime';
import { isDialogueFlow } from '../dialogue/dialogue-flow';
import { isAnswerExporter } from '../export/answer-exporter';
import { createFakeClock, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeDiscovery } from '../testing/fake-discovery';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks, type FakeLocks } from '../testing/fake-locks';
import { installFakeOAuth, type FakeOAuth } from '../testing/fake-oauth';
import { installFakeVault, type FakeVault } from '../testing/fake-vault';
import { TEST_REGISTRATION } from '../testing/sign-in-fixtures';
import { VAULT_LOCK } from '../session/vault-port';
import type { SignInRegistration } from '../service/sign-in-registration';
import {
  confirmingVault,
  createMacLoader,
  VAULT_CLEAR_UNCONFIRMED,
  VAULT_READ_UNCONFIRMED,
  VAULT_WRITE_UNCONFIRMED,
  type MacLoaderEnvironment,
} from './mac-native-application';
import { NATIVE_APPLICATION_MESSAGE, NativeApplicationError } from './native-application-error';
import { createNativeApplicationOwner } from './native-application-owner';
import type { NativePortFactories } from './native-ports';

const LEGISLATION_PAGE = 'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';

const FILES_REGISTRATION: SignInRegistration = {
  clientId: TEST_REGISTRATION.clientId,
  redirectUri: appEndpointProfile.callbacks.macos,
  scopes: SLOT_SCOPES.files,
};

// One page of the shell: its command channel with the sign-in, the vault and
// the discovery of the service behind it, and its Web Locks.
interface Page {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  vault: FakeVault;
  locks: FakeLocks;
  clock: FakeClock;
  window: object;
  environment: MacLoaderEnvironment;
}

function page(change: Partial<MacLoaderEnvironment> = {}, stored?: FakeVault): Page {
  const fake = createFakeInvoke();
  const discovery = createFakeDiscovery();
  const oauth = installFakeOAuth(fake, { app: discovery.handler });
  const vault = installFakeVault(fake);
  if (stored !== undefined) vault.value = stored.value;
  const locks = createFakeLocks();
  const clock = createFakeClock();
  const win = {};
  fake.install(win);
  return { fake, oauth, vault, locks, clock, window: win, environment: { window: win, locks: locks.manager, clock, ...change } };
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

describe('loadMacApplication', () => {
  it('signs in through the owner, keeps the session in the vault, and a later page restores it silently', async () => {
    const first = page();
    const owner = createNativeApplicationOwner({
      slots: BUILT_IN_REGISTRATIONS,
      platform: 'macos',
      loaders: { macos: createMacLoader(first.environment) },
      clock: first.clock,
    });
    await owner.connect('files');
    const controller = owner.getSnapshot().controller;
    expect(owner.getSnapshot()).toMatchObject({ phase: 'ready', choice: 'files', loadingPending: false });
    expect(controller?.vaultAvailable).toBe(true);
    expect(controller?.getSnapshot()).toMatchObject({ phase: 'connected', error: null, vault: 'stored' });
    expect(first.oauth.authorizeUrls).toHaveLength(1);
    expect(new URL(first.oauth.authorizeUrls[0] as string).searchParams.get('scope')).toBe(SLOT_SCOPES.files.join(' '));
    expect(first.vault.value).not.toBeNull();
    // The page's own parts: the dialogue flow, the answer exporter and the account clients.
    const built = controller?.getSnapshot();
    expect(isDialogueFlow(built?.runtime?.flow)).toBe(true);
    expect(isAnswerExporter(built?.runtime?.exporter)).toBe(true);
    expect(built?.accountDossiers).not.toBeNull();
    expect(built?.accountFiles).not.toBeNull();
    // A citation opens through the shell's citation command, for this session.
    first.fake.handle('open_zorvik_citation', () => true);
    const opened = await built?.runtime?.openCitation({ sourceUrl: LEGISLATION_PAGE });
    expect(opened).toBeDefined();
    expect(first.fake.callsTo('open_zorvik_citation').map((call) => call.args.url)).toEqual([LEGISLATION_PAGE]);

    const second = page({}, first.vault);
    const restored = createNativeApplicationOwner({
      slots: BUILT_IN_REGISTRATIONS,
      platform: 'macos',
      loaders: { macos: createMacLoader(second.environment) },
      clock: second.clock,
    });
    await restored.restore();
    expect(restored.getSnapshot()).toMatchObject({ phase: 'ready', loadingPending: false });
    expect(restored.getSnapshot().controller?.getSnapshot()).toMatchObject({ phase: 'connected', vault: 'stored' });
    expect(second.fake.callsTo('start_zorvik_authorization')).toHaveLength(0);
    expect(second.fake.callsTo('exchange_zorvik_token')).toHaveLength(0);
    owner.dispose();
    restored.dispose();
  });

  it.each([
    ['another callback', { ...FILES_REGISTRATION, redirectUri: appEndpointProfile.callbacks.android }],
    ['a client id with a slash', { ...FILES_REGISTRATION, clientId: 'zvk/client/1234' }],
    ['the six scopes in another order', { ...FILES_REGISTRATION, scopes: [...SLOT_SCOPES.files].reverse() }],
    ['a scope list of no slot', { ...FILES_REGISTRATION, scopes: ['app:account:read', 'app:dossiers:read'] }],
    ['no registration', null],
  ])('refuses %s before any command runs', async (_, registration) => {
    const p = page();
    const error = await rejection(createMacLoader(p.environment)(registration as SignInRegistration));
    expect(error).toBeInstanceOf(NativeApplicationError);
    expect((error as Error).message).toBe(NATIVE_APPLICATION_MESSAGE);
    expect(p.fake.calls).toHaveLength(0);
  });

  it('keeps to the command object of its first load and makes the ports once', async () => {
    const p = page();
    let portSets = 0;
    const factories: NativePortFactories = {
      makeCitationPort: () => {
        portSets += 1;
        return {};
      },
    };
    const load = createMacLoader({ ...p.environment, factories });
    const one = await load(FILES_REGISTRATION);
    one.dispose();
    const two = await load(FILES_REGISTRATION);
    two.dispose();
    expect(portSets).toBe(1);

    // The shell's object replaced (or its invoke function): refused for the page's life.
    const other = createFakeInvoke();
    other.install(p.window);
    expect(await rejection(load(FILES_REGISTRATION))).toBeInstanceOf(NativeApplicationError);

    const bare = createMacLoader({ window: {}, locks: p.locks.manager });
    expect(await rejection(bare(FILES_REGISTRATION))).toBeInstanceOf(NativeApplicationError);
  });

  it('fails without Web Locks, since the vault could be written from two windows', async () => {
    const p = page({ locks: undefined });
    expect(await rejection(createMacLoader(p.environment)(FILES_REGISTRATION))).toBeInstanceOf(NativeApplicationError);
  });

  it('gives the vault lock back when the application is disposed', async () => {
    const p = page();
    const load = createMacLoader(p.environment);
    const application = await load(FILES_REGISTRATION);
    expect(await application.controller.restore()).toBe(false);
    expect(p.locks.snapshot().held.map((lock) => lock.name)).toEqual([VAULT_LOCK]);
    application.dispose();
    await settleUntil(() => p.locks.snapshot().held.length === 0);
    const next = await load(FILES_REGISTRATION);
    expect(await next.controller.restore()).toBe(false);
    next.dispose();
  });

  it('says which vault operation was not confirmed, and passes answers through', async () => {
    const failing = confirmingVault({
      read: () => Promise.reject(new Error('LOCAL_STORAGE_KEY_UNAVAILABLE')),
      write: () => Promise.reject(new Error('x')),
      clear: () => Promise.reject(new Error('x')),
    });
    await expect(failing.read?.()).rejects.toThrow(VAULT_READ_UNCONFIRMED);
    await expect(failing.write({ value: '{}' })).rejects.toThrow(VAULT_WRITE_UNCONFIRMED);
    await expect(failing.clear()).rejects.toThrow(VAULT_CLEAR_UNCONFIRMED);
    const written: string[] = [];
    const working = confirmingVault({
      read: () => Promise.resolve('stored'),
      write: (entry) => {
        written.push(entry.value);
        return Promise.resolve();
      },
      clear: () => Promise.resolve(),
    });
    expect(await working.read?.()).toBe('stored');
    await working.write({ value: 'record' });
    expect(written).toEqual(['record']);
  });

  it('passes on the optional ports: a files port only when its factory made it, a save backend that fails to capture left out, citations per session', async () => {
    const p = page();
    const made = { files: { kind: 'files' }, save: { kind: 'save' }, citations: { kind: 'citations' } };
    const openers: string[] = [];
    let context: RuntimeContext | null = null;
    const factories: NativePortFactories = {
      makeFilesPort: () => made.files,
      isFilesPort: (port) => port === made.files,
      makeSaveBackend: () => made.save,
      captureSaveBackend: () => {
        throw new Error('cannot capture');
      },
      makeCitationPort: () => made.citations,
      captureCitationPort: (port) => ({ captured: port }),
      makeSessionCitationOpener: ({ session }) => {
        openers.push(session.sessionId);
        return async (url) => ({ accepted: true, url });
      },
      citationSessionUnavailable: () => new Error('session_unavailable'),
      parts: {
        createCitationOpener: (runtime) => {
          context = runtime;
          return { open: async () => null, dispose: () => {} };
        },
        createAccountDossiers: () => ({ dispose: () => {} }),
        createAccountFiles: (files) => {
          expect(files.filesPort).toBe(made.files);
          return { dispose: () => {} };
        },
      },
    };
    const application = await createMacLoader({ ...p.environment, factories })(FILES_REGISTRATION);
    await application.controller.login('memory');
    const snapshot = application.controller.getSnapshot();
    expect(snapshot.phase).toBe('connected');
    expect(snapshot.accountFiles).not.toBeNull();
    const runtime = context as RuntimeContext | null;
    expect(runtime?.saveBackend).toBeNull();
    const open = runtime?.openCitation;
    expect(typeof open).toBe('function');
    await open?.('https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000006419283');
    await open?.('https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000006419284');
    expect(openers).toEqual([snapshot.session?.sessionId]);

    await application.controller.logout();
    await expect(open?.('https://www.legifrance.gouv.fr/')).rejects.toThrow('session_unavailable');
    application.dispose();
  });
});
