// The two account clients of one signed-in session, real ones, over the fake
// command channel with the account's dossiers and files kept in memory: for
// tests of the screens that use them.
//
//   const account = createTestAccountClients();
//   account.service.add({ title: 'Bail' });                  // a dossier on the account
//   await account.files.store(id, 'bail.txt', 'text/plain', bytes);
//   render(<AccountDossiersScreen client={account.dossiers} files={account.filesClient} ... />);
//   account.sent()                                           // the NativeRequests sent, in order
import { appEndpointProfile } from '../service/endpoint-profile';
import { createAccountDossiersClient, type AccountDossiersClient } from '../account/account-dossiers-client';
import { createAccountFilesClient, type AccountFilesClient } from '../account/account-files-client';
import { createFilesPort } from '../account/files-port';
import { accessTokenPrefix } from '../generated/build-constants';
import type { Clock } from '../lib/clock';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import type { NativeRequest } from '../native/native-request';
import { createFakeDossiersService, type FakeDossiersService } from './fake-dossiers-service';
import { installFakeFiles, type FakeFiles } from './fake-files';
import { createFakeInvoke, type FakeInvoke } from './fake-invoke';
import { handleService, requestOf } from './fake-service';

export const TEST_ACCOUNT_SESSION = '5b0e8f2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b';
export const TEST_ACCOUNT_SUBJECT = '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';

export interface TestAccountClients {
  readonly fake: FakeInvoke;
  readonly service: FakeDossiersService;
  readonly files: FakeFiles;
  readonly dossiers: AccountDossiersClient;
  readonly filesClient: AccountFilesClient;
  /** The service requests sent so far (request_zorvik_app), in order. */
  sent(): NativeRequest[];
}

/** Both clients of one session; the clock is the system's unless a test gives one. */
export function createTestAccountClients(options: { clock?: Clock } = {}): TestAccountClients {
  const fake = createFakeInvoke();
  const service = createFakeDossiersService();
  handleService(fake, service.handler);
  const files = installFakeFiles(fake);
  const accessToken = { value: `${accessTokenPrefix}${'A'.repeat(43)}`, audience: appEndpointProfile.apiBase };
  const expiresAt = Date.now() + 3_600_000;
  const clock = options.clock === undefined ? {} : { clock: options.clock };
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), clock);
  const dossiers = createAccountDossiersClient({
    fetch: http.appFetch,
    getSessionSnapshot: () => ({ sessionId: TEST_ACCOUNT_SESSION, accessToken }),
    expectedSessionId: TEST_ACCOUNT_SESSION,
    subjectId: TEST_ACCOUNT_SUBJECT,
    ...clock,
  });
  const filesClient = createAccountFilesClient({
    backend: createFilesPort(fake.invoke),
    sessionId: TEST_ACCOUNT_SESSION,
    expiresAt,
    getSnapshot: () => ({ sessionId: TEST_ACCOUNT_SESSION, expiresAt, accessToken }),
    ...clock,
  });
  return {
    fake,
    service,
    files,
    dossiers,
    filesClient,
    sent: () => fake.callsTo('request_zorvik_app').map(requestOf),
  };
}
