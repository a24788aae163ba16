import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../app/endpoint-profile';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import type { BrowserHandle, SignInListener } from '../signin/mac-sign-in-port';
import { createMacSignInPort } from '../signin/mac-sign-in-port';
import { createFakeClock, settle, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { installFakeOAuth, type FakeOAuth } from '../testing/fake-oauth';
import { installFakeVault, type FakeVault } from '../testing/fake-vault';
import { TEST_REGISTRATION, accessToken, callbackUrl, refreshToken, stateOf } from '../testing/sign-in-fixtures';
import { createSessionController, type SessionController, type SessionControllerOptions } from './session-controller';
import { SessionControllerError } from './session-controller-error';
import { parseVaultRecord, serializeVaultRecord, type SessionVaultRecord } from './session-vault-record';
import { createMacVaultPort } from './vault-port';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

interface Setup {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  stored: FakeVault;
  clock: FakeClock;
  sessions: SessionController;
  options: SessionControllerOptions;
  /** Holds the service's answers to token requests of this grant type (processed, not yet delivered) until released. */
  holdAnswers(grantType: string): () => void;
}

function setup(change: Partial<SessionControllerOptions> = {}): Setup {
  const fake = createFakeInvoke();
  const oauth = installFakeOAuth(fake);
  const stored = installFakeVault(fake);
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  const port = createMacSignInPort(fake.invoke, { clock });
  const held = new Map<string, Promise<void>>();
  const options: SessionControllerOptions = {
    registration: TEST_REGISTRATION,
    fetch: async (url, init) => {
      const response = await http.tokenFetch(url, init);
      const grantType = new URLSearchParams(typeof init.body === 'string' ? init.body : '').get('grant_type') ?? '';
      await held.get(grantType);
      return response;
    },
    browser: port.browser,
    callbacks: port.callbacks,
    vault: createMacVaultPort(fake.invoke, { locks: createFakeLocks().manager }),
    clock,
    ...change,
  };
  const holdAnswers = (grantType: string) => {
    let release = () => {};
    held.set(grantType, new Promise<void>((go) => (release = go)));
    return () => {
      held.delete(grantType);
      release();
    };
  };
  return { fake, oauth, stored, clock, sessions: createSessionController(options), options, holdAnswers };
}

function storedRecord(s: Setup, change: Partial<SessionVaultRecord> = {}): SessionVaultRecord {
  const record: SessionVaultRecord = {
    version: 2,
    clientId: TEST_REGISTRATION.clientId,
    redirectUri: TEST_REGISTRATION.redirectUri,
    accessToken: accessToken('stored'),
    refreshToken: refreshToken('stored'),
    expiresAt: s.clock.wallNow() + 3_000_000,
    scopes: ['app:account:read', 'app:dialogue:read'],
    rotation: 'ready',
    ...change,
  };
  s.oauth.grantRefresh(record.refreshToken, record.scopes);
  s.stored.value = serializeVaultRecord(record);
  return record;
}

async function failure(promise: Promise<unknown>): Promise<{ code: string; serverEffect: string } | undefined> {
  try {
    await promise;
    return undefined;
  } catch (error) {
    if (!(error instanceof SessionControllerError)) throw error;
    return { code: error.code, serverEffect: error.serverEffect };
  }
}

function recordOf(text: string | undefined): SessionVaultRecord | null {
  return parseVaultRecord(text, TEST_REGISTRATION);
}

describe('session controller: login', () => {
  it('signs in for this opening only, keeping the tokens in memory', async () => {
    const s = setup();
    const view = await s.sessions.login();
    expect(view).toEqual({ sessionId: expect.stringMatching(UUID_V4), expiresAt: s.clock.wallNow() + 3_600_000, persistence: 'memory' });
    expect(s.sessions.status()).toEqual({ phase: 'authenticated', session: view, vault: 'not-selected', storagePending: false });
    const snapshot = s.sessions.getSessionSnapshot();
    expect(snapshot.sessionId).toBe(view.sessionId);
    expect(snapshot.accessToken).toEqual({ value: expect.stringMatching(/^zvk_at_/), audience: appEndpointProfile.apiBase });
    expect(s.sessions.getGrantedScopes()).toEqual(TEST_REGISTRATION.scopes);
    expect(s.stored.writes).toEqual([]);
    // The exchange sent the verifier whose challenge the authorize URL carried.
    expect(s.oauth.forms[0]?.grant_type).toBe('authorization_code');
  });

  it('keeps a vault session as the record read back identical', async () => {
    const s = setup();
    const view = await s.sessions.login({ persistence: 'vault' });
    expect(view.persistence).toBe('stored');
    expect(s.sessions.status().vault).toBe('stored');
    expect(s.stored.writes).toHaveLength(1);
    const text = s.stored.writes[0] as string;
    expect(Object.keys(JSON.parse(text) as object)).toEqual([
      'version', 'clientId', 'redirectUri', 'accessToken', 'refreshToken', 'expiresAt', 'scopes', 'rotation',
    ]);
    expect(recordOf(text)).toMatchObject({
      accessToken: s.sessions.getSessionSnapshot().accessToken.value,
      refreshToken: s.oauth.liveRefreshTokens()[0],
      expiresAt: view.expiresAt,
      rotation: 'ready',
    });
  });

  it('signs in all the same when the vault does not confirm the write, marked uncertain', async () => {
    const cases: Array<[string, (s: Setup) => void]> = [
      ['a read-back that differs', (s) => s.fake.answerOnce('zorvik_session_read', () => 'something else')],
      ['a refused write', (s) => s.fake.rejectOnce('zorvik_session_write', 'LOCAL_STORAGE_KEY_UNAVAILABLE')],
    ];
    for (const [what, fault] of cases) {
      const s = setup();
      fault(s);
      const view = await s.sessions.login({ persistence: 'vault' });
      expect(view.persistence, what).toBe('uncertain');
      expect(s.sessions.status().vault, what).toBe('uncertain');
      // Something may be stored: the next login waits for a logout to clear it.
      await s.sessions.logout();
      expect(s.sessions.status().vault, what).toBe('cleared');
    }
  });

  it('stores nothing when the service gives no refresh token', async () => {
    const s = setup();
    s.oauth.issueRefresh = false;
    const view = await s.sessions.login({ persistence: 'vault' });
    expect(view.persistence).toBe('refused');
    expect(s.sessions.status().vault).toBe('refused');
    expect(s.stored.writes).toEqual([]);

    // Also on a vault that cannot read: a record without a refresh token could never be restored.
    const written: string[] = [];
    const blind = setup({ vault: { write: async ({ value }) => void written.push(value), clear: async () => null } });
    blind.oauth.issueRefresh = false;
    expect((await blind.sessions.login({ persistence: 'vault' })).persistence).toBe('refused');
    expect(written).toEqual([]);
  });

  it('fails a login whose access token ends while it is being stored', async () => {
    const s = setup();
    s.oauth.expiresIn = 1;
    s.fake.hold('zorvik_session_write');
    const login = failure(s.sessions.login({ persistence: 'vault' }));
    await settleUntil(() => s.fake.pending('zorvik_session_write').length === 1);
    await s.clock.advance(1_000);
    expect(await login).toEqual({ code: 'session_expired', serverEffect: 'unknown' });
    expect(s.sessions.status().phase).toBe('anonymous');
  });

  it('maps every way a login can end without a session', async () => {
    const cases: Array<[string, (s: Setup) => Promise<void>, { code: string; serverEffect: string }]> = [
      ['the user closes the window', async (s) => {
        s.oauth.signIn = 'cancel';
      }, { code: 'login_cancelled', serverEffect: 'not-submitted' }],
      ['the user refuses', async (s) => {
        s.oauth.signIn = (authorize, requestId) => ({
          requestId, type: 'callback', url: callbackUrl({ error: 'access_denied', state: authorize.get('state') ?? '' }),
        });
      }, { code: 'authorization_failed', serverEffect: 'not-submitted' }],
      ['the sign-in window cannot open', async (s) => {
        s.fake.rejectOnce('start_zorvik_authorization', 'MAC_AUTHORIZATION_UNAVAILABLE');
      }, { code: 'authorization_failed', serverEffect: 'not-submitted' }],
      ['the code is refused', async (s) => {
        s.oauth.tokenOnce({ status: 400, json: { error: 'invalid_grant' } });
      }, { code: 'exchange_failed', serverEffect: 'rejected' }],
      ['the service fails the exchange', async (s) => {
        s.oauth.tokenOnce({ status: 503, json: { error: 'temporarily_unavailable' } });
      }, { code: 'exchange_failed', serverEffect: 'unknown' }],
    ];
    for (const [what, arrange, expected] of cases) {
      const s = setup();
      await arrange(s);
      expect(await failure(s.sessions.login()), what).toEqual(expected);
      expect(s.sessions.status(), what).toMatchObject({ phase: 'anonymous', session: null });
      // The sign-in port is free again: one more login can start.
      s.fake.clearScripts();
      installFakeOAuth(s.fake);
      installFakeVault(s.fake);
      await settleUntil(() => s.fake.pending().length === 0);
      await s.sessions.login();
    }
  });

  it('ends a login on cancel, on its time limit, and refuses a second one meanwhile', async () => {
    const s = setup({ loginTimeoutMs: 5_000 });
    s.oauth.signIn = 'hold';
    const waits = () => s.fake.callsTo('wait_zorvik_authorization').length;
    const first = failure(s.sessions.login());
    await settleUntil(() => waits() === 1);
    expect(s.sessions.status().phase).toBe('connecting');
    expect(await failure(s.sessions.login())).toEqual({ code: 'login_in_progress', serverEffect: 'not-submitted' });
    s.sessions.cancelLogin();
    expect(await first).toEqual({ code: 'login_cancelled', serverEffect: 'not-submitted' });
    await settleUntil(() => s.fake.pending().length === 0);

    const second = failure(s.sessions.login());
    await settleUntil(() => waits() === 2);
    await s.clock.advance(5_000);
    expect(await second).toEqual({ code: 'login_timeout', serverEffect: 'not-submitted' });
    await settle();
    // Each attempt ended its sign-in window with one cancel.
    expect(s.fake.callsTo('cancel_zorvik_authorization')).toHaveLength(2);
  });

  it('revokes the tokens and clears the record of a sign-in that ended after the service issued them', async () => {
    type Ending = 'cancel' | 'timeout';
    type Moment = 'the exchange is at the service' | 'the vault write landed';
    const cases: Array<[Ending, Moment]> = [
      ['cancel', 'the exchange is at the service'],
      ['timeout', 'the exchange is at the service'],
      ['cancel', 'the vault write landed'],
      ['timeout', 'the vault write landed'],
    ];
    for (const [ending, moment] of cases) {
      const what = `${ending} once ${moment}`;
      const s = setup({ loginTimeoutMs: 5_000 });
      let resume: () => void;
      if (moment === 'the exchange is at the service') {
        // The service has issued the tokens; its answer is on the way.
        resume = s.holdAnswers('authorization_code');
      } else {
        s.fake.hold('zorvik_session_read');
        resume = () => {
          s.fake.unhold('zorvik_session_read');
          for (const call of s.fake.pending('zorvik_session_read')) call.resolve(s.stored.value);
        };
      }
      const login = failure(s.sessions.login({ persistence: moment === 'the vault write landed' ? 'vault' : 'memory' }));
      await settleUntil(() =>
        moment === 'the exchange is at the service'
          ? s.oauth.liveRefreshTokens().length === 1
          : s.fake.pending('zorvik_session_read').length === 1,
      );
      const issued = s.oauth.liveRefreshTokens()[0];
      if (ending === 'cancel') s.sessions.cancelLogin();
      else await s.clock.advance(5_000);
      expect(await login, what).toMatchObject({ code: ending === 'cancel' ? 'login_cancelled' : 'login_timeout' });
      resume();
      for (let turn = 0; turn < 50; turn += 1) await settle();

      expect(s.oauth.revoked, what).toEqual([issued]);
      expect(s.oauth.liveRefreshTokens(), what).toEqual([]);
      // Nothing for the next start to restore, and nothing in the way of the next login.
      expect(s.stored.value, what).toBeNull();
      expect(s.sessions.status(), what).toMatchObject({ phase: 'anonymous', storagePending: false });
      expect((await s.sessions.login({ persistence: 'vault' })).persistence, what).toBe('stored');
    }
  });

  it('ignores a callback for another request and completes with the right one', async () => {
    let listener: SignInListener | undefined;
    let opened = '';
    const handle: BrowserHandle = { close: () => {} };
    const s = setup({
      browser: { open: async (url: string) => { opened = url; return handle; } },
      callbacks: { subscribe: (l: SignInListener) => { listener = l; return () => { listener = undefined; }; } },
    });
    const login = s.sessions.login();
    await settleUntil(() => opened !== '');
    const state = stateOf(opened);
    listener?.onCallback(callbackUrl({ code: 'code_0123456789abcdef', state: state.slice(0, -1) + (state.endsWith('A') ? 'B' : 'A') }));
    await settle();
    expect(s.fake.callsTo('exchange_zorvik_token')).toHaveLength(0);
    // The fake service knows no such code: only the exchange tells the callback was accepted.
    s.oauth.tokenOnce({
      status: 200,
      json: {
        access_token: accessToken('right'), token_type: 'Bearer', expires_in: 3600, scope: 'app:account:read',
        resource: appEndpointProfile.apiBase, refresh_token: refreshToken('right'),
      },
    });
    listener?.onCallback(callbackUrl({ code: 'code_0123456789abcdef', state }));
    expect((await login).persistence).toBe('memory');
    expect(s.sessions.getSessionSnapshot().accessToken.value).toBe(accessToken('right'));
    expect(listener).toBeUndefined();
  });

  it('ends a memory session at its expiry', async () => {
    const s = setup();
    await s.sessions.login();
    await s.clock.advance(3_599_999);
    expect(s.sessions.status().phase).toBe('authenticated');
    await s.clock.advance(1);
    expect(s.sessions.status()).toMatchObject({ phase: 'anonymous', session: null });
    expect(() => s.sessions.getSessionSnapshot()).toThrow(expect.objectContaining({ code: 'session_unavailable' }));
  });
});

describe('session controller: restore and renew', () => {
  it('finds nothing stored and lets a login start', async () => {
    const s = setup();
    expect(await s.sessions.restore()).toBe(false);
    expect(s.sessions.status()).toEqual({ phase: 'anonymous', session: null, vault: 'not-selected', storagePending: false });
    await s.sessions.login();
  });

  it('rotates a record 60,000 ms from its end before use, and uses one 60,001 ms away as it is', async () => {
    const fresh = setup();
    const kept = storedRecord(fresh, { expiresAt: fresh.clock.wallNow() + 60_001 });
    expect(await fresh.sessions.restore()).toBe(true);
    expect(fresh.oauth.forms).toEqual([]);
    expect(fresh.stored.writes).toEqual([]);
    expect(fresh.sessions.getSessionSnapshot().accessToken.value).toBe(kept.accessToken);
    expect(fresh.sessions.status().session).toEqual({ sessionId: expect.stringMatching(UUID_V4), expiresAt: kept.expiresAt, persistence: 'stored' });

    const near = setup();
    const old = storedRecord(near, { expiresAt: near.clock.wallNow() + 60_000 });
    expect(await near.sessions.restore()).toBe(true);
    expect(near.oauth.forms.map((form) => form.grant_type)).toEqual(['refresh_token']);
    const [pending, ready] = near.stored.writes.map(recordOf);
    expect(pending).toEqual({ ...old, rotation: 'pending' });
    expect(ready?.rotation).toBe('ready');
    expect(ready?.refreshToken).not.toBe(old.refreshToken);
    expect(ready?.expiresAt).toBe(near.clock.wallNow() + 3_600_000);
    expect(near.stored.value).toBe(near.stored.writes[1]);
    expect(near.sessions.status()).toMatchObject({ phase: 'authenticated', vault: 'stored' });
  });

  it('keeps every timer within what the page can schedule when a record ends far ahead, as after the wall clock went back', async () => {
    const s = setup();
    const delays: number[] = [];
    const schedule = s.clock.schedule.bind(s.clock);
    s.clock.schedule = (delay, callback) => {
      delays.push(delay);
      return schedule(delay, callback);
    };
    storedRecord(s, { expiresAt: s.clock.wallNow() + 40 * 86_400_000 });
    expect(await s.sessions.restore()).toBe(true);
    await s.clock.advance(2_147_483_647);
    expect(s.sessions.status().phase).toBe('authenticated');
    expect(delays.length).toBeGreaterThan(1);
    expect(Math.max(...delays)).toBeLessThanOrEqual(2_147_483_647);
  });

  it('refuses a "pending" record until a logout clears it', async () => {
    const s = setup();
    storedRecord(s, { rotation: 'pending' });
    const text = s.stored.value;
    expect(await failure(s.sessions.restore())).toEqual({ code: 'storage_busy', serverEffect: 'not-submitted' });
    expect(s.sessions.status()).toMatchObject({ phase: 'anonymous', vault: 'uncertain' });
    expect(s.stored.value).toBe(text);
    expect(await failure(s.sessions.login({ persistence: 'vault' }))).toEqual({ code: 'storage_busy', serverEffect: 'not-submitted' });
    const outcome = await s.sessions.logout({ revoke: true });
    expect(outcome).toEqual({ local: 'cleared', vault: 'cleared', remote: 'confirmed' });
    // The stored refresh token was read back and revoked.
    expect(s.oauth.revoked).toEqual([refreshToken('stored')]);
    expect(s.stored.value).toBeNull();
    expect((await s.sessions.login({ persistence: 'vault' })).persistence).toBe('stored');
  });

  it('refuses a record that is not ours as storage_busy', async () => {
    const texts: Array<[string, (s: Setup) => string]> = [
      ['not JSON', () => 'zvk'],
      ['another client', (s) => serializeVaultRecord({ ...storedRecord(s), clientId: 'zvk_client_other_one' })],
      ['a ninth key', (s) => JSON.stringify({ ...storedRecord(s), extra: 1 })],
      // Read loosely, the last "rotation" would hide the "pending" mark.
      ['a repeated key', (s) => serializeVaultRecord(storedRecord(s)).replace('"rotation":"ready"', '"rotation":"pending","rotation":"ready"')],
      ['version 1', (s) => JSON.stringify({ ...storedRecord(s), version: 1 })],
      ['a scope outside the registration', (s) => JSON.stringify({ ...storedRecord(s), scopes: ['app:account:read', 'offline_access'] })],
    ];
    for (const [what, text] of texts) {
      const s = setup();
      s.stored.value = text(s);
      expect(await failure(s.sessions.restore()), what).toEqual({ code: 'storage_busy', serverEffect: 'not-submitted' });
      expect(s.stored.clears, what).toBe(0);
    }
  });

  it('leaves the "pending" mark when a rotation fails, so the next start refuses the record', async () => {
    const s = setup();
    storedRecord(s, { expiresAt: s.clock.wallNow() + 1_000 });
    s.oauth.tokenOnce({ status: 400, json: { error: 'invalid_grant' } });
    await expect(s.sessions.restore()).rejects.toBeDefined();
    expect(recordOf(s.stored.value ?? undefined)?.rotation).toBe('pending');

    const next = setup({ vault: undefined });
    next.stored.value = s.stored.value;
    const again = createSessionController({
      ...next.options,
      vault: createMacVaultPort(next.fake.invoke, { locks: createFakeLocks().manager }),
    });
    expect(await failure(again.restore())).toEqual({ code: 'storage_busy', serverEffect: 'not-submitted' });
  });

  it('renews into a new session identifier and a rotated record', async () => {
    const s = setup();
    const first = await s.sessions.login({ persistence: 'vault' });
    const firstToken = s.sessions.getSessionSnapshot().accessToken.value;
    await s.clock.advance(3_000_000);
    const renewed = await s.sessions.renew();
    expect(renewed.sessionId).not.toBe(first.sessionId);
    expect(renewed).toMatchObject({ persistence: 'stored', expiresAt: s.clock.wallNow() + 3_600_000 });
    expect(s.sessions.getSessionSnapshot().accessToken.value).not.toBe(firstToken);
    expect(s.stored.writes.map((text) => recordOf(text)?.rotation)).toEqual(['ready', 'pending', 'ready']);
    // The old session's end no longer applies.
    await s.clock.advance(700_000);
    expect(s.sessions.status().phase).toBe('authenticated');
  });

  it('drops the session when a renewal is not confirmed', async () => {
    const s = setup();
    await s.sessions.login({ persistence: 'vault' });
    s.fake.answerOnce('zorvik_session_read', () => 'not what was written');
    expect(await failure(s.sessions.renew())).toEqual({ code: 'session_unavailable', serverEffect: 'unknown' });
    expect(s.sessions.status()).toMatchObject({ phase: 'anonymous', session: null, vault: 'uncertain' });
    expect(s.oauth.forms.filter((form) => form.grant_type === 'refresh_token')).toHaveLength(0);

    const memory = setup();
    await memory.sessions.login();
    expect(await failure(memory.sessions.renew())).toEqual({ code: 'session_unavailable', serverEffect: 'not-submitted' });
    expect(memory.sessions.status().phase).toBe('authenticated');
  });
});

describe('session controller: logout and the vault', () => {
  it('clears the vault and revokes the refresh token of a stored session', async () => {
    const s = setup();
    await s.sessions.login({ persistence: 'vault' });
    const refresh = s.oauth.liveRefreshTokens()[0];
    expect(await s.sessions.logout({ revoke: true })).toEqual({ local: 'cleared', vault: 'cleared', remote: 'confirmed' });
    expect(s.oauth.revoked).toEqual([refresh]);
    expect(s.sessions.status()).toEqual({ phase: 'anonymous', session: null, vault: 'cleared', storagePending: false });
  });

  it('revokes the access token when it is all there is, and reports what was not confirmed', async () => {
    const s = setup();
    s.oauth.issueRefresh = false;
    await s.sessions.login();
    const access = s.sessions.getSessionSnapshot().accessToken.value;
    expect(await s.sessions.logout({ revoke: true })).toEqual({ local: 'cleared', vault: 'not-selected', remote: 'confirmed' });
    expect(s.oauth.revoked).toEqual([access]);

    const failing = setup();
    await failing.sessions.login({ persistence: 'vault' });
    failing.fake.rejectOnce('zorvik_session_clear', 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    failing.oauth.tokenOnce({ status: 503, json: {} });
    expect(await failing.sessions.logout({ revoke: true })).toEqual({ local: 'cleared', vault: 'failed', remote: 'unknown' });
    expect(failing.sessions.status().vault).toBe('failed');

    const silent = setup();
    await silent.sessions.login({ persistence: 'vault' });
    silent.fake.hold('zorvik_session_clear');
    const outcome = silent.sessions.logout();
    await silent.clock.advance(30_000);
    expect(await outcome).toEqual({ local: 'cleared', vault: 'unknown', remote: 'not-requested' });
    expect(silent.sessions.status()).toMatchObject({ vault: 'uncertain', storagePending: true });
    expect(await failure(silent.sessions.login())).toEqual({ code: 'storage_busy', serverEffect: 'not-submitted' });

    const nothing = setup();
    expect(await nothing.sessions.logout({ revoke: true })).toEqual({ local: 'cleared', vault: 'not-selected', remote: 'not-requested' });
  });

  it('revokes the tokens a renewal brings back once the session was dropped while the service answered', async () => {
    const renewing = setup();
    await renewing.sessions.login({ persistence: 'vault' });
    const release = renewing.holdAnswers('refresh_token');
    const renewal = failure(renewing.sessions.renew());
    await settleUntil(() => renewing.oauth.forms.some((form) => form.grant_type === 'refresh_token'));
    expect(await renewing.sessions.logout({ revoke: true })).toMatchObject({ vault: 'cleared' });
    release();
    expect(await renewal).toMatchObject({ code: 'session_unavailable' });
    await settleUntil(() => renewing.oauth.liveRefreshTokens().length === 0);
    expect(renewing.oauth.revoked).toHaveLength(2);
  });

  it('refuses a second controller over a vault the first may still hold', async () => {
    const s = setup();
    await s.sessions.login({ persistence: 'vault' });
    expect(() => createSessionController(s.options)).toThrow(expect.objectContaining({ code: 'storage_busy' }));
    s.sessions.dispose();
    expect(() => createSessionController(s.options)).toThrow(expect.objectContaining({ code: 'storage_busy' }));

    const idle = setup();
    idle.sessions.dispose();
    expect(createSessionController(idle.options).status().phase).toBe('anonymous');
  });

  it('closes for good on dispose, failing a running login', async () => {
    const s = setup();
    s.oauth.signIn = 'hold';
    const login = failure(s.sessions.login());
    await settleUntil(() => s.fake.callsTo('wait_zorvik_authorization').length === 1);
    s.sessions.dispose();
    expect(await login).toEqual({ code: 'controller_closed', serverEffect: 'not-submitted' });
    expect(s.sessions.status().phase).toBe('closed');
    expect(await failure(s.sessions.login())).toEqual({ code: 'controller_closed', serverEffect: 'not-submitted' });
  });

  it('refuses a configuration it cannot work with', () => {
    const s = setup();
    const cases: Array<[string, Partial<SessionControllerOptions>]> = [
      ['a redirect elsewhere', { registration: { ...TEST_REGISTRATION, redirectUri: 'https://evil.example/cb' } }],
      ['no account scope', { registration: { ...TEST_REGISTRATION, scopes: ['app:dialogue:read'] } }],
      ['no fetch', { fetch: undefined as never }],
      ['a vault without clear', { vault: { write: async () => null } as never }],
      ['a login limit of 600,001 ms', { loginTimeoutMs: 600_001 }],
      ['an operation limit of 0', { operationTimeoutMs: 0 }],
      ['a clock without timers', { clock: { wallNow: Date.now, monotonicNow: () => 1 } as never }],
    ];
    for (const [what, change] of cases) {
      expect(() => createSessionController({ ...s.options, vault: undefined, ...change }), what).toThrow(
        expect.objectContaining({ code: 'invalid_configuration' }),
      );
    }
  });

  it('treats a clock going back as unusable, and signs in again on the corrected clock', async () => {
    const s = setup();
    await s.sessions.login();
    s.clock.setWall(s.clock.wallNow() - 1);
    expect(() => s.sessions.getSessionSnapshot()).toThrow(expect.objectContaining({ code: 'clock_unavailable' }));
    expect(s.sessions.status().session).toBeNull();
    s.clock.setWall(s.clock.wallNow() - 3_600_000);
    const view = await s.sessions.login();
    expect(view.expiresAt).toBe(s.clock.wallNow() + 3_600_000);
  });
});
