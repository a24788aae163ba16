import { describe, expect, it } from 'vitest';
import { settleUntil } from '../testing/fake-clock';
import { failure, setup } from '../testing/session-controller-setup';
import { TEST_REGISTRATION } from '../testing/sign-in-fixtures';
import { createSessionController, type SessionControllerOptions } from './session-controller';

describe('session controller', () => {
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
