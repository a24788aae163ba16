// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { storedDocument } from '../testing/document-fixtures';
import { MemoryDocumentBackend } from '../testing/memory-document-backend';
import { KEYCHAIN_UNAVAILABLE, UnavailableDocumentBackend } from './storage/backend';
import type { LocalDocument } from './records/document';
import { type DocumentFile, LocalDocumentStore, STORE_MESSAGES } from './store';
import type { BegunAddition, BegunAdditionsRecord } from './storage/begun-additions';
import { WritesInFlight } from '../lib/writes-in-flight';

const live = () => new AbortController().signal;
const file = (name: string, content: string | Uint8Array<ArrayBuffer>) => new File([content], name);

function makeStore(backend = new MemoryDocumentBackend()) {
  let ids = 0;
  const store = new LocalDocumentStore({
    backend: () => backend,
    now: () => new Date('2025-03-04T05:06:07.089Z'),
    randomId: () => `10000000-0000-4000-8000-${String((ids += 1)).padStart(12, '0')}`,
  });
  return { store, backend };
}

const ids = (documents: readonly { id: unknown }[]) => documents.map((d) => d.id);

describe('LocalDocumentStore.configure', () => {
  it('in retention "device" loads the stored documents and writes back those of the open dossiers', async () => {
    const a = storedDocument('A');
    const b = storedDocument('B');
    const { store, backend } = makeStore(new MemoryDocumentBackend([a, b]));
    await store.configure(['A', 'B', 'A'], 'device');
    expect(store.ready).toBe(true);
    expect(ids(store.list('A'))).toEqual([a.id]);
    expect(backend.replaced.map(ids)).toEqual([[a.id, b.id]]);
    expect(store.list('C')).toEqual([]);
  });

  it('in retention "session" takes stored documents into memory and erases the stored copies', async () => {
    const a = storedDocument('A');
    const { store, backend } = makeStore(new MemoryDocumentBackend([a]));
    await store.configure(['A'], 'session');
    expect(ids(store.list('A'))).toEqual([a.id]);
    expect(backend.replaced).toEqual([[]]);
    // Later session configurations neither read nor write again.
    await store.configure(['A', 'B'], 'session');
    expect([backend.reads, backend.replaced.length]).toEqual([1, 1]);
  });

  it('in retention "session" with nothing stored neither reads nor writes', async () => {
    const { store, backend } = makeStore();
    await store.configure(['A'], 'session');
    expect([backend.reads, backend.replaced.length, store.ready]).toEqual([0, 0, true]);
  });

  it('erases the stored copies when the retention goes from "device" to "session"', async () => {
    const { store, backend } = makeStore();
    await store.configure(['A'], 'device');
    await store.add('A', file('a.txt', 'un'), live());
    await store.configure(['A'], 'session');
    expect(backend.replaced.at(-1)).toEqual([]);
    expect(store.list('A')).toHaveLength(1);
  });

  it.each([
    ['a document that fails its check', () => ({ ...storedDocument('A'), sha256: 'ABC' }), STORE_MESSAGES.unreadable],
    ['a document of another type', () => storedDocument('A', { type: 'text/html' }), STORE_MESSAGES.unreadable],
    ['a blob of another size', () => ({ ...storedDocument('A'), size: 3 }), STORE_MESSAGES.unreadable],
    ['a document of a dossier not open', () => storedDocument('Z'), STORE_MESSAGES.foreignDossier],
  ])('never erases stored documents when it finds %s', async (_label, bad, message) => {
    for (const retention of ['device', 'session'] as const) {
      const { store, backend } = makeStore(new MemoryDocumentBackend([storedDocument('A'), bad()]));
      await expect(store.configure(['A'], retention)).rejects.toThrow(message);
      expect(backend.replaced).toEqual([]);
      expect([store.ready, store.error]).toEqual([false, message]);
      expect(store.list('A')).toEqual([]);
    }
  });

  it('reports a failed read, keeps the documents in memory, and tries again at the next configuration', async () => {
    const stored = storedDocument('A');
    const { store, backend } = makeStore(new MemoryDocumentBackend([stored]));
    await store.configure(['A'], 'session');
    await store.add('A', file('b.txt', 'deux'), live());
    backend.stored = [stored];
    const again = makeStore(backend).store;
    backend.failNextRead(new Error('Les documents conservés ne peuvent pas être lus.'));
    await expect(again.configure(['A'], 'device')).rejects.toThrow('Les documents conservés ne peuvent pas être lus.');
    expect(again.error).toBe('Les documents conservés ne peuvent pas être lus.');
    // The same configuration runs again since the failure forgot it.
    await again.configure(['A'], 'device');
    expect([again.ready, again.error, ids(again.list('A'))]).toEqual([true, '', [stored.id]]);
    expect(store.list('A')).toHaveLength(2);
  });

  it('uses the default message for a failure without one', async () => {
    const { store, backend } = makeStore();
    backend.failNextReplace(new Error(''));
    await expect(store.configure(['A'], 'device')).rejects.toThrow(STORE_MESSAGES.storageUnavailable);
  });

  it('fails in protected mode without a key, and never erases what may be stored', async () => {
    const store = new LocalDocumentStore({ backend: () => new UnavailableDocumentBackend() });
    await expect(store.configure(['A'], 'session')).rejects.toThrow(KEYCHAIN_UNAVAILABLE);
    await expect(store.configure(['A'], 'device')).rejects.toThrow(KEYCHAIN_UNAVAILABLE);
  });

  it('answers a repeated configuration without new work, and a superseded one does nothing', async () => {
    const { store, backend } = makeStore();
    await store.configure(['B', 'A'], 'device');
    await store.configure(['A', 'B'], 'device');
    expect(backend.replaced).toHaveLength(1);
    const outdated = store.configure(['A'], 'device');
    const latest = store.configure(['A', 'C'], 'device');
    await Promise.all([outdated, latest]);
    expect(backend.replaced).toHaveLength(2);
  });

  it('forgets the documents of dossiers no longer open', async () => {
    const { store } = makeStore(new MemoryDocumentBackend([storedDocument('A'), storedDocument('B')]));
    await store.configure(['A', 'B'], 'session');
    await store.configure(['A'], 'session');
    await store.configure(['A', 'B'], 'session');
    expect([store.list('A').length, store.list('B').length]).toEqual([1, 0]);
  });

  it('notifies its subscribers and raises its revision on every change', async () => {
    const { store } = makeStore();
    const seen: number[] = [];
    const unsubscribe = store.subscribe(() => seen.push(store.revision));
    await store.configure(['A'], 'session');
    store.suspend();
    unsubscribe();
    await store.configure(['A'], 'session');
    expect(seen).toEqual([1, 2, 3]);
  });
});

