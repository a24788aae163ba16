// SHA-256 digests of bytes the page sends or receives, written as 64
// lower-case hexadecimal digits, the form the service and the native side use.

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
