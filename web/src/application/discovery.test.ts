import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { ApiValidationError } from '../lib/api-validation-error';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import type { SessionSnapshot } from '../session/session-controller';
import { createFakeClock, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { handleService, requestOf, type ServiceAnswer } from '../testing/fake-service';
import { TEST_SUBJECT_ID as SUBJECT_ID, capabilitiesAnswer as capabilities } from '../testing/fake-discovery';
import { accessToken } from '../testing/sign-in-fixtures';
import { DialogueDiscoveryError } from './application-errors';
import { createDiscovery, parseCapabilities, parseMe } from './discovery';

const SESSION_ID = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';

function snapshot(sessionId = SESSION_ID): SessionSnapshot {
  return { sessionId, accessToken: { value: accessToken('discovery'), audience: appEndpointProfile.apiBase } };
}

interface Setup {
  fake: FakeInvoke;
  clock: FakeClock;
  run: (options?: { signal?: AbortSignal; sessionId?: string }) => Promise<unknown>;
}

function setup(answers: Record<string, ServiceAnswer>): Setup {
  const fake = createFakeInvoke();
  handleService(fake, (request) => answers[request.path] ?? { status: 404, json: { error: 'not_found' } });
  const clock = createFakeClock();
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });
  return {
    fake,
    clock,
    run: (options = {}) =>
      createDiscovery({
        appFetch: http.appFetch,
        sessionId: SESSION_ID,
        getSessionSnapshot: () => snapshot(options.sessionId),
        clock,
      }).run(options.signal),
  };
}

async function codeOf(promise: Promise<unknown>): Promise<string | undefined> {
  try {
    await promise;
    return undefined;
  } catch (error) {
    if (!(error instanceof DialogueDiscoveryError)) throw error;
    return error.code;
  }
}

const ME = { id: SUBJECT_ID, capabilities: { dialogue: true, dossiers: true, conversations: false } };

describe('capabilities and me', () => {
  it('accepts the contract’s shapes and refuses everything beside them', () => {
    const accepted: Array<[string, Record<string, unknown>]> = [
      ['the second draft with dialogue', capabilities()],
      ['the first draft without dialogue', capabilities({ contractVersion: '0.1-draft', features: { dialogue: false, dossiers: true, conversations: false } })],
      ['a minimum version far ahead', capabilities({ minimumAppVersion: '99.0.0' })],
      ['no minimum version at all', (({ minimumAppVersion: _, ...rest }) => rest)(capabilities())],
    ];
    for (const [what, value] of accepted) expect(() => parseCapabilities(value), what).not.toThrow();

    const refused: Array<[string, Record<string, unknown>]> = [
      ['the first draft with dialogue', capabilities({ contractVersion: '0.1-draft' })],
      ['the second draft without dialogue', capabilities({ features: { dialogue: false, dossiers: true, conversations: false } })],
      ['another draft', capabilities({ contractVersion: '0.3-draft' })],
      ['conversations offered', capabilities({ features: { dialogue: true, dossiers: true, conversations: true } })],
      ['a fourth feature', capabilities({ features: { dialogue: true, dossiers: true, conversations: false, files: true } })],
      ['another question limit', capabilities({ limits: { questionCharacters: 5000 } })],
      ['another retention', capabilities({ idempotencyRetentionSeconds: 3600 })],
      ['a two-part minimum version', capabilities({ minimumAppVersion: '1.2' })],
      ['a five-digit part', capabilities({ minimumAppVersion: '10000.0.0' })],
      ['another api version', capabilities({ apiVersion: 'v2' })],
      ['an extra key', capabilities({ links: {} })],
      ['a boolean as a number', capabilities({ features: { dialogue: 1, dossiers: true, conversations: false } })],
    ];
    for (const [what, value] of refused) expect(() => parseCapabilities(value), what).toThrow(ApiValidationError);

    expect(parseMe(ME)).toEqual(ME);
    for (const value of [{ ...ME, id: SUBJECT_ID.toUpperCase() }, { ...ME, email: 'x' }, { id: SUBJECT_ID }]) {
      expect(() => parseMe(value)).toThrow(ApiValidationError);
    }
  });
});

