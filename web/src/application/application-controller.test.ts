import { describe, expect, it } from 'vitest';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { serializeVaultRecord, type SessionVaultRecord } from '../session/session-vault-record';
import { createMacVaultPort } from '../session/vault-port';
import { createMacSignInPort } from '../signin/mac-sign-in-port';
import { createFakeClock, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeDiscovery, TEST_SUBJECT_ID, type FakeDiscovery } from '../testing/fake-discovery';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { installFakeOAuth, type FakeOAuth } from '../testing/fake-oauth';
import { installFakeVault, type FakeVault } from '../testing/fake-vault';
import { TEST_REGISTRATION, accessToken, refreshToken } from '../testing/sign-in-fixtures';
import {
  createApplicationController,
  type AccountDossiersContext,
  type AccountFilesContext,
  type ApplicationController,
  type ApplicationControllerOptions,
  type ApplicationPhase,
} from './application-controller';
import type { RuntimeContext } from './dialogue-runtime';

interface Built {
  readonly kind: string;
  readonly sessionId: string;
  disposed: boolean;
}

interface Setup {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  discovery: FakeDiscovery;
  stored: FakeVault;
  clock: FakeClock;
  app: ApplicationController;
  phases: ApplicationPhase[];
  built: Built[];
}

function setup(change: Partial<ApplicationControllerOptions> = {}, withVault = true): Setup {
  const fake = createFakeInvoke();
  const discovery = createFakeDiscovery();
  const oauth = installFakeOAuth(fake, { app: discovery.handler });
  const stored = installFakeVault(fake);
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  const port = createMacSignInPort(fake.invoke, { clock });
  const built: Built[] = [];
  const part = (kind: string) => (context: { sessionId: string }) => {
    const made: Built = { kind, sessionId: context.sessionId, disposed: false };
    built.push(made);
    return { dispose: () => void (made.disposed = true) };
  };
  const app = createApplicationController({
    session: {
      registration: TEST_REGISTRATION,
      fetch: http.tokenFetch,
      browser: port.browser,
      callbacks: port.callbacks,
      vault: withVault ? createMacVaultPort(fake.invoke, { locks: createFakeLocks().manager }) : undefined,
      clock,
    },
    appFetch: http.appFetch,
    filesPort: {},
    parts: {
      createFlow: (context: RuntimeContext) => part('flow')(context),
      createExporter: (context: RuntimeContext) => part('exporter')(context),
      createCitationOpener: (context: RuntimeContext) => ({
        ...part('opener')(context),
        open: async (citation: unknown) => ({ opened: citation }),
      }),
      createAccountDossiers: (context: AccountDossiersContext) => part('dossiers')(context),
      createAccountFiles: (context: AccountFilesContext) => part('files')(context),
    },
    ...change,
  });
  const s: Setup = { fake, oauth, discovery, stored, clock, app, phases: [], built };
  app.subscribe(() => s.phases.push(app.getSnapshot().phase));
  return s;
}

function storeRecord(s: Setup, remaining: number): SessionVaultRecord {
  const record: SessionVaultRecord = {
    version: 2,
    clientId: TEST_REGISTRATION.clientId,
    redirectUri: TEST_REGISTRATION.redirectUri,
    accessToken: accessToken('stored'),
    refreshToken: refreshToken('stored'),
    expiresAt: s.clock.wallNow() + remaining,
    scopes: TEST_REGISTRATION.scopes,
    rotation: 'ready',
  };
  s.oauth.grantRefresh(record.refreshToken, record.scopes);
  s.stored.value = serializeVaultRecord(record);
  return record;
}

function live(s: Setup): string[] {
  return s.built.filter((made) => !made.disposed).map((made) => made.kind);
}

const refreshes = (s: Setup) => s.oauth.forms.filter((form) => form.grant_type === 'refresh_token').length;

