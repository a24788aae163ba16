// The scopes the page knows and the rule every requested or granted scope set
// follows: the account scope always, no repeats, nothing unknown.
export const ACCOUNT_SCOPE = 'app:account:read';

export const KNOWN_SCOPES: readonly string[] = Object.freeze([
  ACCOUNT_SCOPE,
  'app:dialogue:read',
  'app:dialogue:write',
  'app:dossiers:read',
  'app:dossiers:write',
  'app:dossiers:files:read',
]);

/** A token answer may never widen the grant into a long-lived one. */
export const OFFLINE_SCOPE = 'offline_access';

/**
 * Whether `list` is a scope set: an array of texts holding the account scope,
 * without repeats, each one of `allowed` (the known scopes by default).
 */
export function isScopeSet(list: unknown, allowed: readonly string[] = KNOWN_SCOPES): list is string[] {
  if (!Array.isArray(list)) return false;
  const seen = new Set<string>();
  for (const scope of list as unknown[]) {
    if (typeof scope !== 'string' || !KNOWN_SCOPES.includes(scope) || !allowed.includes(scope) || seen.has(scope)) return false;
    seen.add(scope);
  }
  return seen.has(ACCOUNT_SCOPE);
}
