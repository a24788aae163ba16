import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from './fake-clock';
import { createSharedStorage, dropUndeliveredStorageEvents, type StorageWindow } from './fake-storage';

type Seen = [string | null, string | null, string | null];

function listen(view: StorageWindow): Seen[] {
  const seen: Seen[] = [];
  view.events.addEventListener('storage', (event) => {
    const { key, oldValue, newValue } = event as StorageEvent;
    seen.push([key, oldValue, newValue]);
  });
  return seen;
}

describe('createSharedStorage', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('tells the other windows of a change in a later task, without the environment\'s StorageEvent', async () => {
    vi.stubGlobal('StorageEvent', undefined);
    const shared = createSharedStorage();
    const first = shared.window('first');
    const second = shared.window('second');
    const third = shared.window('third');
    const [byFirst, bySecond, byThird] = [first, second, third].map(listen);

    first.storage.setItem('k', 'a');
    second.storage.setItem('k', 'b');
    first.storage.removeItem('k');
    first.storage.removeItem('k'); // nothing to remove: no event
    shared.set('j', 'x');
    third.storage.clear();
    expect(bySecond).toEqual([]);
    await settle();

    expect(byFirst).toEqual([['k', 'a', 'b'], ['j', null, 'x'], [null, null, null]]);
    expect(bySecond).toEqual([['k', null, 'a'], ['k', 'b', null], ['j', null, 'x'], [null, null, null]]);
    expect(byThird).toEqual([['k', null, 'a'], ['k', 'a', 'b'], ['k', 'b', null], ['j', null, 'x']]);
  });

  it('drops the events not delivered yet when a test ends, and delivers later ones', async () => {
    const shared = createSharedStorage();
    const first = shared.window('first');
    const seen = listen(shared.window('second'));
    first.storage.setItem('k', 'dropped');
    dropUndeliveredStorageEvents();
    await settle();
    expect(seen).toEqual([]);
    first.storage.setItem('k', 'kept');
    await settle();
    expect(seen).toEqual([['k', 'dropped', 'kept']]);
  });
});