describe('application controller', () => {
  it('signs in, discovers and builds everything for the one session', async () => {
    const s = setup();
    await s.app.login('vault');
    const snapshot = s.app.getSnapshot();
    expect(s.phases).toEqual(['connecting', 'discovering', 'connected']);
    expect(snapshot).toMatchObject({ phase: 'connected', vault: 'stored', storagePending: false, error: null });
    expect(snapshot.session?.persistence).toBe('stored');
    const sessionId = snapshot.session?.sessionId;
    expect(snapshot.runtime).toMatchObject({ sessionId, professionalMode: false });
    expect(snapshot.runtime?.services).toEqual({
      available: true,
      dossiersAvailable: true,
      contractVersion: '0.2-draft',
      subjectId: TEST_SUBJECT_ID,
      questionCharacters: 4000,
      idempotencyRetentionSeconds: 86400,
    });
    expect(live(s)).toEqual(['flow', 'exporter', 'opener', 'dossiers', 'files']);
    expect(new Set(s.built.map((made) => made.sessionId))).toEqual(new Set([sessionId]));
    expect(await snapshot.runtime?.openCitation('c')).toEqual({ opened: 'c' });
    expect(s.app.vaultAvailable).toBe(true);
  });

  it('ends "unavailable", session kept, when the service offers neither dialogue nor dossiers or the answers disagree', async () => {
    const cases: Array<[string, (d: FakeDiscovery) => void, string | null]> = [
      ['nothing offered', (d) => void (d.features = { dialogue: false, dossiers: false, conversations: false }), null],
      ['capabilities and me disagree', (d) => void (d.meFeatures = { dialogue: true, dossiers: false, conversations: false }), 'service_unavailable'],
    ];
    for (const [what, arrange, error] of cases) {
      const s = setup();
      arrange(s.discovery);
      await s.app.login().catch(() => {});
      expect(s.app.getSnapshot(), what).toMatchObject({ phase: 'unavailable', runtime: null, accountDossiers: null, error });
      expect(s.app.getSnapshot().session, what).not.toBeNull();
      expect(live(s), what).toEqual([]);
      // "Réessayer" discovers again once the service answers as it should.
      s.discovery.features = { dialogue: true, dossiers: true, conversations: false };
      s.discovery.meFeatures = null;
      await s.app.retryDiscovery();
      expect(s.app.getSnapshot().phase, what).toBe('connected');
    }
  });

  it('gives a dossiers-only account a dossiers client whose session check holds for the session', async () => {
    let dossiersContext: AccountDossiersContext | null = null;
    const s = setup({
      parts: {
        createAccountDossiers: (context: AccountDossiersContext) => {
          dossiersContext = context;
          return { dispose: () => {} };
        },
      },
    });
    s.discovery.features = { dialogue: false, dossiers: true, conversations: false };
    await s.app.login();
    const snapshot = s.app.getSnapshot();
    expect(snapshot).toMatchObject({ phase: 'connected', runtime: null, error: null });
    expect(snapshot.accountDossiers).not.toBeNull();
    const context = dossiersContext as AccountDossiersContext | null;
    expect(context?.getSessionSnapshot().sessionId).toBe(snapshot.session?.sessionId);
    await s.app.logout();
    expect(() => context?.getSessionSnapshot()).toThrow();
  });

  it('keeps the session when the discovery takes its whole limit, and retries', async () => {
    const s = setup();
    s.discovery.hold = true;
    const login = s.app.login().catch((e: unknown) => e);
    await settleUntil(() => s.discovery.asked.length === 1);
    await s.clock.advance(15_000);
    expect(await login).toMatchObject({ name: 'DialogueRuntimeError', code: 'service_unavailable' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'unavailable', error: 'service_unavailable' });
    s.discovery.release();
    await s.app.retryDiscovery();
    expect(s.app.getSnapshot().phase).toBe('connected');
  });

  it('renews a stored session at its margins, into new parts for the new session', async () => {
    for (const [remaining, due] of [
      [180_001, 60_001],
      [100_000, 66_667],
    ] as const) {
      const s = setup();
      storeRecord(s, remaining);
      expect(await s.app.restore()).toBe(true);
      const first = s.app.getSnapshot();
      expect(first.phase).toBe('connected');
      await s.clock.advance(due - 1);
      expect(refreshes(s), `${remaining}`).toBe(0);
      await s.clock.advance(1);
      await settleUntil(() => s.app.getSnapshot().phase === 'connected' && s.app.getSnapshot().runtime !== first.runtime);
      expect(refreshes(s), `${remaining}`).toBe(1);
      const second = s.app.getSnapshot();
      expect(second.session?.sessionId).not.toBe(first.session?.sessionId);
      expect(second.runtime?.sessionId).toBe(second.session?.sessionId);
      expect(second.accountDossiers).not.toBe(first.accountDossiers);
      // What was built for the first session is gone; the new parts belong to the new one.
      expect(s.built.filter((made) => made.sessionId === first.session?.sessionId).every((made) => made.disposed)).toBe(true);
      expect(live(s)).toEqual(['flow', 'exporter', 'opener', 'dossiers', 'files']);
    }
  });

  it('restores from the vault when the session ended before its renewal, as after a sleep', async () => {
    const s = setup();
    await s.app.login('vault');
    const first = s.app.getSnapshot().session;
    // The machine slept: the wall clock is past the session's end, the monotonic clock is not.
    s.clock.setWall(s.clock.wallNow() + 3_600_000);
    await s.clock.advance(3_480_000);
    await settleUntil(() => s.app.getSnapshot().phase === 'connected');
    const second = s.app.getSnapshot().session;
    expect(second?.sessionId).not.toBe(first?.sessionId);
    expect(second?.expiresAt).toBe(s.clock.wallNow() + 3_600_000);
    expect(refreshes(s)).toBe(1);

    // With nothing stored, the session is simply gone.
    s.stored.value = null;
    s.clock.setWall(s.clock.wallNow() + 3_600_000);
    await s.clock.advance(3_480_000);
    await settleUntil(() => s.app.getSnapshot().phase === 'anonymous');
    expect(s.app.getSnapshot()).toMatchObject({ session: null, error: 'session_unavailable' });
  });

  it('never renews a memory session and ends it at its expiry', async () => {
    const s = setup();
    await s.app.login('memory');
    await s.clock.advance(3_600_000);
    expect(refreshes(s)).toBe(0);
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', session: null, runtime: null, error: 'session_expired' });
    expect(live(s)).toEqual([]);
  });

  it('drops what an older generation built', async () => {
    const s = setup();
    storeRecord(s, 3_000_000);
    s.discovery.hold = true;
    const restore = s.app.restore().catch((e: unknown) => e);
    await settleUntil(() => s.discovery.asked.length === 1);
    const outcome = await s.app.logout();
    expect(outcome).toEqual({ local: 'cleared', vault: 'cleared', remote: 'confirmed' });
    s.discovery.release();
    await restore;
    await settleUntil(() => s.fake.pending().length === 0);
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', session: null, runtime: null, error: null });
    expect(live(s)).toEqual([]);
    expect(s.phases).toEqual(['discovering', 'discovering', 'closing', 'anonymous']);
  });

  it('restores nothing without a word, and logs out with the vault outcome', async () => {
    const s = setup();
    expect(await s.app.restore()).toBe(false);
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', error: null });

    await s.app.login('vault');
    s.fake.rejectOnce('zorvik_session_clear', 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    expect(await s.app.logout()).toEqual({ local: 'cleared', vault: 'failed', remote: 'confirmed' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', vault: 'failed', error: 'storage_busy' });
    // A vault login clears what may be left first.
    await s.app.login('vault');
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'connected', vault: 'stored' });
    expect(s.stored.clears).toBe(1);
  });

  it('does not start a vault login cancelled while the vault is cleared first', async () => {
    const s = setup();
    await s.app.login('vault');
    s.fake.rejectOnce('zorvik_session_clear', 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    await s.app.logout();
    s.fake.hold('zorvik_session_clear');
    const login = s.app.login('vault').catch((e: unknown) => e);
    await settleUntil(() => s.fake.pending('zorvik_session_clear').length === 1);
    expect(s.app.getSnapshot().phase).toBe('connecting');
    s.app.cancelLogin();
    s.fake.pending('zorvik_session_clear')[0]?.resolve(null);
    expect(await login).toMatchObject({ code: 'login_cancelled' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', session: null, error: 'login_cancelled' });
    expect(s.fake.callsTo('start_zorvik_authorization')).toHaveLength(1);
  });

  it('refuses a vault login while the vault cannot be cleared', async () => {
    const s = setup();
    storeRecord(s, 3_000_000);
    s.stored.value = (s.stored.value ?? '').replace('"ready"', '"pending"');
    await expect(s.app.restore()).rejects.toMatchObject({ code: 'storage_busy' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', vault: 'uncertain', error: 'storage_busy' });
    s.fake.rejectOnce('zorvik_session_clear', 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    await expect(s.app.login('vault')).rejects.toMatchObject({ code: 'storage_busy' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', error: 'storage_busy' });
  });

  it('refuses operations while one runs or once closed, and closes once', async () => {
    const s = setup();
    s.oauth.signIn = 'hold';
    const login = s.app.login().catch((e: unknown) => e);
    await settleUntil(() => s.fake.callsTo('wait_zorvik_authorization').length === 1);
    await expect(s.app.restore()).rejects.toMatchObject({ code: 'login_in_progress' });
    s.app.cancelLogin();
    expect(await login).toMatchObject({ code: 'login_cancelled' });
    expect(s.app.getSnapshot()).toMatchObject({ phase: 'anonymous', error: 'login_cancelled' });

    s.app.dispose();
    expect(s.app.getSnapshot().phase).toBe('closed');
    await expect(s.app.login()).rejects.toMatchObject({ code: 'controller_closed' });
    expect(await s.app.logout()).toBeNull();
    s.app.dispose();
    expect(s.phases.filter((phase) => phase === 'closed')).toHaveLength(1);
  });

  it('keeps an old runtime from acting once its session is gone', async () => {
    const s = setup();
    await s.app.login();
    const runtime = s.app.getSnapshot().runtime;
    await s.app.logout();
    await expect(runtime?.openCitation('c')).rejects.toMatchObject({ name: 'DialogueRuntimeError', code: 'session_unavailable' });
  });

  it('shows account files only when a files port was given', async () => {
    const s = setup({ filesPort: undefined });
    await s.app.login();
    expect('accountFiles' in s.app.getSnapshot()).toBe(false);
    expect(live(s)).toEqual(['flow', 'exporter', 'opener', 'dossiers']);
    const without = setup({}, false);
    expect(without.app.vaultAvailable).toBe(false);
  });
});
