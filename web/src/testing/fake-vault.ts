// The shell's session vault commands over the fake command channel, storing
// one record in memory as the keychain would.
//
//   const fake = createFakeInvoke();
//   const vault = installFakeVault(fake);
//   vault.value = serializeVaultRecord(record);           // something stored before start
//   fake.answerOnce('zorvik_session_read', () => 'other'); // one read that differs
//   expect(vault.writes).toEqual([pendingText, readyText]);
import type { FakeInvoke } from './fake-invoke';

export interface FakeVault {
  /** The stored record, or null. */
  value: string | null;
  /** Every value written, in order. */
  readonly writes: string[];
  /** How many clears were answered. */
  readonly clears: number;
}

export function installFakeVault(fake: FakeInvoke): FakeVault {
  let clears = 0;
  const vault: FakeVault = {
    value: null,
    writes: [],
    get clears() {
      return clears;
    },
  };
  fake.handle('zorvik_session_read', () => vault.value);
  fake.handle('zorvik_session_write', (args) => {
    vault.value = args.value as string;
    vault.writes.push(vault.value);
    return null;
  });
  fake.handle('zorvik_session_clear', () => {
    clears += 1;
    vault.value = null;
    return null;
  });
  return vault;
}
