import { describe, expect, it, vi } from 'vitest';
import { BUILT_IN_REGISTRATIONS, SLOT_SCOPES } from '../service/client-registration';
import { appEndpointProfile } from '../service/endpoint-profile';
import { clientId } from '../generated/build-constants';
import { createFakeClock } from '../testing/fake-clock';
import { defaultLoaders } from './load-on-demand';
import { NATIVE_APPLICATION_MESSAGE, NativeApplicationError } from './native-application-error';
import { createNativeApplicationOwner } from './native-application-owner';
import { ownerSection } from '../screens/session/owner-texts';

// The loader's module cannot be fetched, as when one of its files fails to load.
vi.mock('./mac-native-application', () => {
  throw new Error('failed to fetch the module');
});

describe('the macOS loader fetched on demand', () => {
  it('reports a module that cannot be fetched as a connection that is not configured, and the owner as unavailable', async () => {
    const registration = { clientId, redirectUri: appEndpointProfile.callbacks.macos, scopes: SLOT_SCOPES.files };
    const failure = await defaultLoaders.macos?.(registration).then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(NativeApplicationError);
    expect((failure as Error).message).toBe(NATIVE_APPLICATION_MESSAGE);

    const owner = createNativeApplicationOwner({
      slots: BUILT_IN_REGISTRATIONS,
      platform: 'macos',
      loaders: defaultLoaders,
      clock: createFakeClock(),
    });
    await owner.restore();
    expect(owner.getSnapshot()).toMatchObject({ phase: 'unavailable', error: 'unavailable', loadingPending: false });
    expect(ownerSection(owner.getSnapshot())?.status).toBe('Connexion indisponible.');
  });
});
