import { beforeEach, describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix } from '../generated/build-constants';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient, type NativeFetch } from '../native/native-http-client';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { createFakeDossiersService, dossierError, type FakeDossiersService } from '../testing/fake-dossiers-service';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { handleService, requestOf } from '../testing/fake-service';
import { createAccountDossiersClient, type AccountDossiersClient, type DossierSessionSnapshot } from './account-dossiers-client';
import { AccountDossiersError, DOSSIER_SERVICE_CODES } from './account-dossiers-error';
import type { AccountDossierFields, AccountDossierRecord } from './dossier-fields';

const SESSION = '5b0e8f2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b';
const SUBJECT = '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';
const KEY = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const ACCESS = `${accessTokenPrefix}${'A'.repeat(43)}`;
const FIELDS: AccountDossierFields = {
  title: 'Bail commercial',
  question: 'Le bailleur peut-il refuser ?',
  notes: 'Relire la clause 4.',
  mode: 'particulier',
  status: 'active',
  tags: ['bail'],
  internalReference: 'REF-12',
  dueAt: null,
};

let fake: FakeInvoke;
let clock: FakeClock;
let service: FakeDossiersService;
let snapshot: DossierSessionSnapshot;
let appFetch: NativeFetch;
let client: AccountDossiersClient;

function makeClient(fetch: NativeFetch = appFetch): AccountDossiersClient {
  return createAccountDossiersClient({
    fetch,
    getSessionSnapshot: () => snapshot,
    expectedSessionId: SESSION,
    subjectId: SUBJECT,
    clock,
  });
}

beforeEach(() => {
  fake = createFakeInvoke();
  clock = createFakeClock();
  service = createFakeDossiersService({ now: () => clock.wallNow() });
  handleService(fake, service.handler);
  snapshot = { sessionId: SESSION, accessToken: { value: ACCESS, audience: appEndpointProfile.apiBase } };
  appFetch = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock }).appFetch;
  client = makeClient();
});

async function failure(promise: Promise<unknown>): Promise<AccountDossiersError> {
  const error: unknown = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(AccountDossiersError);
  return error as AccountDossiersError;
}

const summary = (error: AccountDossiersError) => [error.code, error.serverEffect, error.status];
const sent = () => fake.callsTo('request_zorvik_app').map(requestOf);

/** A fetch answering one Response, for what the native client never produces (headers, redirects). */
function fetchAnswering(status: number, json: unknown, headers: Record<string, string> = {}): NativeFetch {
  return () =>
    Promise.resolve(new Response(JSON.stringify(json), { status, headers: { 'content-type': 'application/json', ...headers } }));
}

describe('reading and changing dossiers', () => {
  it('creates, reads, updates and deletes with the headers and bodies of each operation', async () => {
    const created = (await client.submit(client.prepareCreate(FIELDS, KEY))) as AccountDossierRecord;
    const id = created.dossier.id;
    expect((await client.list()).map((record) => record.dossier.id)).toEqual([id]);
    const read = await client.get(id);
    const updated = (await client.submit(client.prepareUpdate(id, { ...FIELDS, title: 'Renouvellement' }, read.etag))) as AccountDossierRecord;
    expect(updated.dossier.title).toBe('Renouvellement');
    expect(await client.submit(client.prepareDelete(id, updated.etag))).toEqual({ deleted: true, id });

    const [post, list, get, put, del] = sent();
    expect(post).toMatchObject({ method: 'POST', path: '/v1/app/dossiers', idempotencyKey: KEY, authorization: `Bearer ${ACCESS}` });
    expect(post?.body).toBe(
      '{"title":"Bail commercial","question":"Le bailleur peut-il refuser ?","notes":"Relire la clause 4.","mode":"particulier","status":"active","tags":["bail"],"internalReference":"REF-12","dueAt":null}',
    );
    expect([list?.method, get?.path]).toEqual(['GET', `/v1/app/dossiers/${id}`]);
    expect(list?.idempotencyKey ?? get?.idempotencyKey).toBeUndefined();
    expect(put).toMatchObject({ method: 'PUT', ifMatch: read.etag });
    expect(del).toMatchObject({ method: 'DELETE', ifMatch: updated.etag });
    expect(del?.body).toBeUndefined();
  });

  it('sends the same key, body and tag for every submission of one handle, and the service acts once', async () => {
    service.actThenAnswer('POST /v1/app/dossiers', { status: 503, json: dossierError('temporarily_unavailable') });
    const handle = client.prepareCreate(FIELDS);
    expect(summary(await failure(client.submit(handle)))).toEqual(['temporarily_unavailable', 'unknown', 503]);
    const replayed = (await client.submit(handle)) as AccountDossierRecord;
    expect(service.records().map((record) => record.dossier.id)).toEqual([replayed.dossier.id]);
    const [first, second] = sent();
    expect(second?.idempotencyKey).toBe(first?.idempotencyKey);
    expect(second?.body).toBe(first?.body);
  });
});

