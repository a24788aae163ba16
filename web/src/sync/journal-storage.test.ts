import { beforeEach, describe, expect, it } from 'vitest';
import { ENCRYPTED_JOURNAL_KEY } from '../storage/protected-storage';
import { sealText, WORKSPACE_ADDITIONAL_DATA } from '../protection/sealed-text';
import { testDataKey } from '../testing/data-key';
import { createFakeLocks, type FakeLocks } from '../testing/fake-locks';
import { createSharedStorage, quotaError, type SharedStorage } from '../testing/fake-storage';
import { JOURNAL_LOCK_NAME, JOURNAL_MESSAGES, openSyncJournalStorage, type JournalEnvironment } from './journal-storage';
import { checkJournal, EMPTY_JOURNAL, type SyncJournal } from './sync-journal';

const SUBJECT = '9d3c1b2a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';
const REMOTE = '0f8fad5b-d9cb-469f-a165-70867728950e';
const KEY = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const TAG = `"qda1-${'a'.repeat(64)}"`;
const FIELDS = { title: 'T', question: '', notes: '', mode: 'particulier', status: 'active', tags: [], internalReference: '', dueAt: null };
const BASE = { title: 'T', question: '', notes: '', reference: '', related: '', category: '' };

function entry(change: Record<string, unknown> = {}): Record<string, unknown> {
  return { localId: 'local-1', subjectId: SUBJECT, remoteId: REMOTE, etag: TAG, base: BASE, pending: null, ...change };
}

const JOURNAL = { version: 1, entries: [entry()] } as unknown as SyncJournal;

let shared: SharedStorage;
let locks: FakeLocks;
let environment: JournalEnvironment;

beforeEach(async () => {
  shared = createSharedStorage();
  locks = createFakeLocks();
  environment = { protectedMode: true, key: await testDataKey(), storage: shared.window('page').storage, locks: locks.manager };
});

