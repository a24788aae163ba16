import { describe, expect, it } from 'vitest';
import { createAccountDossiersClient, type AccountDossiersClient } from '../account/account-dossiers-client';
import { createAccountFilesClient, type AccountFilesClient } from '../account/account-files-client';
import { createFilesPort } from '../account/files-port';
import { appEndpointProfile } from '../service/endpoint-profile';
import { MemoryPiecesRegister } from '../documents/memory-pieces';
import { LocalDocumentStore } from '../documents/store';
import type { LocalDocument } from '../documents/records/document';
import { accessTokenPrefix } from '../generated/build-constants';
import { createMacNativeHttpBridge } from '../native/http-bridge';
import { createMacNativeHttpClient } from '../native/native-http-client';
import { makeDocx, makePdf, SizedBlob } from '../testing/document-fixtures';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { createFakeDossiersService, dossierError, type FakeDossiersService } from '../testing/fake-dossiers-service';
import { installFakeFiles, type FakeFiles } from '../testing/fake-files';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createFakeLocks } from '../testing/fake-locks';
import { handleService } from '../testing/fake-service';
import { createSharedStorage } from '../testing/fake-storage';
import { MemoryDocumentBackend } from '../testing/memory-document-backend';
import { LocalWorkspaceStore } from '../workspace/local-workspace-store';
import { WorkspaceController } from '../workspace/workspace-controller';
import { defaultWorkspace, type LocalDossier } from '../workspace/workspace-record';
import { WORKSPACE_KEY, workspaceLock } from '../workspace/workspace-storage';
import { createDossierSyncEngine, SYNC_MESSAGES, type DossierSyncEngine, type DossierSyncEngineOptions } from './dossier-sync-engine';
import { JOURNAL_MESSAGES, SyncJournalError, type SyncJournalStorage } from './journal-storage';
import type { SyncJournal } from './sync-journal';
import { createWorkspaceSyncSide, type WorkspaceSyncSide } from './workspace-side';

const SUBJECT = '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';
const OTHER_SUBJECT = '8d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';
const LOCAL = '3e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b';
const ACCESS = `${accessTokenPrefix}${'A'.repeat(43)}`;
const PDF = makePdf([['Bail commercial', 'Clause 4']]);

/** The journal kept in memory, as the sealed storage would keep it; writes fail on request. */
class MemoryJournal implements SyncJournalStorage {
  initial: unknown;
  saved: SyncJournal | null = null;
  failNext = false;
  constructor(initial: unknown = null) {
    this.initial = initial;
  }
  async replace(journal: SyncJournal): Promise<void> {
    if (this.failNext) {
      this.failNext = false;
      throw new SyncJournalError(JOURNAL_MESSAGES.changedElsewhere);
    }
    this.saved = JSON.parse(JSON.stringify(journal)) as SyncJournal;
  }
  /** What a restarted page would read. */
  reopened(): MemoryJournal {
    return new MemoryJournal(this.saved);
  }
}

interface Kit {
  fake: FakeInvoke;
  clock: FakeClock;
  service: FakeDossiersService;
  accountFiles: FakeFiles;
  client: AccountDossiersClient;
  files: AccountFilesClient;
  controller: WorkspaceController;
  documents: LocalDocumentStore;
  side: WorkspaceSyncSide;
  journal: MemoryJournal;
  engine: DossierSyncEngine;
  /** A new session's clients and a new engine over the journal as stored: a restart. */
  restart(): void;
  local(id?: string): LocalDossier | undefined;
  addDocument(name: string, bytes: Uint8Array, id?: string): Promise<LocalDocument>;
}

function localDossier(change: Partial<LocalDossier> = {}): LocalDossier {
  return { id: LOCAL, title: 'Bail du local', notes: 'Premières notes.', preparation: null, updatedAt: '2025-06-01T08:00:00.000Z', ...change };
}

