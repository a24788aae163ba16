// A fresh local data key for tests of the sealed forms, imported the way the
// page imports the vault's key.
import { importLocalDataKey } from '../protection/aes-gcm';

export function testDataKey(): Promise<CryptoKey> {
  return importLocalDataKey(crypto.getRandomValues(new Uint8Array(32)));
}
