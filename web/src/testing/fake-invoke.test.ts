import { describe, expect, it } from 'vitest';
import { findShellCommands } from '../native/invoke';
import { UNSCRIPTED_PREFIX, createFakeInvoke } from './fake-invoke';
import { settle } from './fake-clock';

describe('createFakeInvoke', () => {
  it('answers in order: queued answers, then the handler; records JSON copies of the arguments', async () => {
    const fake = createFakeInvoke();
    fake.handle('cmd', (args) => ({ echo: args }));
    fake.resolveOnce('cmd', 'first');
    fake.rejectOnce('cmd', new Error('second'));
    const args = { when: new Date(0), skipped: undefined };
    await expect(fake.invoke('cmd', args)).resolves.toBe('first');
    await expect(fake.invoke('cmd')).rejects.toBe('second');
    await expect(fake.invoke('cmd', { n: 1 })).resolves.toEqual({ echo: { n: 1 } });
    expect(fake.callsTo('cmd').map((c) => c.args)).toEqual([{ when: '1970-01-01T00:00:00.000Z' }, {}, { n: 1 }]);
    expect(fake.calls.map((c) => c.outcome)).toEqual([
      { value: 'first' },
      { error: 'second' },
      { value: { echo: { n: 1 } } },
    ]);
  });

  it('settles after the call returns, never within it', async () => {
    const fake = createFakeInvoke();
    fake.resolveOnce('cmd', undefined);
    let settled = false;
    const promise = fake.invoke('cmd').then((value) => {
      settled = true;
      return value;
    });
    expect(settled).toBe(false);
    await expect(promise).resolves.toBeNull();
  });

  it('keeps held calls pending until the test settles them, and refuses unscripted commands', async () => {
    const fake = createFakeInvoke();
    fake.hold('slow');
    const first = fake.invoke('slow', { i: 1 });
    const second = fake.invoke('slow', { i: 2 });
    await settle();
    expect(fake.pending('slow').map((c) => c.args)).toEqual([{ i: 1 }, { i: 2 }]);
    fake.pending('slow')[1]?.reject('NATIVE_HTTP_UNAVAILABLE');
    fake.pending('slow')[0]?.resolve({ ok: true });
    await expect(first).resolves.toEqual({ ok: true });
    await expect(second).rejects.toBe('NATIVE_HTTP_UNAVAILABLE');
    await expect(fake.invoke('other')).rejects.toBe(UNSCRIPTED_PREFIX + 'other');
  });

  it('refuses arguments the channel cannot carry without recording a call', async () => {
    const fake = createFakeInvoke();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(fake.invoke('cmd', cyclic)).rejects.toBe('invalid command arguments');
    expect(fake.calls).toHaveLength(0);
  });

  it('installs and removes the shell globals', () => {
    const fake = createFakeInvoke();
    const win = {};
    const uninstall = fake.install(win);
    expect(findShellCommands(win)?.invoke).toBe(fake.invoke);
    expect(Object.keys(win)).toEqual([]);
    uninstall();
    expect(findShellCommands(win)).toBeNull();
  });
});