async function kit(options: { dossiers?: LocalDossier[]; engine?: Partial<DossierSyncEngineOptions>; journal?: MemoryJournal } = {}): Promise<Kit> {
  const fake = createFakeInvoke();
  const clock = createFakeClock();
  const service = createFakeDossiersService({ now: () => clock.wallNow() });
  handleService(fake, service.handler);
  const accountFiles = installFakeFiles(fake, { now: () => clock.wallNow() });
  const http = createMacNativeHttpClient(createMacNativeHttpBridge(fake.invoke), { clock });

  const shared = createSharedStorage();
  shared.set(WORKSPACE_KEY, JSON.stringify({ ...defaultWorkspace(), version: 2, dossiers: options.dossiers ?? [localDossier()] }));
  const store = new LocalWorkspaceStore(shared.window('page').storage, workspaceLock(createFakeLocks().manager));
  const documents = new LocalDocumentStore({
    backend: () => new MemoryDocumentBackend(),
    loadExtract: async () => async () => ({ text: '', state: 'no_text' as const }),
  });
  const controller = new WorkspaceController({ store, pieces: new MemoryPiecesRegister(store.workspace), documents, profileStorage: null, clock });
  await controller.documentsSettled();
  const side = createWorkspaceSyncSide({ controller, documents, isMounted: () => true, now: () => clock.wallNow() });

  const k = { fake, clock, service, accountFiles, controller, documents, side } as Kit;
  k.journal = options.journal ?? new MemoryJournal();
  k.restart = () => {
    const sessionId = crypto.randomUUID();
    const expiresAt = clock.wallNow() + 3_600_000;
    const accessToken = { value: ACCESS, audience: appEndpointProfile.apiBase };
    k.client = createAccountDossiersClient({
      fetch: http.appFetch,
      getSessionSnapshot: () => ({ sessionId, accessToken }),
      expectedSessionId: sessionId,
      subjectId: SUBJECT,
      clock,
    });
    k.files = createAccountFilesClient({
      backend: createFilesPort(fake.invoke),
      sessionId,
      expiresAt,
      getSnapshot: () => ({ sessionId, expiresAt, accessToken }),
      clock,
    });
    k.engine = createDossierSyncEngine({
      client: k.client,
      files: k.files,
      documents,
      journal: k.journal,
      now: () => clock.wallNow(),
      ...side,
      ...options.engine,
    });
  };
  k.restart();
  k.local = (id = LOCAL) => controller.snapshot.record.dossiers.find((dossier) => dossier.id === id);
  k.addDocument = async (name, bytes, id = LOCAL) =>
    (await documents.add(id, new File([bytes as Uint8Array<ArrayBuffer>], name), new AbortController().signal)).document;
  return k;
}

const edit = (k: Kit, field: 'title' | 'notes' | 'related' | 'reference' | 'category', value: string, id = LOCAL) =>
  k.controller.editDossier(k.local(id)!, field, value);
const posts = (k: Kit) => k.service.received.filter((request) => request.method === 'POST');
const puts = (k: Kit) => k.service.received.filter((request) => request.method === 'PUT');
const onlyRecord = (k: Kit) => {
  const records = k.service.records();
  expect(records).toHaveLength(1);
  return records[0]!;
};

