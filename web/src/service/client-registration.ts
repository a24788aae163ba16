// The client registrations built into this page, one per slot, and the rule
// that reads a slot's text into a registration the sign-in may use.
//
//   const slot = readRegistrationSlot('files', BUILT_IN_REGISTRATIONS.files, 'macos');
//   if (slot.kind === 'candidate') connectWith(slot.registration);
//
// A slot is `disabled` when it holds nothing (or the page runs without a
// native platform), `invalid` when its text breaks any rule (the whole owner
// then refuses to start), and a `candidate` only when every field is exactly
// what this platform expects. The text is built in; reading it strictly keeps
// a hand-edited registration from ever sending the sign-in elsewhere.
import { clientId as builtInClientId } from '../generated/build-constants';
import type { SignInRegistration } from './sign-in-registration';
import { appEndpointProfile, type AppEndpointProfile } from './endpoint-profile';
import { isClientIdForm, RESERVED_CLIENT_PREFIXES } from './service-tokens';

export type RegistrationSlotName = 'dialogue' | 'dossiers' | 'files';

/** The order in which a silent restore and the sign-in action pick a slot. */
export const SLOT_PREFERENCE: readonly RegistrationSlotName[] = Object.freeze(['files', 'dossiers', 'dialogue']);

const DIALOGUE_SCOPES = ['app:account:read', 'app:dialogue:read', 'app:dialogue:write'];
const DOSSIERS_SCOPES = [...DIALOGUE_SCOPES, 'app:dossiers:read', 'app:dossiers:write'];
const FILES_SCOPES = [...DOSSIERS_SCOPES, 'app:dossiers:files:read'];

/** Each slot's scopes, in the order the registration must list them. */
export const SLOT_SCOPES: Readonly<Record<RegistrationSlotName, readonly string[]>> = Object.freeze({
  dialogue: Object.freeze(DIALOGUE_SCOPES),
  dossiers: Object.freeze(DOSSIERS_SCOPES),
  files: Object.freeze(FILES_SCOPES),
});

/** A registration text longer than this is refused unread. */
export const MAX_REGISTRATION_LENGTH = 4096;

export type RegistrationSlot =
  | { readonly kind: 'disabled' }
  | { readonly kind: 'invalid' }
  | { readonly kind: 'candidate'; readonly registration: SignInRegistration };

export type RegistrationTexts = Readonly<Record<RegistrationSlotName, string | null | undefined>>;

const REGISTRATION_PLATFORMS: readonly string[] = ['android', 'macos', 'ios'];
const KEYS = ['version', 'enabled', 'platform', 'clientId', 'redirectUri', 'scopes'];

const DISABLED: RegistrationSlot = Object.freeze({ kind: 'disabled' });
const INVALID: RegistrationSlot = Object.freeze({ kind: 'invalid' });

/** This build's registration of the files slot; the dialogue and dossiers slots stay empty. */
export const BUILT_IN_REGISTRATIONS: RegistrationTexts = Object.freeze({
  dialogue: '',
  dossiers: '',
  files: JSON.stringify({
    version: 1,
    enabled: true,
    platform: 'macos',
    clientId: builtInClientId,
    redirectUri: appEndpointProfile.callbacks.macos,
    scopes: FILES_SCOPES,
  }),
});

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasExactKeys(value: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.hasOwn(value, key));
}

/** A client identifier of the allowed form that cannot be taken for one of the service's tokens. */
export function isRegistrableClientId(value: unknown): value is string {
  if (!isClientIdForm(value)) return false;
  const lower = value.toLowerCase();
  return RESERVED_CLIENT_PREFIXES.every((prefix) => !lower.startsWith(prefix.toLowerCase()));
}

function callbackOf(platform: string, profile: AppEndpointProfile): string | undefined {
  if (platform === 'macos' || platform === 'android' || platform === 'ios') return profile.callbacks[platform];
  return undefined;
}

/** Reads one slot's text for the platform chosen at start. */
export function readRegistrationSlot(
  slot: RegistrationSlotName,
  text: unknown,
  platform: string,
  profile: AppEndpointProfile = appEndpointProfile,
): RegistrationSlot {
  if (platform === 'local' || text === undefined || text === null || text === '') return DISABLED;
  if (typeof text !== 'string' || text.length > MAX_REGISTRATION_LENGTH) return INVALID;
  if (!REGISTRATION_PLATFORMS.includes(platform)) return INVALID;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return INVALID;
  }
  if (!isPlainObject(value)) return INVALID;
  if (hasExactKeys(value, ['version', 'enabled']) && value.version === 1 && value.enabled === false) return DISABLED;
  const scopes = SLOT_SCOPES[slot];
  const listed = value.scopes;
  if (
    !hasExactKeys(value, KEYS) ||
    value.version !== 1 ||
    value.enabled !== true ||
    value.platform !== platform ||
    !isRegistrableClientId(value.clientId) ||
    value.redirectUri !== callbackOf(platform, profile) ||
    !Array.isArray(listed) ||
    listed.length !== scopes.length ||
    !scopes.every((scope, index) => listed[index] === scope)
  ) {
    return INVALID;
  }
  return Object.freeze({
    kind: 'candidate',
    registration: Object.freeze({
      clientId: value.clientId,
      redirectUri: value.redirectUri as string,
      scopes: Object.freeze([...scopes]),
    }),
  });
}