describe('discovery', () => {
  it('asks for the capabilities, then me, with the session’s bearer, and answers the services', async () => {
    const s = setup({ '/v1/app/capabilities': { status: 200, json: capabilities() }, '/v1/app/me': { status: 200, json: ME } });
    expect(await s.run()).toEqual({
      available: true,
      dossiersAvailable: true,
      contractVersion: '0.2-draft',
      subjectId: SUBJECT_ID,
      questionCharacters: 4000,
      idempotencyRetentionSeconds: 86400,
    });
    const requests = s.fake.callsTo('request_zorvik_app').map(requestOf);
    expect(requests.map((request) => [request.method, request.path, request.authorization])).toEqual([
      ['GET', '/v1/app/capabilities', `Bearer ${accessToken('discovery')}`],
      ['GET', '/v1/app/me', `Bearer ${accessToken('discovery')}`],
    ]);
  });

  it('fails when the answers disagree, are refused or leave the contract', async () => {
    const cases: Array<[string, Record<string, ServiceAnswer>, string]> = [
      ['me offers no dossiers', {
        '/v1/app/capabilities': { status: 200, json: capabilities() },
        '/v1/app/me': { status: 200, json: { ...ME, capabilities: { dialogue: true, dossiers: false, conversations: false } } },
      }, 'invalid_response'],
      ['me offers no dialogue', {
        '/v1/app/capabilities': { status: 200, json: capabilities() },
        '/v1/app/me': { status: 200, json: { ...ME, capabilities: { dialogue: false, dossiers: true, conversations: false } } },
      }, 'invalid_response'],
      ['capabilities refused', { '/v1/app/capabilities': { status: 401, json: { error: 'x' } } }, 'service_unavailable'],
      ['me unavailable', {
        '/v1/app/capabilities': { status: 200, json: capabilities() }, '/v1/app/me': { status: 503, json: {} },
      }, 'service_unavailable'],
      ['capabilities not JSON', { '/v1/app/capabilities': { status: 200, body: 'ok' } }, 'invalid_response'],
      ['capabilities over 16,384 bytes', {
        '/v1/app/capabilities': { status: 200, json: capabilities({ minimumAppVersion: null, pad: 'x'.repeat(16_400) }) },
      }, 'invalid_response'],
    ];
    for (const [what, answers, code] of cases) {
      expect(await codeOf(setup(answers).run()), what).toBe(code);
    }
    const refused = setup({});
    refused.fake.rejectOnce('request_zorvik_app', 'NATIVE_HTTP_UNAVAILABLE');
    expect(await codeOf(refused.run())).toBe('network_unavailable');
  });

  it('stops at its time limit, on the caller’s abort, for another session and on a broken clock', async () => {
    const late = setup({});
    late.fake.hold('request_zorvik_app');
    const timing = codeOf(late.run());
    await late.clock.advance(15_000);
    expect(await timing).toBe('timeout');

    const stopped = setup({});
    stopped.fake.hold('request_zorvik_app');
    const controller = new AbortController();
    const aborting = codeOf(stopped.run({ signal: controller.signal }));
    await stopped.clock.advance(1);
    controller.abort();
    expect(await aborting).toBe('cancelled');

    const other = setup({ '/v1/app/capabilities': { status: 200, json: capabilities() } });
    expect(await codeOf(other.run({ sessionId: '00000000-0000-4000-8000-000000000000' }))).toBe('session_unavailable');
    expect(other.fake.calls).toHaveLength(0);

    const broken = setup({});
    broken.clock.nextMonotonicReadings(Number.NaN);
    expect(await codeOf(broken.run())).toBe('clock_unavailable');
  });

  it('refuses a redirected answer or one from another address', async () => {
    for (const response of [
      Object.defineProperty(new Response('{}', { status: 200 }), 'redirected', { value: true }),
      new Response('{}', { status: 302 }),
      Object.defineProperty(new Response('{}', { status: 200 }), 'url', { value: 'https://evil.example/v1/app/capabilities' }),
    ]) {
      const discovery = createDiscovery({ appFetch: async () => response, sessionId: SESSION_ID, getSessionSnapshot: () => snapshot() });
      expect(await codeOf(discovery.run())).toBe('invalid_response');
    }
  });
});
