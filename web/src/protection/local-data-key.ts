// Reads the local data key from the native vault. The command answers null
// (no key stored) or the 32 key bytes as 32 integers; any other answer is
// treated like a rejected call.

import type { InvokeFunction } from '../native/invoke';

const LOCAL_DATA_KEY_COMMAND = 'zorvik_local_data_key';
const KEY_BYTES = 32;

function isByte(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 255;
}

/**
 * Answers the key bytes, or null when none is stored (and `create` is false).
 * Throws when the call is rejected or the answer is malformed. The answer's
 * array is wiped once copied; the caller wipes the bytes after importing them.
 */
export async function readLocalDataKey(invoke: InvokeFunction, create: boolean): Promise<Uint8Array<ArrayBuffer> | null> {
  const answer: unknown = await invoke(LOCAL_DATA_KEY_COMMAND, { create });
  if (answer === null) return null;
  if (!Array.isArray(answer)) throw new Error('malformed local data key');
  try {
    if (answer.length !== KEY_BYTES || !answer.every(isByte)) throw new Error('malformed local data key');
    return Uint8Array.from(answer as number[]);
  } finally {
    answer.fill(0);
  }
}
