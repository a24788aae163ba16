import { describe, expect, it } from 'vitest';
import { settle } from './fake-clock';
import { createFakeLocks } from './fake-locks';

describe('createFakeLocks', () => {
  it('grants exclusive locks in request order and releases when the callback settles', async () => {
    const locks = createFakeLocks();
    const order: string[] = [];
    const release = await locks.hold('w', { clientId: 'other' });
    const mine = locks.manager.request('w', async (lock) => {
      order.push(`mine:${lock?.mode}`);
      return 7;
    });
    const shared = locks.manager.request('w', { mode: 'shared' }, () => order.push('shared'));
    await settle();
    expect(order).toEqual([]);
    expect(locks.snapshot().pending.map((p) => p.mode)).toEqual(['exclusive', 'shared']);
    release();
    await expect(mine).resolves.toBe(7);
    await shared;
    expect(order).toEqual(['mine:exclusive', 'shared']);
    expect(locks.snapshot()).toEqual({ held: [], pending: [] });
  });

  it('shares shared locks, answers null for ifAvailable when taken, and withdraws aborted requests', async () => {
    const locks = createFakeLocks();
    await locks.hold('s', { mode: 'shared', clientId: 'a' });
    await locks.hold('s', { mode: 'shared', clientId: 'b' });
    expect(locks.snapshot().held).toHaveLength(2);
    await expect(locks.manager.request('s', { ifAvailable: true }, (lock) => lock)).resolves.toBeNull();
    const controller = new AbortController();
    const waiting = locks.manager.request('s', { signal: controller.signal }, () => 'never');
    await settle();
    controller.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
    expect(locks.snapshot().pending).toEqual([]);
  });

  it('steals from the holder and frees the locks of a closed window', async () => {
    const locks = createFakeLocks();
    const holder = locks.client('a').request('x', () => new Promise(() => {}));
    await settle();
    await expect(locks.manager.request('x', { steal: true }, (lock) => lock?.name)).resolves.toBe('x');
    await expect(holder).rejects.toMatchObject({ name: 'AbortError' });

    await locks.hold('y', { clientId: 'gone' });
    const next = locks.manager.request('y', () => 'granted');
    locks.closeClient('gone');
    await expect(next).resolves.toBe('granted');
  });

  it.each([
    [{ steal: true, ifAvailable: true }],
    [{ steal: true, mode: 'shared' as const }],
    [{ ifAvailable: true, signal: new AbortController().signal }],
  ])('refuses the option set %o', async (options) => {
    const locks = createFakeLocks();
    await expect(locks.manager.request('n', options, () => 1)).rejects.toMatchObject({ name: 'NotSupportedError' });
  });

  it('installs itself as navigator.locks and restores the previous value', () => {
    const locks = createFakeLocks();
    const target = {};
    const uninstall = locks.install(target);
    expect(Reflect.get(target, 'locks')).toBe(locks.manager);
    uninstall();
    expect('locks' in target).toBe(false);
  });
});
