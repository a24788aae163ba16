// The session controller as its tests drive it: over the fake shell's
// commands, the fake service's sign-in and tokens and the fake vault, on a
// fake clock, with the service's token answers held back on request.
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { SessionControllerError } from '../session/session-controller-error';
import { createSessionController, type SessionController, type SessionControllerOptions } from '../session/session-controller';
import { parseVaultRecord, serializeVaultRecord, type SessionVaultRecord } from '../session/session-vault-record';
import { createMacVaultPort } from '../session/vault-port';
import { createMacSignInPort } from '../signin/mac-sign-in-port';
import { createFakeClock, type FakeClock } from './fake-clock';
import { createFakeInvoke, type FakeInvoke } from './fake-invoke';
import { createFakeLocks } from './fake-locks';
import { installFakeOAuth, type FakeOAuth } from './fake-oauth';
import { installFakeVault, type FakeVault } from './fake-vault';
import { TEST_REGISTRATION, accessToken, refreshToken } from './sign-in-fixtures';

export const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export interface Setup {
  fake: FakeInvoke;
  oauth: FakeOAuth;
  stored: FakeVault;
  clock: FakeClock;
  sessions: SessionController;
  options: SessionControllerOptions;
  /** Holds the service's answers to token requests of this grant type (processed, not yet delivered) until released. */
  holdAnswers(grantType: string): () => void;
}

export function setup(change: Partial<SessionControllerOptions> = {}): Setup {
  const fake = createFakeInvoke();
  const oauth = installFakeOAuth(fake);
  const stored = installFakeVault(fake);
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  const port = createMacSignInPort(fake.invoke, { clock });
  const held = new Map<string, Promise<void>>();
  const options: SessionControllerOptions = {
    registration: TEST_REGISTRATION,
    fetch: async (url, init) => {
      const response = await http.tokenFetch(url, init);
      const grantType = new URLSearchParams(typeof init.body === 'string' ? init.body : '').get('grant_type') ?? '';
      await held.get(grantType);
      return response;
    },
    browser: port.browser,
    callbacks: port.callbacks,
    vault: createMacVaultPort(fake.invoke, { locks: createFakeLocks().manager }),
    clock,
    ...change,
  };
  const holdAnswers = (grantType: string) => {
    let release = () => {};
    held.set(grantType, new Promise<void>((go) => (release = go)));
    return () => {
      held.delete(grantType);
      release();
    };
  };
  return { fake, oauth, stored, clock, sessions: createSessionController(options), options, holdAnswers };
}

export function storedRecord(s: Setup, change: Partial<SessionVaultRecord> = {}): SessionVaultRecord {
  const record: SessionVaultRecord = {
    version: 2,
    clientId: TEST_REGISTRATION.clientId,
    redirectUri: TEST_REGISTRATION.redirectUri,
    accessToken: accessToken('stored'),
    refreshToken: refreshToken('stored'),
    expiresAt: s.clock.wallNow() + 3_000_000,
    scopes: ['app:account:read', 'app:dialogue:read'],
    rotation: 'ready',
    ...change,
  };
  s.oauth.grantRefresh(record.refreshToken, record.scopes);
  s.stored.value = serializeVaultRecord(record);
  return record;
}

/** The code and server effect `promise` fails with; undefined when it succeeds. */
export async function failure(promise: Promise<unknown>): Promise<{ code: string; serverEffect: string } | undefined> {
  try {
    await promise;
    return undefined;
  } catch (error) {
    if (!(error instanceof SessionControllerError)) throw error;
    return { code: error.code, serverEffect: error.serverEffect };
  }
}

export function recordOf(text: string | undefined): SessionVaultRecord | null {
  return parseVaultRecord(text, TEST_REGISTRATION);
}
