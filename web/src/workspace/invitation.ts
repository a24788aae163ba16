// Whether the page may offer the sibling application's invitation, and the
// user's answers to it: "masquee" (never again) or "plus-tard:" followed by
// the wall-clock milliseconds of the refusal (not again for seven days).
// Storage failures are never the user's concern here: an unreadable state
// allows the offer and a failed write is ignored.

import type { TextStorage } from './profile';

export const INVITATION_KEY = 'zorvik.tessil.invitation.v1';
const HIDDEN = 'masquee';
const LATER_PREFIX = 'plus-tard:';
export const INVITATION_QUIET_MS = 604_800_000;
const DECIMAL = /^(?:0|[1-9][0-9]*)$/;

export function invitationAllowed(storage: TextStorage | null, now: number): boolean {
  let state: string | null;
  try {
    state = storage?.getItem(INVITATION_KEY) ?? null;
  } catch {
    return true;
  }
  if (state === HIDDEN) return false;
  if (state === null || !state.startsWith(LATER_PREFIX)) return true;
  const digits = state.slice(LATER_PREFIX.length);
  if (!DECIMAL.test(digits)) return true;
  const refusedAt = Number(digits);
  if (!Number.isSafeInteger(refusedAt)) return true;
  const elapsed = now - refusedAt;
  return !(elapsed >= 0 && elapsed < INVITATION_QUIET_MS);
}

function store(storage: TextStorage | null, value: string): void {
  try {
    storage?.setItem(INVITATION_KEY, value);
  } catch {
    // Ignored: the card is closed for this page either way.
  }
}

export function postponeInvitation(storage: TextStorage | null, now: number): void {
  store(storage, `${LATER_PREFIX}${Math.trunc(now)}`);
}

export function hideInvitationForGood(storage: TextStorage | null): void {
  store(storage, HIDDEN);
}
