// The page's single store of local documents. It holds the documents of the
// open dossiers in memory and, in retention "device", keeps the stored set in
// step with them; configurations, additions and removals run one after the
// other on one queue.
//
// What the page's end waits for (lib/writes-in-flight.ts) is the stored set's
// writes: a removal, and a configuration once the stored set was read, from
// the moment they are queued; an addition and the first configuration only
// through their write. Reading the stored set at start, and reading, hashing
// and extracting a file being added, never hold the end: once the page was
// asked to hand its writes over, an addition gives up before its write, so
// that the steps queued behind it reach the storage.
//
// An addition that the end cut short is told at the next start: in retention
// "device" each addition is noted on the device as it begins, and the note
// goes as it ends on its own (storage/begun-additions.ts). The notes a page
// left are read with the stored set, and handed once to the view of their
// dossier (`takeInterrupted`).
import type { BegunAddition, BegunAdditionsRecord } from './storage/begun-additions';
import type { DocumentBackend } from './storage/document-backend';
import { freezeDocument, isLocalDocument, type LocalDocument } from './records/document';
import { loadExtractDocument, warmExtraction, type ExtractDocument } from './extraction/extractor';
import { DOCUMENT_LIMITS, documentTypeFromName, isUsableFileName } from './records/limits';
import { matchesQuery } from './search';
import { untilAborted } from '../lib/until-aborted';
import { pageWrites, type WritesInFlight } from '../lib/writes-in-flight';

export type DocumentRetention = 'device' | 'session';

export const STORE_MESSAGES = Object.freeze({
  storageUnavailable: 'Le stockage des documents est indisponible.',
  unreadable: 'Une pièce enregistrée est illisible. La copie conservée reste intacte.',
  foreignDossier: 'Des pièces conservées ne correspondent pas aux dossiers ouverts. Les copies restent intactes.',
  dossierGone: 'Ce dossier n’est plus disponible.',
  addCancelled: 'Ajout annulé.',
  opening: 'Les documents sont en cours d’ouverture.',
  badName: 'Le nom de ce fichier ne peut pas être utilisé.',
  badType: 'Choisissez des fichiers PDF, Word (.docx), texte ou image (JPEG, PNG, WebP).',
  badSize: 'Chaque document doit contenir entre 1 octet et 25 Mio.',
  dossierFull: 'Ce dossier contient déjà 200 documents.',
  totalFull: 'La limite de 512 Mio de documents locaux est atteinte.',
  notInDossier: 'Ce document ne fait pas partie du dossier ouvert.',
});

export interface AddedDocument {
  readonly document: LocalDocument;
  /** True when the dossier already held these bytes: nothing was added. */
  readonly duplicate: boolean;
}

export interface LocalDocumentStoreOptions {
  /** Resolves the page's backend slot; called once, at the first backend call. */
  readonly backend: () => DocumentBackend;
  /** The notes of the additions begun, beside the documents; none are kept without it. Called once, when first needed. */
  readonly begun?: () => BegunAdditionsRecord;
  /** The page's extraction by default, which `prepareAdding` then readies. */
  readonly loadExtract?: () => Promise<ExtractDocument>;
  readonly now?: () => Date;
  readonly randomId?: () => string;
  /** Where its writes are registered; the page's by default. */
  readonly writes?: WritesInFlight;
}

/** A file to add: its name, size and bytes. */
export type DocumentFile = Pick<File, 'name' | 'size' | 'arrayBuffer'>;