describe('a first synchronisation', () => {
  it('creates the account dossier from the local one, with its details in tags, and sends its PDF', async () => {
    const k = await kit({ dossiers: [localDossier({ related: 'Jean ~ Dupont', category: 'client', reference: 'R-1', notes: 'Notes.\n' })] });
    await k.addDocument('bail.pdf', PDF);
    const result = await k.engine.synchronize(LOCAL);
    expect(result).toEqual({ status: 'synchronized', files: { uploaded: 1, downloaded: 0, localOnly: 0, failed: 0 } });
    const { dossier } = onlyRecord(k);
    expect(dossier).toMatchObject({
      title: 'Bail du local',
      notes: 'Notes.',
      mode: 'particulier',
      status: 'active',
      internalReference: 'R-1',
      dueAt: null,
      tags: ['@q1c0/1:Jean~s~~~sDupont', '@q1k:client'],
    });
    expect(k.accountFiles.documents(dossier.id).map((document) => document.record.name)).toEqual(['bail.pdf']);
    expect(k.journal.saved?.entries).toEqual([
      expect.objectContaining({ localId: LOCAL, subjectId: SUBJECT, remoteId: dossier.id, pending: null }),
    ]);
    // The local notes' final line break is the only difference: nothing to do the second time.
    expect(k.local()?.notes).toBe('Notes.\n');
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'synchronized', files: { uploaded: 0, downloaded: 0, localOnly: 0, failed: 0 } });
    expect(puts(k)).toHaveLength(0);
  });

  it('replays an uncertain create with the same key after a restart: one dossier, nothing lost', async () => {
    const k = await kit();
    k.service.actThenAnswer('POST /v1/app/dossiers', { status: 503, json: dossierError('temporarily_unavailable') });
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'uncertain', reason: SYNC_MESSAGES.uncertain });
    const pending = k.journal.saved?.entries[0]?.pending;
    expect(pending).toMatchObject({ kind: 'create' });

    await k.clock.advance(3_600_000);
    k.journal = k.journal.reopened();
    k.restart();
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(posts(k).map((request) => request.idempotencyKey)).toEqual([pending?.key, pending?.key]);
    expect(k.journal.saved?.entries[0]).toMatchObject({ remoteId: onlyRecord(k).dossier.id, pending: null });
  });

  it('sends a create again under the same key when the journal lost its record of the first sending: one dossier', async () => {
    // The program was killed after the creation reached the account and before the
    // journal's record of it reached the disk: the restarted page finds no entry.
    const k = await kit();
    k.service.actThenAnswer('POST /v1/app/dossiers', { status: 503, json: dossierError('temporarily_unavailable') });
    expect((await k.engine.synchronize(LOCAL)).status).toBe('uncertain');
    k.journal = new MemoryJournal();
    k.restart();
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    const [first, second] = posts(k).map((request) => request.idempotencyKey);
    expect(second).toBe(first);
    expect(k.journal.saved?.entries[0]).toMatchObject({ remoteId: onlyRecord(k).dossier.id, pending: null });

    // Another dossier, or the same one with other fields, is another creation.
    const other = await kit({ dossiers: [localDossier(), localDossier({ id: '4e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b' })] });
    await other.engine.synchronize(LOCAL);
    await other.engine.synchronize('4e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b');
    const edited = await kit();
    edit(edited, 'title', 'Bail commercial renouvelé');
    await edited.engine.synchronize(LOCAL);
    const keys = [first, ...[...posts(other), ...posts(edited)].map((request) => request.idempotencyKey)];
    expect(new Set(keys).size).toBe(3);
    expect(other.service.records()).toHaveLength(2);
  });

  it('does not send again a change recorded 23 hours ago or more', async () => {
    const k = await kit();
    k.service.answerInstead('POST /v1/app/dossiers', { status: 504, json: dossierError('request_timeout') });
    expect((await k.engine.synchronize(LOCAL)).status).toBe('uncertain');
    k.clock.setWall(k.clock.wallNow() + 82_800_000);
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'uncertain', reason: SYNC_MESSAGES.replayExpired });
    expect(posts(k)).toHaveLength(1);
  });

  it('refuses, without recording or sending anything, a dossier whose fields the account cannot take', async () => {
    for (const change of [{ title: 't'.repeat(161) }, { notes: 'n'.repeat(20_001) }]) {
      const k = await kit({ dossiers: [localDossier(change)] });
      expect(await k.engine.synchronize(LOCAL)).toEqual({
        status: 'unavailable',
        reason: 'Le dossier dépasse les limites du compte ou sa synchronisation n’a pas pu être confirmée.',
      });
      expect([k.journal.saved, posts(k).length]).toEqual([null, 0]);
    }
  });

  it('drops a create the service refused, so a later synchronisation starts afresh', async () => {
    const k = await kit();
    k.service.answerInstead('POST /v1/app/dossiers', { status: 409, json: dossierError('limit_reached') });
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'unavailable', reason: 'La demande de dossier n’a pas pu être confirmée.' });
    expect(k.journal.saved?.entries).toEqual([]);
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(new Set(posts(k).map((request) => request.idempotencyKey)).size).toBe(2);
  });

  it('keeps the count of refused creations with the journal: after a restart the creation goes under a new key', async () => {
    const k = await kit();
    k.service.answerInstead('POST /v1/app/dossiers', { status: 409, json: dossierError('limit_reached') });
    expect((await k.engine.synchronize(LOCAL)).status).toBe('unavailable');
    expect(k.journal.saved).toEqual({ version: 1, entries: [], refusals: [{ localId: LOCAL, count: 1 }] });

    k.journal = k.journal.reopened();
    k.restart();
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    const [refused, sent] = posts(k).map((request) => request.idempotencyKey);
    expect(sent).not.toBe(refused);
    expect(k.journal.saved?.refusals).toEqual([{ localId: LOCAL, count: 1 }]);
  });

  it('keeps the counts of the 200 dossiers refused last, which the journal can hold', async () => {
    const earlier = Array.from({ length: 200 }, (_, i) => ({ localId: `local-${i}`, count: 1 }));
    const k = await kit({ journal: new MemoryJournal({ version: 1, entries: [], refusals: earlier }) });
    k.service.answerInstead('POST /v1/app/dossiers', { status: 409, json: dossierError('limit_reached') });
    expect((await k.engine.synchronize(LOCAL)).status).toBe('unavailable');
    expect(k.journal.saved?.refusals).toEqual([...earlier.slice(1), { localId: LOCAL, count: 1 }]);
  });
});

