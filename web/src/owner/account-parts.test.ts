import { expect, it } from 'vitest';
import { createApplicationController } from '../application/application-controller';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { createMacSignInPort } from '../signin/mac-sign-in-port';
import { createFakeClock } from '../testing/fake-clock';
import { createFakeDiscovery, TEST_SUBJECT_ID } from '../testing/fake-discovery';
import { createFakeDossiersService } from '../testing/fake-dossiers-service';
import { installFakeFiles } from '../testing/fake-files';
import { createFakeInvoke } from '../testing/fake-invoke';
import { installFakeOAuth } from '../testing/fake-oauth';
import { TEST_REGISTRATION } from '../testing/sign-in-fixtures';
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import { accountParts } from './account-parts';
import { createFilesPort } from '../account/files-port';

it('gives the application controller clients bound to the signed-in session, closed with it', async () => {
  const fake = createFakeInvoke();
  const clock = createFakeClock();
  const discovery = createFakeDiscovery();
  const dossiers = createFakeDossiersService();
  installFakeOAuth(fake, {
    app: (request, mode, call) => (request.path.startsWith('/v1/app/dossiers') ? dossiers.handler(request, mode, call) : discovery.handler(request, mode, call)),
  });
  installFakeFiles(fake);
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  const signIn = createMacSignInPort(fake.invoke, { clock });
  const app = createApplicationController({
    session: { registration: TEST_REGISTRATION, fetch: http.tokenFetch, browser: signIn.browser, callbacks: signIn.callbacks, clock },
    appFetch: http.appFetch,
    filesPort: createFilesPort(fake.invoke),
    parts: accountParts,
  });

  await app.login();
  const snapshot = app.getSnapshot();
  const sessionId = snapshot.session?.sessionId;
  const client = snapshot.accountDossiers as AccountDossiersClient;
  const files = snapshot.accountFiles as AccountFilesClient;
  expect([client.sessionId, client.subjectId, files.sessionId]).toEqual([sessionId, TEST_SUBJECT_ID, sessionId]);
  const id = dossiers.add({ title: 'Sur le compte' });
  expect((await client.list()).map((record) => record.dossier.title)).toEqual(['Sur le compte']);
  expect(await files.list(id)).toEqual([]);

  await app.logout();
  expect(app.getSnapshot().accountFiles).toBeNull();
  expect(fake.callsTo('close_zorvik_files_session').map((call) => call.args)).toEqual([{ sessionId }]);
  await expect(client.list()).rejects.toMatchObject({ code: 'session_changed' });
});
