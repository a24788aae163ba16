// UTF-8 lengths of texts the page sends or stores. A text counts only when it
// converts to UTF-8 without loss: a lone surrogate would be replaced on the
// way out, so the bytes sent would not be the text checked.

/**
 * The UTF-8 byte length of `value`, or null when it is not a string, has more
 * UTF-16 units than `limit`, holds a lone surrogate, or needs more than
 * `limit` bytes.
 */
export function utf8LengthWithin(value: unknown, limit: number): number | null {
  if (typeof value !== 'string' || value.length > limit) return null;
  let bytes = 0;
  for (let i = 0; i < value.length; i += 1) {
    const unit = value.charCodeAt(i);
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = value.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return null;
      bytes += 4;
      i += 1;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return null;
    } else {
      bytes += 3;
    }
    if (bytes > limit) return null;
  }
  return bytes;
}

const strictDecoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

/** The text of `bytes` when they are valid UTF-8 (a byte-order mark is kept as a character), else null. */
export function decodeUtf8Strict(bytes: Uint8Array): string | null {
  try {
    return strictDecoder.decode(bytes);
  } catch {
    return null;
  }
}

/** Whether every surrogate of the text is half of a pair (the text converts to UTF-8 without loss). */
export function isWellFormedText(value: string): boolean {
  for (let i = 0; i < value.length; i += 1) {
    const unit = value.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = value.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return false;
      i += 1;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return false;
    }
  }
  return true;
}
