import { describe, expect, it } from 'vitest';
import { createFakeLocks } from '../testing/fake-locks';
import { failure, recordOf, setup, storedRecord, UUID_V4, type Setup } from '../testing/session-controller-setup';
import { accessToken, refreshToken } from '../testing/sign-in-fixtures';
import { createSessionController } from './session-controller';
import { serializeVaultRecord } from './session-vault-record';
import { createMacVaultPort } from './vault-port';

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