describe('the sealed journal storage', () => {
  it('exists only in protected mode, with the key and Web Locks', async () => {
    expect(await openSyncJournalStorage({ ...environment, protectedMode: false })).toBeNull();
    expect(await openSyncJournalStorage({ ...environment, key: null })).toBeNull();
    expect(await openSyncJournalStorage({ ...environment, locks: null })).toBeNull();
    expect((await openSyncJournalStorage(environment))?.initial).toBeNull();
  });

  it('seals what it writes and opens it in the next page', async () => {
    const storage = await openSyncJournalStorage(environment);
    await storage!.replace(JOURNAL);
    expect(shared.values.get(ENCRYPTED_JOURNAL_KEY)).not.toContain('local-1');
    const reopened = await openSyncJournalStorage({ ...environment, storage: shared.window('next').storage });
    expect(checkJournal(reopened?.initial)).toEqual(JOURNAL);
  });

  it('never overwrites a journal another window wrote, and takes the lock for every write', async () => {
    const here = await openSyncJournalStorage(environment);
    const there = await openSyncJournalStorage({ ...environment, storage: shared.window('other').storage, locks: locks.client('other') });
    await there!.replace(JOURNAL);
    const written = shared.values.get(ENCRYPTED_JOURNAL_KEY);
    await expect(here!.replace(EMPTY_JOURNAL)).rejects.toThrow(JOURNAL_MESSAGES.changedElsewhere);
    expect(shared.values.get(ENCRYPTED_JOURNAL_KEY)).toBe(written);

    const release = await locks.hold(JOURNAL_LOCK_NAME, { clientId: 'other' });
    let done = false;
    const waiting = there!.replace(EMPTY_JOURNAL).then(() => (done = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(done).toBe(false);
    release();
    await waiting;
  });

  it('refuses a journal over 8,000,000 characters and a storage that fails, leaving the stored copy', async () => {
    const storage = await openSyncJournalStorage(environment);
    await storage!.replace(JOURNAL);
    const before = shared.values.get(ENCRYPTED_JOURNAL_KEY);
    const huge = { version: 1, entries: [entry({ localId: 'x'.repeat(8_000_000) })] } as unknown as SyncJournal;
    await expect(storage!.replace(huge)).rejects.toThrow(JOURNAL_MESSAGES.tooLarge);
    shared.window('page').failWith('setItem', quotaError());
    await expect(storage!.replace(EMPTY_JOURNAL)).rejects.toThrow(JOURNAL_MESSAGES.unverified);
    expect(shared.values.get(ENCRYPTED_JOURNAL_KEY)).toBe(before);
  });

  it('fails to open a stored text that does not open as a journal', async () => {
    shared.set(ENCRYPTED_JOURNAL_KEY, await sealText(environment.key!, JSON.stringify(JOURNAL), WORKSPACE_ADDITIONAL_DATA));
    await expect(openSyncJournalStorage(environment)).rejects.toThrow();
  });
});

describe('the journal record', () => {
  it('reads an older three-field base with the others empty, and an absent journal as empty', () => {
    const old = checkJournal({ version: 1, entries: [entry({ base: { title: 'T', question: 'Q', notes: 'N' } })] });
    expect(old?.entries[0]?.base).toEqual({ title: 'T', question: 'Q', notes: 'N', reference: '', related: '', category: '' });
    expect(checkJournal(null)).toEqual(EMPTY_JOURNAL);
  });

  it.each([
    ['a link without its base', { version: 1, entries: [entry({ base: null })] }],
    ['an entry with no link and no create', { version: 1, entries: [entry({ remoteId: null, etag: null, base: null })] }],
    ['a create for a linked entry', { version: 1, entries: [entry({ pending: { kind: 'create', key: KEY, at: 1, fields: FIELDS, etag: null } })] }],
    ['an update on another version tag', { version: 1, entries: [entry({ pending: { kind: 'update', key: KEY, at: 1, fields: FIELDS, etag: `"qda1-${'b'.repeat(64)}"` } })] }],
    ['a pending change with fields the account refuses', { version: 1, entries: [entry({ pending: { kind: 'update', key: KEY, at: 1, fields: { ...FIELDS, title: '' }, etag: TAG } })] }],
    ['a recorded time that is not a safe integer', { version: 1, entries: [entry({ pending: { kind: 'update', key: KEY, at: 1.5, fields: FIELDS, etag: TAG } })] }],
    ['a base with a fourth key only', { version: 1, entries: [entry({ base: { title: 'T', question: '', notes: '', reference: '' } })] }],
    ['an unknown category', { version: 1, entries: [entry({ base: { ...BASE, category: 'divers' } })] }],
    ['one local dossier twice', { version: 1, entries: [entry(), entry()] }],
    ['201 entries', { version: 1, entries: Array.from({ length: 201 }, (_, i) => entry({ localId: `l${i}` })) }],
    ['another version', { version: 2, entries: [] }],
    ['an empty list of refusals', { version: 1, entries: [], refusals: [] }],
    ['a refusal counted zero times', { version: 1, entries: [], refusals: [{ localId: 'local-1', count: 0 }] }],
    ['a refusal count that is not an integer', { version: 1, entries: [], refusals: [{ localId: 'local-1', count: 1.5 }] }],
    ['the refusals of one local dossier twice', { version: 1, entries: [], refusals: [{ localId: 'l', count: 1 }, { localId: 'l', count: 2 }] }],
    ['a refusal with another key', { version: 1, entries: [], refusals: [{ localId: 'l', count: 1, at: 0 }] }],
    ['201 refusals', { version: 1, entries: [], refusals: Array.from({ length: 201 }, (_, i) => ({ localId: `l${i}`, count: 1 })) }],
  ])('refuses %s', (_, value) => {
    expect(checkJournal(value)).toBeNull();
  });

  it('accepts a create waiting for its answer and an update on the entry’s version tag', () => {
    const create = entry({ remoteId: null, etag: null, base: null, pending: { kind: 'create', key: KEY, at: 0, fields: FIELDS, etag: null } });
    const update = entry({ localId: 'local-2', pending: { kind: 'update', key: KEY, at: 5, fields: FIELDS, etag: TAG } });
    expect(checkJournal({ version: 1, entries: [create, update] })?.entries).toHaveLength(2);
  });

  it('reads the refused creations’ counts beside the entries', () => {
    const journal = { version: 1, entries: [entry()], refusals: [{ localId: 'local-2', count: 3 }] };
    expect(checkJournal(journal)).toEqual(journal);
  });
});
