// The platforms' loaders as the page starts them: the macOS application's
// module (its ports, the controllers and the HTTP client) is fetched only
// when the owner first needs it, for the silent restore or a sign-in.
import type { Platform } from '../native/platform';
import { NativeApplicationError } from './native-application-error';
import type { NativeApplicationLoader } from './native-application-owner';

async function loadMacApplicationOnDemand(registration: Parameters<NativeApplicationLoader>[0]) {
  let loaded: typeof import('./mac-native-application');
  try {
    // The module loader fetches the module's own dependencies first; one that
    // cannot be fetched fails the load.
    loaded = await import('./mac-native-application');
  } catch {
    throw new NativeApplicationError();
  }
  return loaded.loadMacApplication(registration);
}

export const defaultLoaders: Readonly<Partial<Record<Platform, NativeApplicationLoader>>> = Object.freeze({
  macos: loadMacApplicationOnDemand,
});