type Token = object;

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export class LocalDocumentStore {
  readonly #options: LocalDocumentStoreOptions;
  #backend: DocumentBackend | null = null;
  /** Identifier to document, in insertion order. */
  readonly #documents = new Map<string, LocalDocument>();
  /** Open dossier to its token; a new token invalidates the work waiting on the old one. */
  #open = new Map<string, Token>();
  readonly #listeners = new Set<() => void>();
  #revision = 0;
  #loaded = false;
  #ready = false;
  #appliedRetention: DocumentRetention = 'session';
  #configurationKey: string | null = null;
  #generation = 0;
  #error = '';
  #writeInDoubt = false;
  #queue: Promise<void> = Promise.resolve();
  readonly #writes: WritesInFlight;
  #begun: BegunAdditionsRecord | null | undefined;
  /** The additions a page before this one began and never ended, not told yet. */
  #interrupted: BegunAddition[] = [];
  /** The addition under way, while it is noted on the device. */
  #underWay: BegunAddition | null = null;

  constructor(options: LocalDocumentStoreOptions) {
    this.#options = options;
    this.#writes = options.writes ?? pageWrites;
  }

  get revision(): number {
    return this.#revision;
  }

  get error(): string {
    return this.#error;
  }

  get ready(): boolean {
    return this.#ready;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  /** Invalidates the open dossiers' tokens and the configuration: waiting work fails. */
  suspend(): void {
    this.#generation += 1;
    for (const dossierId of this.#open.keys()) this.#open.set(dossierId, {});
    this.#configurationKey = null;
    this.#ready = false;
    this.#notify();
  }

  configure(dossierIds: readonly string[], retention: DocumentRetention): Promise<void> {
    const ids = [...new Set(dossierIds)];
    const key = JSON.stringify([retention, [...ids].sort()]);
    if (key === this.#configurationKey && this.#ready) return this.#queue;

    this.#generation += 1;
    const generation = this.#generation;
    this.#configurationKey = key;
    this.#open = new Map(ids.map((id) => [id, this.#open.get(id) ?? {}]));
    for (const [id, document] of this.#documents) {
      if (!this.#open.has(document.dossierId)) this.#documents.delete(id);
    }
    this.#ready = false;
    this.#notify();

    const current = () => generation === this.#generation;
    // Before the stored set was read, the step is no write until its own.
    return this.#enqueue(this.#loaded, async () => {
      if (!current()) return;
      try {
        const backend = this.#resolveBackend();
        const storedBefore = backend.hasStored();
        if (!this.#loaded && (retention === 'device' || storedBefore)) {
          const stored = await backend.read();
          if (!current()) return;
          this.#adoptStored(stored);
          await this.#takeInterruptedIn();
          if (!current()) return;
        }
        if (retention === 'device') {
          this.#writeInDoubt = true;
          await this.#writes.track(backend.replace(this.#openDocuments()));
        } else if (this.#loaded && (this.#appliedRetention === 'device' || storedBefore || this.#writeInDoubt)) {
          this.#writeInDoubt = true;
          await this.#writes.track(backend.replace([]));
          // Nothing of the documents stays on the device: nor do the notes.
          await this.#noteBegun([]);
        }
        if (!current()) return;
        this.#writeInDoubt = false;
        this.#appliedRetention = retention;
        this.#ready = true;
        this.#error = '';
        this.#notify();
      } catch (error) {
        const message = messageOf(error, STORE_MESSAGES.storageUnavailable);
        if (current()) {
          this.#ready = false;
          this.#configurationKey = null;
          this.#error = message;
          this.#notify();
        }
        throw new Error(message);
      }
    });
  }

  /**
   * Readies the reading of documents while the person is about to add some
   * (the picker opened, files dragged in): the first one then waits less, and
   * keeps the page less busy.
   */
  prepareAdding(): void {
    if (this.#options.loadExtract === undefined) warmExtraction();
  }

  /**
   * The names of the files whose addition to the dossier began before the
   * page's last end and was cut short by it, told once: they are forgotten,
   * here and on the device.
   */
  takeInterrupted(dossierId: string): string[] {
    const taken = this.#interrupted.filter((note) => note.dossierId === dossierId);
    if (taken.length === 0) return [];
    this.#interrupted = this.#interrupted.filter((note) => note.dossierId !== dossierId);
    void this.#enqueue(true, () => this.#noteBegun());
    return taken.map((note) => note.name);
  }

  /** The dossier's documents matching the query, in the order they were added; [] for a dossier not open. */
  list(dossierId: string, query = ''): LocalDocument[] {
    if (!this.#open.has(dossierId)) return [];
    return [...this.#documents.values()].filter((d) => d.dossierId === dossierId && matchesQuery(d, query));
  }

  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument> {
    const token = this.#open.get(dossierId);
    const checkOpen = () => {
      if (token === undefined || this.#open.get(dossierId) !== token) throw new Error(STORE_MESSAGES.dossierGone);
    };
    const checkReady = () => {
      if (!this.#ready) throw new Error(this.#error !== '' ? this.#error : STORE_MESSAGES.opening);
    };
    // Given up when the caller cancels, or once the page was asked to hand
    // its writes over: reading, hashing and extracting are no write.
    const handOver = this.#writes.handOverRequested;
    const stop = AbortSignal.any([signal, handOver]);
    const cancelled = () => new DOMException(STORE_MESSAGES.addCancelled, 'AbortError');
    const check = () => {
      checkOpen();
      if (stop.aborted) throw cancelled();
      checkReady();
    };

    return this.#enqueue(false, async () => {
      check();
      const type = documentTypeFromName(file.name);
      if (!isUsableFileName(file.name)) throw new Error(STORE_MESSAGES.badName);
      if (type === null) throw new Error(STORE_MESSAGES.badType);
      const sizeAllowed = (size: number) => size >= 1 && size <= DOCUMENT_LIMITS.fileBytes;
      if (!sizeAllowed(file.size)) throw new Error(STORE_MESSAGES.badSize);

      const id = (this.#options.randomId ?? (() => crypto.randomUUID()))();
      return this.#noted({ id, dossierId, name: file.name }, handOver, async () => {
        // Neither the file's reading nor its hashing can be stopped: a
        // cancelled addition stops waiting for them.
        const bytes = new Uint8Array(await untilAborted(file.arrayBuffer(), stop, cancelled));
        check();
        // The bytes read are what is kept: a file that changed since it was
        // picked is judged again on its real size.
        if (!sizeAllowed(bytes.length)) throw new Error(STORE_MESSAGES.badSize);
        const sha256 = await untilAborted(sha256Hex(bytes), stop, cancelled);

        const inDossier = this.list(dossierId);
        const same = inDossier.find((d) => d.sha256 === sha256);
        if (same !== undefined) return { document: same, duplicate: true };
        if (inDossier.length >= DOCUMENT_LIMITS.perDossier) throw new Error(STORE_MESSAGES.dossierFull);
        const total = this.#openDocuments().reduce((sum, d) => sum + d.size, 0);
        if (total + bytes.length > DOCUMENT_LIMITS.totalBytes) throw new Error(STORE_MESSAGES.totalFull);

        let text = '';
        let indexState: LocalDocument['indexState'] = 'unavailable';
        try {
          const extract = await (this.#options.loadExtract ?? loadExtractDocument)();
          // The extraction stops at the caller's cancel itself; the page's end
          // does not wait for it to.
          ({ text, state: indexState } = await untilAborted(extract(bytes, type, stop), handOver, cancelled));
        } catch (error) {
          if (stop.aborted) throw error;
          text = '';
          indexState = 'unavailable';
        }

        check();
        const document = freezeDocument({
          id,
          dossierId,
          name: file.name,
          type,
          size: bytes.length,
          sha256,
          createdAt: (this.#options.now?.() ?? new Date()).toISOString(),
          text,
          indexState,
          blob: new Blob([bytes], { type }),
        });
        if (!isLocalDocument(document)) throw new Error(STORE_MESSAGES.storageUnavailable);
        if (this.#appliedRetention === 'device') {
          await this.#writes.track(this.#resolveBackend().replace([...this.#openDocuments(), document]));
        }
        // Stored by now: a late abort no longer undoes the addition.
        checkOpen();
        checkReady();
        this.#documents.set(document.id, document);
        this.#notify();
        return { document, duplicate: false };
      });
    });
  }

  /**
   * Runs an addition with its note on the device (retention "device" only):
   * noted before it begins, gone once it ended on its own, whatever the
   * outcome; an addition the page's end cut short keeps its note for the next
   * start.
   */
  async #noted<T>(note: BegunAddition, handOver: AbortSignal, addition: () => Promise<T>): Promise<T> {
    if (this.#appliedRetention !== 'device') return addition();
    this.#underWay = note;
    await this.#noteBegun();
    let cutShort = false;
    try {
      return await addition();
    } catch (error) {
      cutShort = handOver.aborted;
      throw error;
    } finally {
      this.#underWay = null;
      if (!cutShort) await this.#noteBegun();
    }
  }

  remove(dossierId: string, documentId: string): Promise<void> {
    const token = this.#open.get(dossierId);
    const checkOpen = () => {
      if (token === undefined || this.#open.get(dossierId) !== token) throw new Error(STORE_MESSAGES.dossierGone);
    };
    return this.#enqueue(true, async () => {
      checkOpen();
      const document = this.#documents.get(documentId);
      if (document === undefined || document.dossierId !== dossierId) throw new Error(STORE_MESSAGES.notInDossier);
      if (this.#appliedRetention === 'device') {
        await this.#resolveBackend().replace(this.#openDocuments().filter((d) => d.id !== documentId));
      }
      checkOpen();
      this.#documents.delete(documentId);
      this.#notify();
    });
  }

  #resolveBackend(): DocumentBackend {
    this.#backend ??= this.#options.backend();
    return this.#backend;
  }

  #resolveBegun(): BegunAdditionsRecord | null {
    if (this.#begun === undefined) this.#begun = this.#options.begun?.() ?? null;
    return this.#begun;
  }

  /**
   * Keeps the notes a page before this one left for the open dossiers whose
   * document was never stored; notes that cannot be trusted are none. Those of
   * dossiers no longer there go from the device as well.
   */
  async #takeInterruptedIn(): Promise<void> {
    let left: BegunAddition[];
    try {
      left = (await this.#resolveBegun()?.read()) ?? [];
    } catch {
      left = [];
    }
    this.#interrupted = left.filter((note) => this.#open.has(note.dossierId) && !this.#documents.has(note.id));
    if (this.#interrupted.length !== left.length) await this.#noteBegun();
  }

  /**
   * Stores the notes of the additions begun and not ended (by default those
   * not told yet and the one under way). The end waits for it; a note that
   * cannot be kept only goes untold, it never stops an addition.
   */
  #noteBegun(notes: readonly BegunAddition[] = [...this.#interrupted, ...(this.#underWay === null ? [] : [this.#underWay])]): Promise<void> {
    const record = this.#resolveBegun();
    if (record === null) return Promise.resolve();
    return this.#writes.track(record.replace(notes)).catch(() => undefined);
  }

  #openDocuments(): LocalDocument[] {
    return [...this.#documents.values()].filter((d) => this.#open.has(d.dossierId));
  }

  /** Takes the stored documents in, refusing the whole set when one is not trustworthy. */
  #adoptStored(stored: readonly unknown[]): void {
    const checked: LocalDocument[] = [];
    for (const value of stored) {
      if (!isLocalDocument(value)) throw new Error(STORE_MESSAGES.unreadable);
      if (!this.#open.has(value.dossierId)) throw new Error(STORE_MESSAGES.foreignDossier);
      checked.push(value);
    }
    for (const document of checked) {
      // A frozen document is kept as the same object: the sealed backend
      // recognises it and reuses its sealed record instead of sealing it again.
      const kept = Object.isFrozen(document) ? document : freezeDocument(document);
      if (!this.#documents.has(document.id)) this.#documents.set(document.id, kept);
    }
    this.#loaded = true;
  }

  /** Queues `work`; a step that is a write (`write`) counts as one from now on. */
  #enqueue<T>(write: boolean, work: () => Promise<T>): Promise<T> {
    const run = this.#queue.then(work);
    if (write) this.#writes.track(run);
    this.#queue = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  #notify(): void {
    this.#revision += 1;
    for (const listener of [...this.#listeners]) listener();
  }
}