describe('merging the shared fields', () => {
  async function linked(): Promise<{ k: Kit; id: string }> {
    const k = await kit();
    await k.engine.synchronize(LOCAL);
    return { k, id: onlyRecord(k).dossier.id };
  }

  it('brings the account’s title to the device and sends the local notes, in one update', async () => {
    const { k, id } = await linked();
    k.service.edit(id, { title: 'Titre changé sur le compte' });
    edit(k, 'notes', 'Notes changées sur l’appareil.');
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(k.local()).toMatchObject({ title: 'Titre changé sur le compte', notes: 'Notes changées sur l’appareil.' });
    expect(onlyRecord(k).dossier).toMatchObject({ title: 'Titre changé sur le compte', notes: 'Notes changées sur l’appareil.' });
    expect(puts(k)).toHaveLength(1);
    expect(k.journal.saved?.entries[0]?.base).toMatchObject({ title: 'Titre changé sur le compte', notes: 'Notes changées sur l’appareil.' });
  });

  it('reports the same field changed differently on both sides as a conflict and changes neither', async () => {
    const { k, id } = await linked();
    k.service.edit(id, { title: 'Version du compte' });
    edit(k, 'title', 'Version locale');
    const result = await k.engine.synchronize(LOCAL);
    expect(result).toEqual({ status: 'conflict', fields: ['title'] });
    expect([k.local()?.title, onlyRecord(k).dossier.title]).toEqual(['Version locale', 'Version du compte']);

    // Taking the account's version settles it.
    edit(k, 'title', 'Version du compte');
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(puts(k)).toHaveLength(0);
  });

  it('treats the same change made on both sides as agreement', async () => {
    const { k, id } = await linked();
    k.service.edit(id, { notes: 'Même note.' });
    edit(k, 'notes', 'Même note.');
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(puts(k)).toHaveLength(0);
  });

  it('answers a conflict when the account changed between its read and the update, and keeps no pending change', async () => {
    const { k, id } = await linked();
    edit(k, 'notes', 'Nouvelle note.');
    k.fake.hold('request_zorvik_app');
    const running = k.engine.synchronize(LOCAL);
    await settle();
    k.fake.pending('request_zorvik_app')[0]?.resolve(await answerOf(k, 'GET'));
    k.fake.unhold('request_zorvik_app');
    k.service.edit(id, { title: 'Changé pendant ce temps' });
    expect(await running).toEqual({ status: 'conflict', reason: SYNC_MESSAGES.accountChanged });
    expect(k.journal.saved?.entries[0]?.pending).toBeNull();
  });

  it('leaves a local change made during the synchronisation untouched', async () => {
    const { k, id } = await linked();
    k.service.edit(id, { notes: 'Note du compte.' });
    k.fake.hold('request_zorvik_app');
    const running = k.engine.synchronize(LOCAL);
    await settle();
    edit(k, 'notes', 'Écrite pendant la synchronisation.');
    k.fake.unhold('request_zorvik_app');
    k.fake.pending('request_zorvik_app')[0]?.resolve(await answerOf(k, 'GET'));
    expect(await running).toEqual({ status: 'conflict', fields: ['notes'] });
    expect(k.local()?.notes).toBe('Écrite pendant la synchronisation.');
  });

  it('answers a conflict, changing nothing, when the device refuses the merged view', async () => {
    const { k, id } = await linked();
    k.service.edit(id, { title: 'Nouveau titre' });
    const refusing = createDossierSyncEngine({ ...k.side, applyLocal: () => false, client: k.client, journal: k.journal.reopened() });
    expect(await refusing.synchronize(LOCAL)).toEqual({ status: 'conflict', reason: SYNC_MESSAGES.localChanged });
    expect(puts(k)).toHaveLength(0);
    await k.controller.setRetention('session');
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'conflict', reason: SYNC_MESSAGES.localChanged });
    expect(k.local()?.title).toBe('Bail du local');
  });

  it('marks a dossier whose preparation holds facts as partial, naming them', async () => {
    const preparation = { question: 'Puis-je résilier ?', facts: 'Bail signé en 2020.', goal: ' ', documents: 'Le bail', createdAt: '2025-06-01T08:00:00.000Z' };
    const k = await kit({ dossiers: [localDossier({ preparation })] });
    const result = await k.engine.synchronize(LOCAL);
    expect(result).toMatchObject({
      status: 'partial',
      localOnlyPreparation: ['facts', 'documents'],
      reason: 'Les champs « faits », « documents indiqués » de la préparation restent locaux.',
    });
    expect(onlyRecord(k).dossier.question).toBe('Puis-je résilier ?');
  });
});

