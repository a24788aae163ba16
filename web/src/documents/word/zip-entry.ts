// Reads one entry of a zip archive, located through the archive's central
// directory, and inflates it with a hard bound on the bytes it produces: the
// declared size is the archive's own claim, so the real output is counted too
// and inflation stops as soon as it passes the bound.
import { Inflate } from 'fflate';

export class ZipEntryError extends Error {}

interface EntryLocation {
  readonly method: number;
  readonly flags: number;
  readonly compressedSize: number;
  readonly declaredSize: number;
  readonly localHeaderOffset: number;
}

const END_OF_DIRECTORY = 0x06054b50;
const ZIP64_END_LOCATOR = 0x07064b50;
const ZIP64_END_OF_DIRECTORY = 0x06064b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const STORED = 0;
const DEFLATED = 8;
const ENCRYPTED_FLAG = 1;
const UNSET_32 = 0xffffffff;
const UNSET_16 = 0xffff;
// Compressed bytes handed to the inflater at a time: deflate expands at most
// about 1032 times, so one step never produces more than a few MiB.
const INFLATE_STEP = 4096;

class Reader {
  private readonly view: DataView;
  constructor(private readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  has(offset: number, length: number): boolean {
    return Number.isSafeInteger(offset) && offset >= 0 && length >= 0 && offset + length <= this.bytes.length;
  }
  u16(offset: number): number {
    if (!this.has(offset, 2)) throw new ZipEntryError('truncated');
    return this.view.getUint16(offset, true);
  }
  u32(offset: number): number {
    if (!this.has(offset, 4)) throw new ZipEntryError('truncated');
    return this.view.getUint32(offset, true);
  }
  u64(offset: number): number {
    const value = this.u32(offset) + this.u32(offset + 4) * 2 ** 32;
    if (!Number.isSafeInteger(value)) throw new ZipEntryError('size out of range');
    return value;
  }
  slice(offset: number, length: number): Uint8Array {
    if (!this.has(offset, length)) throw new ZipEntryError('truncated');
    return this.bytes.subarray(offset, offset + length);
  }
}

function findEndOfDirectory(reader: Reader, length: number): number {
  // The record is 22 bytes followed by a comment of at most 65,535 bytes.
  for (let at = length - 22; at >= Math.max(0, length - 22 - 0xffff); at -= 1) {
    if (reader.u32(at) === END_OF_DIRECTORY) return at;
  }
  throw new ZipEntryError('not a zip archive');
}

function directoryBounds(reader: Reader, length: number): { offset: number; count: number } {
  const end = findEndOfDirectory(reader, length);
  let count = reader.u16(end + 10);
  let offset = reader.u32(end + 16);
  if (count === UNSET_16 || offset === UNSET_32) {
    if (!reader.has(end - 20, 20) || reader.u32(end - 20) !== ZIP64_END_LOCATOR) {
      throw new ZipEntryError('missing zip64 locator');
    }
    const record = reader.u64(end - 20 + 8);
    if (reader.u32(record) !== ZIP64_END_OF_DIRECTORY) throw new ZipEntryError('bad zip64 record');
    count = reader.u64(record + 32);
    offset = reader.u64(record + 48);
  }
  return { offset, count };
}

function sameName(reader: Reader, offset: number, length: number, name: Uint8Array): boolean {
  if (length !== name.length) return false;
  const bytes = reader.slice(offset, length);
  return bytes.every((byte, i) => byte === name[i]);
}

function locate(reader: Reader, length: number, name: string): EntryLocation | null {
  const wanted = new TextEncoder().encode(name);
  const directory = directoryBounds(reader, length);
  let at = directory.offset;
  for (let i = 0; i < directory.count; i += 1) {
    if (reader.u32(at) !== DIRECTORY_ENTRY) throw new ZipEntryError('bad directory entry');
    const nameLength = reader.u16(at + 28);
    const extraLength = reader.u16(at + 30);
    const commentLength = reader.u16(at + 32);
    if (sameName(reader, at + 46, nameLength, wanted)) {
      let declaredSize = reader.u32(at + 24);
      let compressedSize = reader.u32(at + 20);
      let localHeaderOffset = reader.u32(at + 42);
      if (declaredSize === UNSET_32 || compressedSize === UNSET_32 || localHeaderOffset === UNSET_32) {
        // The zip64 extra field holds the real values, in this order, for
        // those left unset in the entry.
        let extra = at + 46 + nameLength;
        const extraEnd = extra + extraLength;
        for (; extra + 4 <= extraEnd; extra += 4 + reader.u16(extra + 2)) {
          if (reader.u16(extra) !== 1) continue;
          let field = extra + 4;
          if (declaredSize === UNSET_32) (declaredSize = reader.u64(field)), (field += 8);
          if (compressedSize === UNSET_32) (compressedSize = reader.u64(field)), (field += 8);
          if (localHeaderOffset === UNSET_32) localHeaderOffset = reader.u64(field);
          break;
        }
        if (declaredSize === UNSET_32 || compressedSize === UNSET_32 || localHeaderOffset === UNSET_32) {
          throw new ZipEntryError('missing zip64 sizes');
        }
      }
      return {
        method: reader.u16(at + 10),
        flags: reader.u16(at + 8),
        compressedSize,
        declaredSize,
        localHeaderOffset,
      };
    }
    at += 46 + nameLength + extraLength + commentLength;
  }
  return null;
}

function inflateBounded(compressed: Uint8Array, maxBytes: number): Uint8Array {
  const chunks: Uint8Array[] = [];
  let total = 0;
  let finished = false;
  const inflater = new Inflate();
  inflater.ondata = (chunk, final) => {
    total += chunk.length;
    if (total > maxBytes) throw new ZipEntryError('entry larger than allowed');
    chunks.push(chunk);
    if (final) finished = true;
  };
  for (let at = 0; at < compressed.length; at += INFLATE_STEP) {
    const end = Math.min(compressed.length, at + INFLATE_STEP);
    inflater.push(compressed.subarray(at, end), end === compressed.length);
  }
  if (!finished) throw new ZipEntryError('incomplete entry');
  const out = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

/**
 * The bytes of the entry `name`, or null when the archive has no such entry.
 * Throws a ZipEntryError for a damaged or encrypted archive, an unknown
 * compression, or an entry that declares or really holds more than `maxBytes`.
 */
export function readZipEntry(archive: Uint8Array, name: string, maxBytes: number): Uint8Array | null {
  const reader = new Reader(archive);
  const entry = locate(reader, archive.length, name);
  if (entry === null) return null;
  if (entry.declaredSize > maxBytes) throw new ZipEntryError('entry declared larger than allowed');
  if ((entry.flags & ENCRYPTED_FLAG) !== 0) throw new ZipEntryError('encrypted entry');
  const local = entry.localHeaderOffset;
  if (reader.u32(local) !== LOCAL_HEADER) throw new ZipEntryError('bad local header');
  const data = reader.slice(local + 30 + reader.u16(local + 26) + reader.u16(local + 28), entry.compressedSize);
  if (entry.method === STORED) {
    if (data.length > maxBytes) throw new ZipEntryError('entry larger than allowed');
    return data.slice();
  }
  if (entry.method !== DEFLATED) throw new ZipEntryError('unknown compression');
  try {
    return inflateBounded(data, maxBytes);
  } catch (error) {
    if (error instanceof ZipEntryError) throw error;
    throw new ZipEntryError('damaged entry');
  }
}