describe('answers outside the contract', () => {
  it('refuses a create whose echo differs in one field, and a PUT whose notes gained a trailing space', async () => {
    const echo = (change: Record<string, unknown>, status: number) => ({
      status,
      json: { contractVersion: '0.1-dossiers-draft', ...service.records()[0], dossier: { ...service.records()[0]?.dossier, ...change } },
    });
    const id = service.add(FIELDS);
    service.edit(id, {});
    service.answerInstead('POST /v1/app/dossiers', echo({ tags: ['Bail'] }, 201));
    expect(summary(await failure(client.submit(client.prepareCreate(FIELDS))))).toEqual(['invalid_response', 'unknown', null]);

    const record = await client.get(id);
    service.answerInstead(`PUT /v1/app/dossiers/${id}`, echo({ notes: `${FIELDS.notes} ` }, 200));
    expect(summary(await failure(client.submit(client.prepareUpdate(id, FIELDS, record.etag))))).toEqual(['invalid_response', 'unknown', null]);
  });

  it('refuses a replay answered with another dossier than the one first accepted', async () => {
    const handle = client.prepareCreate(FIELDS);
    await client.submit(handle);
    const other = service.add(FIELDS);
    service.answerInstead('POST /v1/app/dossiers', { status: 201, json: { contractVersion: '0.1-dossiers-draft', ...service.record(other) } });
    expect((await failure(client.submit(handle))).code).toBe('invalid_response');
  });

  it('refuses a DELETE answer carrying an ETag header, a redirect and an ETag that is not the record’s', async () => {
    const id = service.add(FIELDS);
    const { etag } = service.record(id)!;
    const deleted = { contractVersion: '0.1-dossiers-draft', deleted: true, id };
    const withTag = makeClient(fetchAnswering(200, deleted, { etag }));
    expect((await failure(withTag.submit(withTag.prepareDelete(id, etag)))).code).toBe('invalid_response');
    const plain = makeClient(fetchAnswering(200, deleted));
    expect(await plain.submit(plain.prepareDelete(id, etag))).toEqual({ deleted: true, id });

    const answer = { contractVersion: '0.1-dossiers-draft', ...service.record(id) };
    const otherTag = makeClient(fetchAnswering(200, answer, { etag: `"qda1-${'f'.repeat(64)}"` }));
    expect((await failure(otherTag.get(id))).code).toBe('invalid_response');
    const redirected = makeClient(() => Promise.resolve(Object.defineProperty(new Response('{}'), 'redirected', { value: true })));
    expect(summary(await failure(redirected.list()))).toEqual(['invalid_response', 'not-submitted', null]);
  });

  it('refuses a list of 101 dossiers and a list holding one id twice', async () => {
    const id = service.add(FIELDS);
    const one = service.record(id)!;
    const list = (dossiers: unknown[]) => makeClient(fetchAnswering(200, { contractVersion: '0.1-dossiers-draft', dossiers }));
    expect((await list(Array.from({ length: 100 }, () => ({ ...one, dossier: { ...one.dossier, id: crypto.randomUUID() } }))).list()).length).toBe(100);
    expect((await failure(list(Array.from({ length: 101 }, () => ({ ...one, dossier: { ...one.dossier, id: crypto.randomUUID() } }))).list())).code).toBe('invalid_response');
    expect((await failure(list([one, one]).list())).code).toBe('invalid_response');
  });
});