/** The service's answer to the held request of `method`, as a NativeResponse record. */
async function answerOf(k: Kit, method: string): Promise<unknown> {
  const call = k.fake.pending('request_zorvik_app')[0]!;
  const request = call.args.input as { method: string; path: string; requestId: string };
  expect(request.method).toBe(method);
  const { serviceRecord } = await import('../testing/fake-service');
  return serviceRecord(request, await k.service.handler(request as never, 'app', call));
}

describe('documents', () => {
  it('keeps a Word document and a 12 MiB PDF on the device and fetches what only the account holds', async () => {
    const k = await kit();
    await k.addDocument('note.docx', makeDocx(['Paragraphe']));
    await k.engine.synchronize(LOCAL);
    const remote = onlyRecord(k).dossier.id;
    await k.accountFiles.store(remote, 'courrier.txt', 'text/plain', new TextEncoder().encode('Courrier du bailleur.'));
    const big = { ...(await k.addDocument('annexe.pdf', PDF)), size: 12 * 1_048_576, blob: new SizedBlob(12 * 1_048_576, 'application/pdf') };
    const listed = [...k.documents.list(LOCAL).filter((document) => document.name !== 'annexe.pdf'), big];
    const engine = createDossierSyncEngine({
      ...k.side,
      client: k.client,
      files: k.files,
      journal: k.journal.reopened(),
      documents: { list: (id) => (id === LOCAL ? listed : []), add: (id, file, signal) => k.documents.add(id, file, signal) },
    });
    const result = await engine.synchronize(LOCAL);
    expect(result).toEqual({
      status: 'partial',
      reason: SYNC_MESSAGES.filesLocalOnly,
      files: { uploaded: 0, downloaded: 1, localOnly: 2, failed: 0 },
    });
    expect(k.documents.list(LOCAL).map((document) => document.name)).toContain('courrier.txt');
  });

  it('counts a failed upload and goes on; without a files client the dossier fields still synchronise', async () => {
    const k = await kit();
    await k.addDocument('a.pdf', PDF);
    await k.addDocument('b.txt', new TextEncoder().encode('Texte.'));
    k.fake.rejectOnce('request_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED'); // the list
    expect(await k.engine.synchronize(LOCAL)).toEqual({
      status: 'partial',
      reason: SYNC_MESSAGES.filesNotListed,
      files: { uploaded: 0, downloaded: 0, localOnly: 0, failed: 1 },
    });
    k.fake.resolveOnce('request_zorvik_files', { attachments: [] }); // the list
    k.fake.rejectOnce('request_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED'); // the first upload
    expect(await k.engine.synchronize(LOCAL)).toMatchObject({ status: 'partial', reason: SYNC_MESSAGES.filesFailed, files: { uploaded: 1, failed: 1 } });

    const bare = createDossierSyncEngine({ ...k.side, client: k.client, journal: k.journal.reopened() });
    expect(await bare.synchronize(LOCAL)).toEqual({ status: 'partial', reason: SYNC_MESSAGES.filesInaccessible });
  });
});

