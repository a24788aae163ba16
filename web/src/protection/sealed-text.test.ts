import { describe, expect, it } from 'vitest';
import { decodeCanonicalBase64, encodeBase64 } from '../lib/base64';
import { testDataKey } from '../testing/data-key';
import { encryptBytes } from './aes-gcm';
import { JOURNAL_ADDITIONAL_DATA, openText, sealText, WORKSPACE_ADDITIONAL_DATA } from './sealed-text';

interface Sealed {
  version: unknown;
  iv: string;
  ciphertext: string;
}

function decode(base64: string): Uint8Array<ArrayBuffer> {
  const bytes = decodeCanonicalBase64(base64);
  if (bytes === null) throw new Error('not Base64');
  return bytes;
}

function flipByte(base64: string, index: number): string {
  const bytes = decode(base64);
  const at = index < 0 ? bytes.length + index : index;
  bytes[at] = (bytes[at] ?? 0) ^ 0x01;
  return encodeBase64(bytes);
}

describe('sealText and openText', () => {
  it('round-trips texts exactly, with a fresh IV for every sealing', async () => {
    const key = await testDataKey();
    for (const text of ['', '{"version":2}', '\uFEFFune marque d’ordre en tête', 'émoji 🐝 et \u0000 NUL', 'x'.repeat(300_000)]) {
      expect(await openText(key, await sealText(key, text))).toBe(text);
    }
    const first = JSON.parse(await sealText(key, 'même texte')) as Sealed;
    const second = JSON.parse(await sealText(key, 'même texte')) as Sealed;
    expect(first.iv).not.toBe(second.iv);
    expect(first.ciphertext).not.toBe(second.ciphertext);
  });

  it('writes exactly version, iv and ciphertext in that order, in standard Base64', async () => {
    const stored = await sealText(await testDataKey(), 'abc');
    const sealed = JSON.parse(stored) as Sealed;
    expect(Object.keys(sealed)).toEqual(['version', 'iv', 'ciphertext']);
    expect(sealed.version).toBe(1);
    expect(decode(sealed.iv)).toHaveLength(12);
    // Three bytes of text and a 16-byte tag.
    expect(decode(sealed.ciphertext)).toHaveLength(19);
    expect(stored).not.toContain('abc');
  });

  it('refuses a tampered IV, ciphertext or tag, a wrong key and the other record kind', async () => {
    const key = await testDataKey();
    const stored = await sealText(key, '{"secret":"notes"}');
    const sealed = JSON.parse(stored) as Sealed;
    const variants = [
      { ...sealed, iv: flipByte(sealed.iv, 0) },
      { ...sealed, ciphertext: flipByte(sealed.ciphertext, 0) },
      { ...sealed, ciphertext: flipByte(sealed.ciphertext, -1) },
    ];
    for (const variant of variants) {
      await expect(openText(key, JSON.stringify(variant))).rejects.toThrow();
    }
    await expect(openText(await testDataKey(), stored)).rejects.toThrow();
    await expect(openText(key, stored, JOURNAL_ADDITIONAL_DATA)).rejects.toThrow();
    const journal = await sealText(key, '{"version":1,"entries":[]}', JOURNAL_ADDITIONAL_DATA);
    await expect(openText(key, journal, WORKSPACE_ADDITIONAL_DATA)).rejects.toThrow();
    expect(await openText(key, journal, JOURNAL_ADDITIONAL_DATA)).toBe('{"version":1,"entries":[]}');
  });

  it('refuses stored values of the wrong shape before decrypting', async () => {
    const key = await testDataKey();
    const sealed = JSON.parse(await sealText(key, 'texte')) as Sealed;
    const iv16 = encodeBase64(new Uint8Array(16));
    const shortCiphertext = encodeBase64(new Uint8Array(15));
    const cases: [string, string][] = [
      ['a fourth key', JSON.stringify({ ...sealed, extra: 1 })],
      ['a missing key', JSON.stringify({ version: 1, iv: sealed.iv })],
      ['version 2', JSON.stringify({ ...sealed, version: 2 })],
      ['version as a text', JSON.stringify({ ...sealed, version: '1' })],
      ['version as a boolean', JSON.stringify({ ...sealed, version: true })],
      ['a 16-byte IV', JSON.stringify({ ...sealed, iv: iv16 })],
      ['a 15-byte ciphertext', JSON.stringify({ ...sealed, ciphertext: shortCiphertext })],
      ['a truncated IV', JSON.stringify({ ...sealed, iv: sealed.iv.slice(0, -1) })],
      ['an array', JSON.stringify([1, sealed.iv, sealed.ciphertext])],
      ['null', 'null'],
      ['not JSON', 'zorvik'],
    ];
    for (const [name, stored] of cases) {
      await expect(openText(key, stored), name).rejects.toThrow();
    }
  });

  it('refuses a plaintext that is not UTF-8', async () => {
    const key = await testDataKey();
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const ciphertext = await encryptBytes(key, iv, WORKSPACE_ADDITIONAL_DATA, new Uint8Array([0x7b, 0xc3, 0x28, 0x7d]));
    const stored = JSON.stringify({ version: 1, iv: encodeBase64(iv), ciphertext: encodeBase64(ciphertext) });
    await expect(openText(key, stored)).rejects.toThrow();
  });
});
