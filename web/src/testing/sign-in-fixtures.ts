// Values of the sign-in for tests: the built-in registration of the files
// slot, well-formed tokens, callback addresses and a fixed random source.
//
//   const attempt = await createPkceAttempt(TEST_REGISTRATION, { monotonicNow, randomBytes: countingBytes() });
//   attempt.acceptCallback(callbackUrl({ state, code: TEST_CODE }));
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix, clientId, refreshTokenPrefix } from '../generated/build-constants';
import type { SignInRegistration } from '../service/sign-in-registration';
import { KNOWN_SCOPES } from '../signin/scopes';

export const TEST_REGISTRATION: SignInRegistration = Object.freeze({
  clientId,
  redirectUri: appEndpointProfile.callbacks.macos,
  scopes: KNOWN_SCOPES,
});

export const TEST_CODE = 'code_0123456789abcdef';

function tail(seed: string): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';
  let text = '';
  let value = 0;
  for (const character of seed) value = (value * 31 + character.charCodeAt(0)) >>> 0;
  for (let i = 0; i < 43; i += 1) {
    value = (value * 1103515245 + 12345) >>> 0;
    text += alphabet[(value >>> 16) % alphabet.length];
  }
  return text;
}

/** A well-formed access token, the same for the same seed. */
export function accessToken(seed: string): string {
  return accessTokenPrefix + tail(seed);
}

/** A well-formed refresh token, the same for the same seed. */
export function refreshToken(seed: string): string {
  return refreshTokenPrefix + tail(seed);
}

/** A callback address with the given parameters (iss defaults to the issuer), in order. */
export function callbackUrl(fields: Record<string, string | undefined>, base = appEndpointProfile.callbacks.macos): string {
  const pairs = Object.entries({ iss: appEndpointProfile.issuer, ...fields }).filter(
    (pair): pair is [string, string] => pair[1] !== undefined,
  );
  return `${base}?${new URLSearchParams(pairs).toString()}`;
}

/** The `state` parameter of an authorize URL. */
export function stateOf(authorizeUrl: string): string {
  return new URL(authorizeUrl).searchParams.get('state') ?? '';
}

/**
 * A random source answering fixed bytes: the first call 0, 1, 2, ..., the
 * second 255, 254, ..., then 0, 1, 2, ... again.
 */
export function countingBytes(): (length: number) => Uint8Array {
  let calls = 0;
  return (length) => {
    const down = calls % 2 === 1;
    calls += 1;
    return Uint8Array.from({ length }, (_, i) => (down ? 255 - i : i) & 0xff);
  };
}
