import { describe, expect, it } from 'vitest';
import { settle } from '../testing/fake-clock';
import { createFakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { installFakeVault } from '../testing/fake-vault';
import { VAULT_LOCK, VaultPortError, createMacVaultPort } from './vault-port';

function setup() {
  const fake = createFakeInvoke();
  const stored = installFakeVault(fake);
  const locks = createFakeLocks();
  const vault = createMacVaultPort(fake.invoke, { locks: locks.manager });
  return { fake, stored, locks, vault };
}

const failsQuietly = async (promise: Promise<unknown>) => {
  const error = await promise.then(() => undefined, (e: unknown) => e);
  expect(error).toBeInstanceOf(VaultPortError);
  expect((error as Error).message).toBe('Le trousseau est indisponible.');
};

describe('vault port', () => {
  it('writes, reads and clears through the three commands', async () => {
    const { fake, vault } = setup();
    expect(await vault.read()).toBeNull();
    await vault.write({ value: '{"version":2}' });
    expect(await vault.read()).toBe('{"version":2}');
    await vault.clear();
    expect(await vault.read()).toBeNull();
    expect(fake.calls.map((call) => [call.cmd, call.args])).toEqual([
      ['zorvik_session_read', {}],
      ['zorvik_session_write', { value: '{"version":2}' }],
      ['zorvik_session_read', {}],
      ['zorvik_session_clear', {}],
      ['zorvik_session_read', {}],
    ]);
  });

  it('counts a record in UTF-8 bytes and keeps an oversized one from the command', async () => {
    const { fake, vault } = setup();
    const largest = 'é'.repeat(8192);
    await vault.write({ value: largest });
    await failsQuietly(vault.write({ value: largest + 'a' }));
    await failsQuietly(vault.write({ value: '\ud800' }));
    expect(fake.callsTo('zorvik_session_write').map((call) => (call.args.value as string).length)).toEqual([8192]);
  });

  it('accepts only null or a record-sized text as what was read, and hides every refusal', async () => {
    const { fake, vault } = setup();
    for (const answer of [42, { value: 'x' }, 'é'.repeat(8193)]) {
      fake.resolveOnce('zorvik_session_read', answer);
      await failsQuietly(vault.read());
    }
    fake.resolveOnce('zorvik_session_write', true);
    await failsQuietly(vault.write({ value: 'x' }));
    fake.rejectOnce('zorvik_session_clear', 'LOCAL_STORAGE_KEY_UNAVAILABLE');
    await failsQuietly(vault.clear());
    fake.resolveOnce('zorvik_session_read', '');
    expect(await vault.read()).toBe('');
  });

  it('works only while this page holds the vault lock, asking again at each operation', async () => {
    const { fake, locks, vault } = setup();
    const release = await locks.hold(VAULT_LOCK, { clientId: 'other-window' });
    await failsQuietly(vault.read());
    expect(fake.calls).toHaveLength(0);
    release();
    await settle();
    expect(await vault.read()).toBeNull();
    expect(locks.snapshot().held).toEqual([{ name: VAULT_LOCK, mode: 'exclusive', clientId: 'window-1' }]);
  });

  it('keeps the lock until disposed and idle, and refuses later operations', async () => {
    const { fake, locks, vault } = setup();
    fake.hold('zorvik_session_write');
    const writing = vault.write({ value: 'x' });
    await settle();
    vault.dispose();
    await settle();
    expect(locks.snapshot().held).toHaveLength(1);
    fake.pending('zorvik_session_write')[0]?.resolve(null);
    await writing;
    await settle();
    expect(locks.snapshot().held).toHaveLength(0);
    await failsQuietly(vault.read());
  });

  it('cannot be made without Web Locks', () => {
    expect(() => createMacVaultPort(createFakeInvoke().invoke, { locks: undefined })).toThrow('Le trousseau est indisponible.');
  });
});
