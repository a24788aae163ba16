import { describe, expect, it } from 'vitest';
import { accessTokenPrefix, clientId } from '../generated/build-constants';
import { BUILT_IN_REGISTRATIONS, readRegistrationSlot, SLOT_SCOPES } from './client-registration';
import { appEndpointProfile } from './endpoint-profile';

function text(change: Record<string, unknown> = {}, slot: keyof typeof SLOT_SCOPES = 'files'): string {
  return JSON.stringify({
    version: 1,
    enabled: true,
    platform: 'macos',
    clientId,
    redirectUri: appEndpointProfile.callbacks.macos,
    scopes: SLOT_SCOPES[slot],
    ...change,
  });
}

describe('readRegistrationSlot', () => {
  it('reads the built-in registration: the files slot only, with its six scopes', () => {
    const files = readRegistrationSlot('files', BUILT_IN_REGISTRATIONS.files, 'macos');
    expect(files).toEqual({
      kind: 'candidate',
      registration: { clientId, redirectUri: appEndpointProfile.callbacks.macos, scopes: SLOT_SCOPES.files },
    });
    expect(readRegistrationSlot('dialogue', BUILT_IN_REGISTRATIONS.dialogue, 'macos').kind).toBe('disabled');
    expect(readRegistrationSlot('dossiers', BUILT_IN_REGISTRATIONS.dossiers, 'macos').kind).toBe('disabled');
    expect(SLOT_SCOPES.files).toHaveLength(6);
  });

  it.each([
    ['the local platform, whatever the text', BUILT_IN_REGISTRATIONS.files, 'local'],
    ['the local platform, even an overlong text', 'x'.repeat(5000), 'local'],
    ['no text', undefined, 'macos'],
    ['an empty text', '', 'macos'],
    ['the two-key form that switches the slot off', '{"version":1,"enabled":false}', 'macos'],
  ])('is disabled for %s', (_, value, platform) => {
    expect(readRegistrationSlot('files', value, platform).kind).toBe('disabled');
  });

  const padded = (length: number) => {
    const base = text();
    return base.slice(0, -1) + ' '.repeat(length - base.length) + '}';
  };

  it.each([
    ['a text of 4097 characters', padded(4097)],
    ['text that is not JSON', '{version:1}'],
    ['an array', '[]'],
    ['the switch-off form with a third key', JSON.stringify({ version: 1, enabled: false, platform: 'macos' })],
    ['enabled false with the full form', text({ enabled: false })],
    ['version 2', text({ version: 2 })],
    ['enabled as 1', text({ enabled: 1 })],
    ['another platform', text({ platform: 'ios' })],
    ['a seventh key', text({ extra: true })],
    ['a client id with a space', text({ clientId: 'zvk client 123' })],
    ['a client id of 7 characters', text({ clientId: 'abcdefg' })],
    ['a client id ending in a line break', text({ clientId: `${clientId}\n` })],
    ['a client id with the access-token prefix in capitals', text({ clientId: `${accessTokenPrefix.toUpperCase()}abcdef12` })],
    ['a client id with the dialogue-token prefix', text({ clientId: 'zvk_dt_abcdef12' })],
    ['a client id with the secret-key prefix', text({ clientId: 'Zvk_Sk_abcdef12' })],
    ['the Android callback', text({ redirectUri: appEndpointProfile.callbacks.android })],
    ['the right scopes in another order', text({ scopes: [...SLOT_SCOPES.files].reverse() })],
    ['the dossiers scopes in the files slot', text({ scopes: SLOT_SCOPES.dossiers })],
    ['a repeated scope', text({ scopes: [...SLOT_SCOPES.files.slice(0, 5), 'app:account:read'] })],
  ])('is invalid for %s', (_, value) => {
    expect(readRegistrationSlot('files', value, 'macos').kind).toBe('invalid');
  });

  it('accepts a text of exactly 4096 characters, and a slot with its own scope list', () => {
    expect(readRegistrationSlot('files', padded(4096), 'macos').kind).toBe('candidate');
    expect(readRegistrationSlot('dialogue', text({}, 'dialogue'), 'macos').kind).toBe('candidate');
  });

  it('refuses any platform outside the three known ones', () => {
    expect(readRegistrationSlot('files', text({ platform: 'web' }), 'web').kind).toBe('invalid');
  });
});
