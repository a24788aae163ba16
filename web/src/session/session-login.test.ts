import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import type { BrowserHandle, SignInListener } from '../signin/mac-sign-in-port';
import { settle, settleUntil } from '../testing/fake-clock';
import { installFakeOAuth } from '../testing/fake-oauth';
import { installFakeVault } from '../testing/fake-vault';
import { failure, recordOf, setup, UUID_V4, type Setup } from '../testing/session-controller-setup';
import { TEST_REGISTRATION, accessToken, callbackUrl, refreshToken, stateOf } from '../testing/sign-in-fixtures';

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
