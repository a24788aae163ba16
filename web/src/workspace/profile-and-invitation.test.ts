import { describe, expect, it } from 'vitest';
import { createSharedStorage, quotaError } from '../testing/fake-storage';
import { hideInvitationForGood, INVITATION_KEY, invitationAllowed, postponeInvitation } from './invitation';
import { PROFILE_KEY, readProfile, writeProfile } from './profile';

const NOW = Date.UTC(2025, 5, 15, 12, 0, 0, 0);
const DAY = 86_400_000;

describe('profile record', () => {
  it.each([
    ['lawyer', 'lawyer'],
    ['organization', 'organization'],
    ['Lawyer', null],
    ['lawyer\n', null],
    ['', null],
  ])('reads %j as %j', (value, profile) => {
    const view = createSharedStorage().window('page');
    view.storage.setItem(PROFILE_KEY, value);
    expect(readProfile(view.storage)).toBe(profile);
  });

  it('reads no profile when the storage fails, and reports a write that did not hold', () => {
    const view = createSharedStorage().window('page');
    expect(writeProfile(view.storage, 'student')).toBe(true);
    view.failWith('getItem', new DOMException('denied', 'SecurityError'));
    expect(readProfile(view.storage)).toBeNull();
    view.failWith('getItem', null);
    view.failWith('setItem', quotaError());
    expect(writeProfile(view.storage, 'lawyer')).toBe(false);
    expect(readProfile(view.storage)).toBe('student');
    expect(writeProfile(null, 'lawyer')).toBe(false);
  });
});

describe('invitation record', () => {
  it.each([
    ['nothing stored', null, true],
    ['"masquee"', 'masquee', false],
    ['a refusal six days ago', `plus-tard:${NOW - 6 * DAY}`, false],
    ['a refusal just now', `plus-tard:${NOW}`, false],
    ['a refusal seven days ago', `plus-tard:${NOW - 7 * DAY}`, true],
    ['a refusal dated in the future', `plus-tard:${NOW + DAY}`, true],
    ['an unreadable date', 'plus-tard:hier', true],
    ['a signed date', `plus-tard:+${NOW}`, true],
    ['another value', 'masquée', true],
  ])('with %s the offer is allowed: %s', (_, state, allowed) => {
    const view = createSharedStorage().window('page');
    if (state !== null) view.storage.setItem(INVITATION_KEY, state);
    expect(invitationAllowed(view.storage, NOW)).toBe(allowed);
  });

  it('stores the answers and ignores storage failures', () => {
    const shared = createSharedStorage();
    const view = shared.window('page');
    postponeInvitation(view.storage, NOW);
    expect(shared.values.get(INVITATION_KEY)).toBe(`plus-tard:${NOW}`);
    hideInvitationForGood(view.storage);
    expect(shared.values.get(INVITATION_KEY)).toBe('masquee');
    view.failWith('setItem', quotaError());
    expect(() => postponeInvitation(view.storage, NOW)).not.toThrow();
    view.failWith('getItem', new DOMException('denied', 'SecurityError'));
    expect(invitationAllowed(view.storage, NOW)).toBe(true);
  });
});