describe('LocalDocumentStore.add', () => {
  async function readyStore(retention: 'device' | 'session' = 'session', stored: unknown[] = []) {
    const made = makeStore(new MemoryDocumentBackend(stored));
    await made.store.configure(['A', 'B'], retention);
    return made;
  }

  it('adds a document with its digest, type, text and state', async () => {
    const { store } = await readyStore();
    const { document, duplicate } = await store.add('A', file('Notes.TXT', '\ufeffBonjour'), live());
    expect(duplicate).toBe(false);
    expect({ ...document, blob: undefined }).toEqual({
      id: '10000000-0000-4000-8000-000000000001',
      dossierId: 'A',
      name: 'Notes.TXT',
      type: 'text/plain',
      size: 10,
      sha256: 'ef4b6ea1bd4d7dd6adbb1fcc022fe421c248b0a7a7b875bd8f6d6e1180f916a6',
      createdAt: '2025-03-04T05:06:07.089Z',
      text: 'Bonjour',
      indexState: 'ready',
      blob: undefined,
    });
    expect([document.blob.size, document.blob.type, Object.isFrozen(document)]).toEqual([10, 'text/plain', true]);
    expect(store.list('A', 'bonjour')).toEqual([document]);
  });

  it('answers the document already in the dossier for the same bytes, and adds them to another dossier', async () => {
    const { store } = await readyStore();
    const first = await store.add('A', file('a.txt', 'même'), live());
    const again = await store.add('A', file('copie.txt', 'même'), live());
    expect(again).toEqual({ document: first.document, duplicate: true });
    const elsewhere = await store.add('B', file('a.txt', 'même'), live());
    expect(elsewhere.duplicate).toBe(false);
    expect(store.list('A')).toHaveLength(1);
  });

  const sized = (name: string, size: number): DocumentFile => ({
    name,
    size,
    arrayBuffer: () => Promise.reject(new Error('not read')),
  });

  it.each([
    ['a name with a slash', file('dossier/a.txt', 'x'), STORE_MESSAGES.badName],
    ['a name with a control character', file('a\u0007.txt', 'x'), STORE_MESSAGES.badName],
    ['a name of 256 characters', file(`${'n'.repeat(252)}.txt`, 'x'), STORE_MESSAGES.badName],
    ['a zip archive', file('pieces.zip', 'x'), STORE_MESSAGES.badType],
    ['a name without a dot', file('README', 'x'), STORE_MESSAGES.badType],
    ['an empty file', file('vide.txt', ''), STORE_MESSAGES.badSize],
    ['a file of 25 MiB and one byte', sized('gros.pdf', 26_214_401), STORE_MESSAGES.badSize],
  ])('refuses %s', async (_label, refused, message) => {
    const { store } = await readyStore();
    await expect(store.add('A', refused, live())).rejects.toThrow(message);
    expect(store.list('A')).toEqual([]);
  });

  it('keeps a text it cannot read with state "unavailable" and no text', async () => {
    const { store } = await readyStore();
    for (const [name, bytes] of [
      ['nul.txt', new TextEncoder().encode('a\u0000b')],
      ['latin1.csv', Uint8Array.from([0x63, 0x61, 0x66, 0xe9])],
      ['faux.docx', new TextEncoder().encode('pas une archive')],
    ] as const) {
      const { document } = await store.add('A', file(name, bytes), live());
      expect([document.text, document.indexState]).toEqual(['', 'unavailable']);
    }
  });

  it('refuses the 201st document of a dossier', async () => {
    const full = Array.from({ length: 200 }, () => storedDocument('A'));
    const { store } = await readyStore('session', full);
    await expect(store.add('A', file('201.txt', 'x'), live())).rejects.toThrow(STORE_MESSAGES.dossierFull);
    expect((await store.add('B', file('1.txt', 'x'), live())).duplicate).toBe(false);
  });

  it('refuses a document that takes the open dossiers past 512 MiB', async () => {
    const stored = Array.from({ length: 20 }, (_, i) => storedDocument(i % 2 ? 'A' : 'B', { size: 26_214_400 }));
    const { store } = await readyStore('session', stored);
    const room = 536_870_912 - 20 * 26_214_400;
    await expect(store.add('A', file('trop.txt', 'x'.repeat(room + 1)), live())).rejects.toThrow(STORE_MESSAGES.totalFull);
    expect((await store.add('A', file('juste.txt', 'x'.repeat(room)), live())).duplicate).toBe(false);
  });

  it('in retention "device" writes the new set first, and adds nothing when that write fails', async () => {
    const { store, backend } = await readyStore('device');
    const { document } = await store.add('A', file('a.txt', 'un'), live());
    expect(backend.replaced.at(-1)).toEqual([document]);
    backend.failNextReplace(new Error('Les documents n’ont pas pu être enregistrés.'));
    await expect(store.add('A', file('b.txt', 'deux'), live())).rejects.toThrow('Les documents n’ont pas pu être enregistrés.');
    expect(store.list('A')).toEqual([document]);
  });

  it('is refused once cancelled, before or during the reading', async () => {
    const { store } = await readyStore();
    const cancelled = new AbortController();
    cancelled.abort();
    await expect(store.add('A', file('a.txt', 'x'), cancelled.signal)).rejects.toMatchObject({
      name: 'AbortError',
      message: STORE_MESSAGES.addCancelled,
    });
    const during = new AbortController();
    const slow = new LocalDocumentStore({
      backend: () => new MemoryDocumentBackend(),
      loadExtract: async () => async (_bytes, _type, signal) => {
        during.abort();
        if (signal.aborted) throw new DOMException('Lecture annulée.', 'AbortError');
        return { text: '', state: 'ready' };
      },
    });
    await slow.configure(['A'], 'session');
    await expect(slow.add('A', file('a.txt', 'x'), during.signal)).rejects.toThrow('Lecture annulée.');
    expect(slow.list('A')).toEqual([]);
  });

  it('fails when its dossier closed or the store was suspended while it waited, or before the store is ready', async () => {
    const { store } = await readyStore();
    const closing = store.add('B', file('a.txt', 'x'), live());
    void store.configure(['A'], 'session');
    await expect(closing).rejects.toThrow(STORE_MESSAGES.dossierGone);
    const suspended = store.add('A', file('a.txt', 'x'), live());
    store.suspend();
    await expect(suspended).rejects.toThrow(STORE_MESSAGES.dossierGone);
    await expect(store.add('A', file('a.txt', 'x'), live())).rejects.toThrow(STORE_MESSAGES.opening);
    await expect(store.add('Z', file('a.txt', 'x'), live())).rejects.toThrow(STORE_MESSAGES.dossierGone);
  });

  it('reports the failed configuration to an addition', async () => {
    const { store, backend } = await readyStore();
    backend.failNextRead(new Error('Les documents conservés ne peuvent pas être lus.'));
    backend.storedAnswer = true;
    const other = makeStore(backend).store;
    await other.configure(['A'], 'session').catch(() => undefined);
    await expect(other.add('A', file('a.txt', 'x'), live())).rejects.toThrow('Les documents conservés ne peuvent pas être lus.');
    expect(store.ready).toBe(true);
  });
});

