import { describe, expect, it } from 'vitest';
import { settleUntil } from '../testing/fake-clock';
import { failure, setup } from '../testing/session-controller-setup';
import { accessToken } from '../testing/sign-in-fixtures';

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
});
