import { describe, expect, it } from 'vitest';
import { sealText, WORKSPACE_ADDITIONAL_DATA } from '../../protection/sealed-text';
import { testDataKey } from '../../testing/data-key';
import {
  BEGUN_ADDITIONS_ADDITIONAL_DATA,
  BEGUN_ADDITIONS_KEY,
  begunAdditionsForSlot,
  parseBegunAdditions,
  SEALED_BEGUN_ADDITIONS_KEY,
} from './begun-additions';

const NOTE = { id: '10000000-0000-4000-8000-000000000001', dossierId: 'dossier-1', name: 'Bail-annexes.pdf' };

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    storage: () => ({
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => void items.set(key, value),
      removeItem: (key: string) => void items.delete(key),
    }),
  };
}

describe('the notes of the additions begun', () => {
  it('are kept sealed with the local data key in protected mode, readable with it only, and leave nothing once none is left', async () => {
    const key = await testDataKey();
    const { items, storage } = memoryStorage();
    const record = begunAdditionsForSlot({ kind: 'encrypted', key }, storage);
    expect(await record.read()).toEqual([]);
    await record.replace([NOTE]);
    const sealed = items.get(SEALED_BEGUN_ADDITIONS_KEY) ?? '';
    expect(sealed).not.toContain(NOTE.name);
    expect([...items.keys()]).toEqual([SEALED_BEGUN_ADDITIONS_KEY]);
    expect(await record.read()).toEqual([NOTE]);
    await expect(begunAdditionsForSlot({ kind: 'encrypted', key: await testDataKey() }, storage).read()).rejects.toThrow();
    await record.replace([]);
    expect(items.size).toBe(0);
  });

  it('are kept as plain JSON in plain mode, as its documents are, and not at all without a key', async () => {
    const { items, storage } = memoryStorage();
    const record = begunAdditionsForSlot({ kind: 'unset' }, storage);
    await record.replace([NOTE]);
    expect(JSON.parse(items.get(BEGUN_ADDITIONS_KEY) ?? '')).toEqual({ version: 1, additions: [NOTE] });
    expect(await record.read()).toEqual([NOTE]);
    const none = begunAdditionsForSlot({ kind: 'none' }, storage);
    await expect(none.read()).rejects.toThrow();
    await expect(none.replace([NOTE])).rejects.toThrow();
  });

  it('are not taken from a text sealed for something else', async () => {
    const key = await testDataKey();
    const { items, storage } = memoryStorage();
    const text = JSON.stringify({ version: 1, additions: [NOTE] });
    items.set(SEALED_BEGUN_ADDITIONS_KEY, await sealText(key, text, WORKSPACE_ADDITIONAL_DATA));
    await expect(begunAdditionsForSlot({ kind: 'encrypted', key }, storage).read()).rejects.toThrow();
    items.set(SEALED_BEGUN_ADDITIONS_KEY, await sealText(key, text, BEGUN_ADDITIONS_ADDITIONAL_DATA));
    expect(await begunAdditionsForSlot({ kind: 'encrypted', key }, storage).read()).toEqual([NOTE]);
  });

  it.each([
    ['another version', { version: 2, additions: [NOTE] }],
    ['a key more', { version: 1, additions: [NOTE], more: true }],
    ['no list', { version: 1, additions: NOTE }],
    ['a note with a key more', { version: 1, additions: [{ ...NOTE, size: 1 }] }],
    ['a note without a dossier', { version: 1, additions: [{ ...NOTE, dossierId: '' }] }],
    ['an identifier longer than a document has', { version: 1, additions: [{ ...NOTE, id: 'x'.repeat(201) }] }],
    ['a name no file may have', { version: 1, additions: [{ ...NOTE, name: 'a/b.pdf' }] }],
    ['more notes than a dossier has documents', { version: 1, additions: Array.from({ length: 201 }, () => NOTE) }],
    ['a list', [NOTE]],
  ])('refuse a stored text with %s', (_label, stored) => {
    expect(() => parseBegunAdditions(JSON.stringify(stored))).toThrow();
  });
});