describe('pulling account dossiers', () => {
  it('imports the dossiers with no twin, counts the linked ones, and brings back a deleted one under its id', async () => {
    const k = await kit();
    await k.engine.synchronize(LOCAL);
    const fromAccount = k.service.add({ title: 'Créé ailleurs', question: 'Une question ?', notes: 'Des notes.', tags: ['perso', '@q1k:affaire', '@q1c0/1:Marie'], internalReference: 'X-9' });
    await k.accountFiles.store(fromAccount, 'piece.pdf', 'application/pdf', PDF);

    expect(await k.engine.pullNew()).toEqual({ status: 'completed', imported: 1, existing: 1, failed: 0 });
    const imported = k.controller.snapshot.record.dossiers[0]!;
    expect(imported).toMatchObject({ title: 'Créé ailleurs', notes: 'Des notes.', category: 'affaire', related: 'Marie', reference: 'X-9' });
    expect(imported.preparation?.question).toBe('Une question ?');
    expect(k.documents.list(imported.id).map((document) => document.name)).toEqual(['piece.pdf']);

    await k.controller.deleteDossier(k.controller.snapshot.record.dossiers.find((dossier) => dossier.id === LOCAL)!);
    expect(await k.engine.pullNew()).toEqual({ status: 'completed', imported: 1, existing: 1, failed: 0 });
    expect(k.local()?.title).toBe('Bail du local');
    expect(k.journal.saved?.entries).toHaveLength(2);
  });

  it('fails a dossier whose tags are ambiguous and imports the others', async () => {
    const k = await kit({ dossiers: [] });
    k.service.add({ title: 'Ambigu', tags: ['@q1c0/2:Mar'] });
    k.service.add({ title: 'Clair' });
    expect(await k.engine.pullNew()).toEqual({ status: 'partial', imported: 1, existing: 0, failed: 1 });
    expect(k.controller.snapshot.record.dossiers.map((dossier) => dossier.title)).toEqual(['Clair']);
  });
});

describe('the journal and the engine’s own rules', () => {
  it('undoes a change whose journal write failed, and shows the journal’s reason', async () => {
    const k = await kit();
    k.journal.failNext = true;
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'unavailable', reason: JOURNAL_MESSAGES.changedElsewhere });
    expect(posts(k)).toHaveLength(0);
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
  });

  it('makes room for a 201st link by forgetting this account’s settled links of deleted dossiers', async () => {
    const entry = (i: number, subjectId = SUBJECT) => ({
      localId: `gone-${i}`,
      subjectId,
      remoteId: crypto.randomUUID(),
      etag: `"qda1-${'b'.repeat(64)}"`,
      base: { title: 't', question: '', notes: '' },
      pending: null,
    });
    const full = { version: 1, entries: [...Array.from({ length: 199 }, (_, i) => entry(i, OTHER_SUBJECT)), entry(199)] };
    const k = await kit({ journal: new MemoryJournal(full) });
    expect((await k.engine.synchronize(LOCAL)).status).toBe('synchronized');
    expect(k.journal.saved?.entries).toHaveLength(200);
    expect(k.journal.saved?.entries.some((saved) => saved.localId === 'gone-199')).toBe(false);

    const others = { version: 1, entries: Array.from({ length: 200 }, (_, i) => entry(i, OTHER_SUBJECT)) };
    const stuck = await kit({ journal: new MemoryJournal(others) });
    expect(await stuck.engine.synchronize(LOCAL)).toEqual({ status: 'unavailable', reason: SYNC_MESSAGES.journalFull });
  });

  it('refuses a dossier tied to another account, a second operation at once, and work after dispose', async () => {
    const journal = new MemoryJournal({
      version: 1,
      entries: [{ localId: LOCAL, subjectId: OTHER_SUBJECT, remoteId: crypto.randomUUID(), etag: `"qda1-${'c'.repeat(64)}"`, base: { title: 't', question: '', notes: '' }, pending: null }],
    });
    const k = await kit({ journal, dossiers: [localDossier(), localDossier({ id: 'second' })] });
    expect(await k.engine.synchronize(LOCAL)).toEqual({ status: 'owner_mismatch', reason: SYNC_MESSAGES.otherAccount });
    const first = k.engine.synchronize('second');
    expect(await k.engine.synchronize('second')).toEqual({ status: 'unavailable', reason: SYNC_MESSAGES.busy });
    expect(await k.engine.pullNew()).toEqual({ status: 'unavailable', imported: 0, existing: 0, failed: 0 });
    await first;
    k.engine.dispose();
    expect((await k.engine.synchronize('second')).status).toBe('unavailable');
    expect(await k.engine.synchronize('missing')).toMatchObject({ status: 'unavailable' });
  });

  it('cannot be made without the account, the local side, a journal storage, or over a journal that fails its checks', async () => {
    const k = await kit();
    const base = { ...k.side, client: k.client, journal: new MemoryJournal() };
    expect(() => createDossierSyncEngine({ ...base, client: { ...k.client, subjectId: null } })).toThrow(SYNC_MESSAGES.unavailable);
    expect(() => createDossierSyncEngine({ ...base, journal: null })).toThrow(SYNC_MESSAGES.needsProtectedStorage);
    expect(() => createDossierSyncEngine({ ...base, journal: new MemoryJournal({ version: 2, entries: [] }) })).toThrow();
  });
});
