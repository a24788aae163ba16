import { describe, expect, it } from 'vitest';
import { createApplicationController } from '../application/application-controller';
import { createMacCitationPort } from '../citations/citation-port';
import { createNativeCitationOpener } from '../citations/native-citation-opener';
import { isAnswerExporter } from '../export/answer-exporter';
import { buildDialogueTextRecord } from '../export/text-records';
import { createMacTextSaveBackend } from '../export/text-save-backend';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { createMacSignInPort } from '../signin/mac-sign-in-port';
import { createFakeClock, settleUntil } from '../testing/fake-clock';
import { createFakeDiscovery } from '../testing/fake-discovery';
import { TEST_LEGISLATION_URL, TEST_QUESTION, TEST_QUOTE, testCitation, testRequest } from '../testing/fake-dialogue-client';
import { createFakeInvoke } from '../testing/fake-invoke';
import { installFakeOAuth } from '../testing/fake-oauth';
import { TEST_REGISTRATION } from '../testing/sign-in-fixtures';
import { dialogueParts } from './dialogue-parts';
import { isDialogueFlow } from '../dialogue/dialogue-flow';

const CONTRACT = '0.2-draft';

/** The whole signed-in runtime over the fake shell: sign-in, discovery, dialogue, citations, save. */
function application() {
  const fake = createFakeInvoke();
  const discovery = createFakeDiscovery();
  installFakeOAuth(fake, {
    app: (request) => {
      if (request.path === '/v1/app/dialogue/quotes') return { status: 200, json: { contractVersion: CONTRACT, quote: TEST_QUOTE } };
      if (request.path === '/v1/app/dialogue/requests') {
        return { status: 202, json: { contractVersion: CONTRACT, request: testRequest('reserved') } };
      }
      if (request.path.endsWith('/dispatch')) {
        return { status: 200, json: { contractVersion: CONTRACT, request: testRequest('completed') } };
      }
      return discovery.handler(request, 'app', undefined as never);
    },
  });
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  const signIn = createMacSignInPort(fake.invoke, { clock });
  const citations = createMacCitationPort(fake.invoke);
  const app = createApplicationController({
    session: { registration: TEST_REGISTRATION, fetch: http.tokenFetch, browser: signIn.browser, callbacks: signIn.callbacks, clock },
    appFetch: http.appFetch,
    saveBackend: createMacTextSaveBackend(fake.invoke),
    // As the native application composes it: a native opener for the current session.
    openCitation: (url, options) => {
      const session = app.getSnapshot().session;
      if (session === null) return Promise.reject(new Error('no session'));
      const current = { sessionId: session.sessionId, expiresAt: session.expiresAt };
      const open = createNativeCitationOpener({
        port: citations,
        session: current,
        getSessionSnapshot: () => app.getSnapshot().session,
        wallNow: () => clock.wallNow(),
      });
      return open(url, { signal: options?.signal ?? new AbortController().signal });
    },
    parts: dialogueParts,
  });
  return { fake, app, clock };
}

describe('dialogue parts in the application controller', () => {
  it('answer, citation and export of one signed-in session, closed with it', async () => {
    const { fake, app } = application();
    await app.login('memory');
    const runtime = app.getSnapshot().runtime;
    const flow = runtime?.flow;
    const exporter = runtime?.exporter;
    if (runtime == null || !isDialogueFlow(flow) || !isAnswerExporter(exporter)) throw new Error('no dialogue parts');

    await flow.requestQuote(TEST_QUESTION);
    await flow.acceptMaximum(TEST_QUOTE.maximumDebitMicroEur);
    expect(flow.getSnapshot()).toMatchObject({ phase: 'completed', busy: false, request: testRequest('completed') });

    fake.resolveOnce('open_zorvik_citation', true);
    expect(await runtime.openCitation(testCitation())).toEqual({ status: 'system-request-accepted' });
    expect(fake.callsTo('open_zorvik_citation').map((call) => call.args.url)).toEqual([TEST_LEGISLATION_URL]);

    const expected = buildDialogueTextRecord({ question: TEST_QUESTION.question, request: testRequest('completed') });
    fake.answerOnce('save_zorvik_text', (args) => ({
      status: 'saved',
      bytesWritten: (args.input as { byteLength: number }).byteLength,
    }));
    expect(await exporter.saveCurrent()).toEqual({ status: 'saved', bytesWritten: expected.byteLength });
    expect(fake.callsTo('save_zorvik_text')[0]?.args.input).toMatchObject({ filename: expected.filename, text: expected.text });
    expect(exporter.getSnapshot()).toMatchObject({ phase: 'saved', fileEffect: 'saved' });

    await app.logout();
    await settleUntil(() => flow.getSnapshot().phase === 'closed');
    expect(exporter.getSnapshot().phase).toBe('closed');
    await expect(runtime.openCitation(testCitation())).rejects.toMatchObject({ code: 'session_unavailable' });
  });
});
