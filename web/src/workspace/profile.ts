// The profile chosen on the welcome screen, kept in plain local storage in
// both storage modes (it says nothing about the user's work).

export const PROFILE_KEY = 'zorvik.profile.v1';
export const PROFILES = ['lawyer', 'magistrate', 'professional', 'individual', 'student', 'organization'] as const;
export type Profile = (typeof PROFILES)[number];

export const PROFILE_NOT_SAVED_MESSAGE = 'Votre profil n’a pas pu être mémorisé. Vous pouvez continuer dans cette fenêtre.';

export interface TextStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function isProfile(value: unknown): value is Profile {
  return typeof value === 'string' && (PROFILES as readonly string[]).includes(value);
}

/** The stored profile; any other value, or any failure, counts as none. */
export function readProfile(storage: TextStorage | null): Profile | null {
  try {
    const value = storage?.getItem(PROFILE_KEY) ?? null;
    return isProfile(value) ? value : null;
  } catch {
    return null;
  }
}

/** Stores the profile and reads it back; false when that did not hold. */
export function writeProfile(storage: TextStorage | null, profile: Profile): boolean {
  if (storage === null) return false;
  try {
    storage.setItem(PROFILE_KEY, profile);
    return storage.getItem(PROFILE_KEY) === profile;
  } catch {
    return false;
  }
}
