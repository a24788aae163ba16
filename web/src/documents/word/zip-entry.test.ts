import { zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { makeDocx } from '../../testing/document-fixtures';
import { readZipEntry, ZipEntryError } from './zip-entry';
import { extractWordText, WORD_NOT_EXTRACTABLE, WORD_NOT_READABLE } from './word-text';

const utf8 = (text: string) => new TextEncoder().encode(text);

/**
 * One stored entry in a zip64 archive: its sizes and offset left unset in the
 * directory entry and given in the zip64 extra field, and the entry count read
 * from the zip64 end record.
 */
function zip64Archive(name: string, data: Uint8Array): Uint8Array {
  const nameBytes = utf8(name);
  const parts: number[] = [];
  const u16 = (v: number) => parts.push(v & 0xff, v >>> 8);
  const u32 = (v: number) => parts.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, v >>> 24);
  const u64 = (v: number) => (u32(v), u32(0));
  u32(0x04034b50), u16(45), u16(0), u16(0), u16(0), u16(0), u32(0), u32(data.length), u32(data.length);
  u16(nameBytes.length), u16(0), parts.push(...nameBytes, ...data);
  const directory = parts.length;
  u32(0x02014b50), u16(45), u16(45), u16(0), u16(0), u16(0), u16(0), u32(0);
  u32(0xffffffff), u32(0xffffffff), u16(nameBytes.length), u16(4 + 24), u16(0), u16(0), u16(0), u32(0), u32(0xffffffff);
  parts.push(...nameBytes);
  u16(1), u16(24), u64(data.length), u64(data.length), u64(0);
  const directorySize = parts.length - directory;
  const record = parts.length;
  u32(0x06064b50), u64(44), u16(45), u16(45), u32(0), u32(0), u64(1), u64(1), u64(directorySize), u64(directory);
  u32(0x07064b50), u32(0), u64(record), u32(1);
  u32(0x06054b50), u16(0), u16(0), u16(0xffff), u16(0xffff), u32(0xffffffff), u32(0xffffffff), u16(0);
  return Uint8Array.from(parts);
}

describe('readZipEntry', () => {
  it('finds the entry through a zip64 directory', () => {
    const archive = zip64Archive('word/document.xml', utf8('<w:p><w:t>z64</w:t></w:p>'));
    expect(new TextDecoder().decode(readZipEntry(archive, 'word/document.xml', 100) ?? undefined)).toBe('<w:p><w:t>z64</w:t></w:p>');
    expect(readZipEntry(archive, 'word/other.xml', 100)).toBeNull();
    expect(() => readZipEntry(archive, 'word/document.xml', 10)).toThrow(ZipEntryError);
  });

  it('skips the other entries, their extra fields and comments', () => {
    const archive = zipSync({
      'a.txt': [utf8('a'), { comment: 'commentaire', extra: { 0xcafe: utf8('extra') } }],
      'word/document.xml': utf8('<p/>'),
      'z.txt': utf8('z'),
    });
    expect(new TextDecoder().decode(readZipEntry(archive, 'word/document.xml', 100) ?? undefined)).toBe('<p/>');
  });

  it('reads damaged archives without ever failing otherwise than with its own messages', () => {
    const original = makeDocx(['Un paragraphe assez long pour que la compression serve à quelque chose.']);
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let round = 0; round < 300; round += 1) {
      const damaged = original.slice();
      for (let i = 0; i < 1 + Math.floor(random() * 4); i += 1) {
        damaged[Math.floor(random() * damaged.length)] = Math.floor(random() * 256);
      }
      try {
        extractWordText(damaged.slice(0, damaged.length - Math.floor(random() * 3)));
      } catch (error) {
        expect([WORD_NOT_EXTRACTABLE, WORD_NOT_READABLE]).toContain((error as Error).message);
      }
    }
  });
});
