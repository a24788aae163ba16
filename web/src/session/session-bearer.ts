// The bearer a session-bound client sends: the access token of the session it
// was made for, and only while the session controller still shows that
// session with a token meant for the service's API.
import { appEndpointProfile } from '../service/endpoint-profile';
import { isAccessToken } from '../service/service-tokens';

/**
 * The access token of `snapshot` when it is the session `sessionId`'s, of the
 * access-token form and for the service's API; null for anything else (no
 * snapshot, another session, another audience, a malformed token).
 */
export function bearerOf(snapshot: unknown, sessionId: string): string | null {
  if (typeof snapshot !== 'object' || snapshot === null) return null;
  const { sessionId: id, accessToken: token } = snapshot as { sessionId?: unknown; accessToken?: unknown };
  if (id !== sessionId || typeof token !== 'object' || token === null) return null;
  const { value, audience } = token as { value?: unknown; audience?: unknown };
  return isAccessToken(value) && audience === appEndpointProfile.apiBase ? value : null;
}

/** The bearer of the snapshot `getSnapshot` answers; a getter that throws shows no session. */
export function currentBearer(getSnapshot: () => unknown, sessionId: string): string | null {
  let snapshot: unknown;
  try {
    snapshot = getSnapshot();
  } catch {
    return null;
  }
  return bearerOf(snapshot, sessionId);
}
