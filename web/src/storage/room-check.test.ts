import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { createRoomCheck, ROOM_CHECK_DATABASE, ROOM_CHECK_STORE } from './room-check';

function count(factory: IDBFactory): Promise<number> {
  return new Promise((resolve, reject) => {
    const request = factory.open(ROOM_CHECK_DATABASE);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      const counted = database.transaction(ROOM_CHECK_STORE, 'readonly').objectStore(ROOM_CHECK_STORE).count();
      counted.onsuccess = () => {
        database.close();
        resolve(counted.result);
      };
    };
  });
}

// A factory that refuses to open while `refuse` is set, and counts the connections it made and
// the ones closed again.
function countingFactory() {
  const factory = new IDBFactory();
  const state = { refuse: false, opened: 0, closed: 0 };
  const counting = {
    open(name: string, version?: number) {
      if (state.refuse) {
        const request = { onerror: null as (() => void) | null } as unknown as IDBOpenDBRequest;
        setTimeout(() => request.onerror?.(new Event('error')));
        return request;
      }
      const request = factory.open(name, version);
      request.addEventListener('success', () => {
        state.opened += 1;
        const database = request.result;
        const close = database.close.bind(database);
        database.close = () => {
          state.closed += 1;
          close();
        };
      });
      return request;
    },
  } as unknown as IDBFactory;
  return { factory, counting, state };
}

describe('createRoomCheck', () => {
  it('makes its database when prepared and lets it go; checks keep one connection and leave nothing stored', async () => {
    const { factory, counting, state } = countingFactory();
    const room = createRoomCheck(counting);
    await room.prepare();
    expect(state).toMatchObject({ opened: 1, closed: 1 });
    expect(await count(factory)).toBe(0);

    await room.check();
    await room.check();
    expect(state).toMatchObject({ opened: 2, closed: 1 });
    expect(await count(factory)).toBe(0);
  });

  it('settles its preparation when the database cannot be made, and makes it at the next check', async () => {
    const { counting, state } = countingFactory();
    const room = createRoomCheck(counting);
    state.refuse = true;
    await expect(room.prepare()).resolves.toBeUndefined();
    await expect(room.check()).rejects.toThrow();
    state.refuse = false;
    await expect(room.check()).resolves.toBeUndefined();
  });
});