describe('service errors', () => {
  it('maps every accepted status and code, with the effect of a read and of a submitted change', async () => {
    const id = service.add(FIELDS);
    const { etag } = service.record(id)!;
    for (const [status, codes] of DOSSIER_SERVICE_CODES) {
      if (status === 412) continue;
      for (const code of codes) {
        service.answerInstead('GET /v1/app/dossiers', { status, json: dossierError(code) });
        expect(summary(await failure(client.list())), `${status} ${code} on a read`).toEqual([code, 'rejected', status]);
        service.answerInstead(`PUT /v1/app/dossiers/${id}`, { status, json: dossierError(code) });
        const uncertain = [401, 403, 410, 499, 503, 504].includes(status);
        expect(summary(await failure(client.submit(client.prepareUpdate(id, FIELDS, etag)))), `${status} ${code} on a change`).toEqual([
          code,
          uncertain ? 'unknown' : 'rejected',
          status,
        ]);
      }
    }
  });

  it.each([
    ['a code of another status', 404, dossierError('invalid_request')],
    ['a status outside the table', 500, dossierError('temporarily_unavailable')],
    ['a retryable error', 503, { ...dossierError('temporarily_unavailable'), error: { code: 'temporarily_unavailable', message: 'x', requestId: KEY, retryable: true } }],
    ['another contract', 404, { ...dossierError('not_found'), contractVersion: '0.2-draft' }],
    ['a 412 without its conflict', 412, dossierError('precondition_failed')],
  ])('refuses %s as invalid_response', async (_, status, json) => {
    service.answerInstead('GET /v1/app/dossiers', { status, json });
    expect(summary(await failure(client.list()))).toEqual(['invalid_response', 'not-submitted', null]);
  });

  it('answers a stale update with precondition_failed, the current record and the proposal; a proposal that is not ours is refused', async () => {
    const id = service.add(FIELDS);
    const stale = service.record(id)!.etag;
    service.edit(id, { title: 'Changé ailleurs' });
    const proposal = { ...FIELDS, notes: 'Ma proposition.' };
    const error = await failure(client.submit(client.prepareUpdate(id, proposal, stale)));
    expect(summary(error)).toEqual(['precondition_failed', 'rejected', 412]);
    expect(error.message).toBe('Le dossier a changé. Votre proposition reste disponible.');
    expect(error.conflict?.current.dossier.title).toBe('Changé ailleurs');
    expect(error.conflict?.current.etag).toBe(service.record(id)?.etag);
    expect(error.conflict?.proposed).toEqual(proposal);

    const current = service.record(id)!;
    service.answerInstead(`PUT /v1/app/dossiers/${id}`, {
      status: 412,
      json: dossierError('precondition_failed', { conflict: { current, proposed: { ...proposal, notes: 'Autre chose.' } } }),
    });
    expect((await failure(client.submit(client.prepareUpdate(id, proposal, stale)))).code).toBe('invalid_response');
  });
});

describe('time, aborts, session and disposal', () => {
  it('ends a change that gets no answer after 30 s as a timeout with an unknown effect, a read as not submitted', async () => {
    fake.hold('request_zorvik_app');
    const change = failure(client.submit(client.prepareCreate(FIELDS)));
    const read = failure(client.list());
    await clock.advance(30_000);
    expect(summary(await change)).toEqual(['timeout', 'unknown', null]);
    expect(summary(await read)).toEqual(['timeout', 'not-submitted', null]);
    expect((await change).message).toBe('La réponse est incertaine. Vous pouvez rejouer manuellement la même intention.');
  });

  it('ends at once on the caller’s abort, without waiting for the command', async () => {
    fake.hold('request_zorvik_app');
    const caller = new AbortController();
    const change = failure(client.submit(client.prepareCreate(FIELDS), caller.signal));
    await settle();
    caller.abort();
    expect(summary(await change)).toEqual(['aborted', 'unknown', null]);
    expect(fake.pending('request_zorvik_app')).toHaveLength(1);
  });

  it('refuses another session’s snapshot before anything is sent', async () => {
    snapshot = { ...snapshot, sessionId: KEY };
    expect(summary(await failure(client.submit(client.prepareCreate(FIELDS))))).toEqual(['session_changed', 'not-submitted', null]);
    snapshot = { sessionId: SESSION, accessToken: { value: ACCESS, audience: 'https://elsewhere.example/v1/app' } };
    expect((await failure(client.list())).code).toBe('session_changed');
    expect(sent()).toHaveLength(0);
  });

  it('checks what it prepares before anything is sent', async () => {
    expect(() => client.prepareCreate({ ...FIELDS, title: '' })).toThrow(AccountDossiersError);
    expect(() => client.prepareCreate(FIELDS, 'not-a-key')).toThrow(AccountDossiersError);
    expect(() => client.prepareUpdate(KEY.toUpperCase(), FIELDS, `"qda1-${'a'.repeat(64)}"`)).toThrow(AccountDossiersError);
    expect(() => client.prepareDelete(KEY, `"qda1-${'A'.repeat(64)}"`)).toThrow(AccountDossiersError);
    expect(summary(await failure(client.get('../me')))).toEqual(['invalid_input', 'not-submitted', null]);
    expect(summary(await failure(client.submit({ idempotencyKey: KEY })))).toEqual(['invalid_input', 'not-submitted', null]);
    expect(sent()).toHaveLength(0);
  });

  it('aborts what runs on dispose and refuses everything afterwards', async () => {
    fake.hold('request_zorvik_app');
    const handle = client.prepareCreate(FIELDS);
    const running = failure(client.submit(handle));
    await settle();
    client.dispose();
    expect(summary(await running)).toEqual(['session_changed', 'unknown', null]);
    expect(summary(await failure(client.list()))).toEqual(['session_changed', 'not-submitted', null]);
    expect(summary(await failure(client.submit(handle)))).toEqual(['invalid_input', 'not-submitted', null]);
  });
});