describe('LocalDocumentStore.remove', () => {
  it('removes a document of the dossier, writing the set without it in retention "device"', async () => {
    const { store, backend } = makeStore();
    await store.configure(['A', 'B'], 'device');
    const a = (await store.add('A', file('a.txt', 'un'), live())).document;
    const b = (await store.add('B', file('b.txt', 'deux'), live())).document;
    await expect(store.remove('A', b.id)).rejects.toThrow(STORE_MESSAGES.notInDossier);
    await expect(store.remove('A', 'inconnu')).rejects.toThrow(STORE_MESSAGES.notInDossier);
    await store.remove('A', a.id);
    expect(backend.replaced.at(-1)).toEqual([b]);
    expect(store.list('A')).toEqual([]);
    const gone: LocalDocument[] = store.list('B');
    const waiting = store.remove('B', b.id);
    store.suspend();
    await expect(waiting).rejects.toThrow(STORE_MESSAGES.dossierGone);
    expect(gone).toEqual([b]);
  });
});

describe('LocalDocumentStore: an addition the end cuts short', () => {
  interface MemoryNotes {
    stored: BegunAddition[];
    readonly written: BegunAddition[][];
    failing: boolean;
    readonly record: BegunAdditionsRecord;
  }

  /** The notes as the device keeps them, with every list written. */
  function memoryNotes(stored: BegunAddition[] = []): MemoryNotes {
    const notes: MemoryNotes = {
      stored,
      written: [],
      failing: false,
      record: {
        read: async () => [...notes.stored],
        replace: async (additions: readonly BegunAddition[]) => {
          if (notes.failing) throw new Error('the storage is full');
          notes.written.push([...additions]);
          notes.stored = [...additions];
        },
      },
    };
    return notes;
  }

  /** A store over the notes and the backend, whose extraction waits until released. */
  function noteStore(notes = memoryNotes(), backend = new MemoryDocumentBackend()) {
    const writes = new WritesInFlight();
    let release: (() => void) | null = null;
    let ids = 0;
    const store = new LocalDocumentStore({
      backend: () => backend,
      begun: () => notes.record,
      writes,
      randomId: () => `20000000-0000-4000-8000-${String((ids += 1)).padStart(12, '0')}`,
      loadExtract: async () => (_bytes, _type, signal) =>
        new Promise((resolve, reject) => {
          release = () => resolve({ text: 'texte', state: 'ready' });
          signal.addEventListener('abort', () => reject(new DOMException('Lecture annulée.', 'AbortError')));
        }),
    });
    /** Waits until the extraction runs: the addition has begun, its note written. */
    const extracting = async () => {
      while (release === null) await new Promise((resolve) => setTimeout(resolve, 0));
    };
    /** Lets the extraction end. */
    const finish = async () => {
      await extracting();
      const done = release as () => void;
      release = null;
      done();
    };
    return { store, writes, notes, backend, extracting, finish };
  }

  it('notes the file as it begins, and the note goes once it ended on its own, added or interrupted by the person', async () => {
    const { store, notes, extracting, finish } = noteStore();
    await store.configure(['A'], 'device');
    const adding = store.add('A', file('bail.pdf', 'un'), live());
    await extracting();
    expect(notes.stored).toEqual([{ id: '20000000-0000-4000-8000-000000000001', dossierId: 'A', name: 'bail.pdf' }]);
    await finish();
    await adding;
    expect(notes.stored).toEqual([]);

    const person = new AbortController();
    const interrupted = store.add('A', file('autre.pdf', 'deux'), person.signal);
    await extracting();
    expect(notes.stored.map((n) => n.name)).toEqual(['autre.pdf']);
    person.abort();
    await expect(interrupted).rejects.toMatchObject({ name: 'AbortError' });
    expect(notes.stored).toEqual([]);
  });

  it('keeps the note of an addition the end cut short, which the next start tells once for its dossier', async () => {
    const notes = memoryNotes();
    const backend = new MemoryDocumentBackend();
    const first = noteStore(notes, backend);
    await first.store.configure(['A', 'B'], 'device');
    const adding = first.store.add('A', file('Bail-annexes.pdf', 'pages'), live());
    await first.extracting();
    await first.writes.stopAdditionsAndHandOver();
    await expect(adding).rejects.toMatchObject({ name: 'AbortError' });
    expect(notes.stored.map((n) => n.name)).toEqual(['Bail-annexes.pdf']);

    const next = noteStore(notes, backend);
    await next.store.configure(['A', 'B'], 'device');
    expect(next.store.takeInterrupted('B')).toEqual([]);
    expect(next.store.takeInterrupted('A')).toEqual(['Bail-annexes.pdf']);
    expect(next.store.takeInterrupted('A')).toEqual([]);
    await next.writes.stopAdditionsAndHandOver();
    expect(notes.stored).toEqual([]);
  });

  it('tells no file whose document was stored, nor one of a dossier no longer there, and forgets their notes', async () => {
    const kept = storedDocument('A', { id: '30000000-0000-4000-8000-000000000001' });
    const notes = memoryNotes([
      { id: kept.id as string, dossierId: 'A', name: 'stocke.pdf' },
      { id: '30000000-0000-4000-8000-000000000002', dossierId: 'parti', name: 'parti.pdf' },
      { id: '30000000-0000-4000-8000-000000000003', dossierId: 'A', name: 'coupe.pdf' },
    ]);
    const { store } = noteStore(notes, new MemoryDocumentBackend([kept]));
    await store.configure(['A'], 'device');
    expect(notes.stored.map((n) => n.name)).toEqual(['coupe.pdf']);
    expect(store.takeInterrupted('A')).toEqual(['coupe.pdf']);
  });

  it('notes nothing in retention "session", and going to "session" leaves no note on the device', async () => {
    const notes = memoryNotes([{ id: '30000000-0000-4000-8000-000000000003', dossierId: 'A', name: 'coupe.pdf' }]);
    const { store, finish } = noteStore(notes, new MemoryDocumentBackend([storedDocument('A')]));
    await store.configure(['A'], 'session');
    expect(notes.stored).toEqual([]);
    const adding = store.add('A', file('session.pdf', 'trois'), live());
    await finish();
    await adding;
    expect(notes.written.flat().map((n) => n.name)).not.toContain('session.pdf');
    expect(store.takeInterrupted('A')).toEqual(['coupe.pdf']);
  });

  it('adds the file all the same when its note cannot be kept, and a note that cannot be read is none', async () => {
    const notes = memoryNotes();
    notes.failing = true;
    const { store, finish } = noteStore(notes);
    await store.configure(['A'], 'device');
    const adding = store.add('A', file('bail.pdf', 'un'), live());
    await finish();
    expect((await adding).duplicate).toBe(false);

    const unreadable = noteStore({ ...memoryNotes(), record: { read: async () => Promise.reject(new Error()), replace: async () => undefined } });
    await unreadable.store.configure(['A'], 'device');
    expect([unreadable.store.ready, unreadable.store.takeInterrupted('A')]).toEqual([true, []]);
  });
});
