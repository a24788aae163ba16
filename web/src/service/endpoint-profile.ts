// The service addresses every native-facing module derives its URLs from.
// Built in and frozen: no profile is ever read at run time.
import { appIdentifier, serviceOrigin } from '../generated/build-constants';

export interface AppEndpointProfile {
  /** The service origin: HTTPS scheme and host, no port, no path. */
  readonly issuer: string;
  /** The API root; also the OAuth resource and every access token's audience. */
  readonly apiBase: string;
  readonly authorize: string;
  readonly token: string;
  readonly revoke: string;
  readonly callbacks: {
    readonly macos: string;
    /** The two mobile platforms' callbacks; never used on this system. */
    readonly android: string;
    readonly ios: string;
  };
}

export function deriveEndpointProfile(issuer: string, bundleIdentifier: string): AppEndpointProfile {
  const apiBase = `${issuer}/v1/app`;
  return Object.freeze({
    issuer,
    apiBase,
    authorize: `${apiBase}/oauth/authorize`,
    token: `${apiBase}/oauth/token`,
    revoke: `${apiBase}/oauth/revoke`,
    callbacks: Object.freeze({
      macos: `${issuer}/app/oauth/callback`,
      android: `${issuer}/app/callback/android`,
      ios: `${bundleIdentifier}:/oauth/callback`,
    }),
  });
}

export const appEndpointProfile: AppEndpointProfile = deriveEndpointProfile(serviceOrigin, appIdentifier);

/**
 * Whether a profile's addresses are the ones derived from its issuer. Modules
 * that accept a bridge to the service run this first, so a profile edited by
 * hand can never send a token elsewhere.
 */
export function isConsistentProfile(profile: unknown): boolean {
  try {
    if (typeof profile !== 'object' || profile === null) return false;
    const p = profile as AppEndpointProfile;
    if (typeof p.issuer !== 'string' || typeof p.callbacks !== 'object' || p.callbacks === null) return false;
    const expected = deriveEndpointProfile(p.issuer, appIdentifier);
    return (
      p.apiBase === expected.apiBase &&
      p.authorize === expected.authorize &&
      p.token === expected.token &&
      p.revoke === expected.revoke &&
      p.callbacks.android === expected.callbacks.android &&
      p.callbacks.macos === expected.callbacks.macos
    );
  } catch {
    return false;
  }
}
