// The workspace record in memory, as the screens show it. Every change goes
// through `applyChange`, which also decides whether it is stored (retention
// "device") or kept in this window only ("session"). The controller keeps the
// local documents in step with the dossier list, reacts to other windows'
// writes, and drops to "session" whenever the store can no longer be trusted,
// so the work always stays available in memory for an export.
//
//   const controller = new WorkspaceController({ store, pieces, documents, profileStorage: localStorage });
//   const unbind = bindWorkspaceWindow(window, controller);
//   controller.subscribe(render); controller.snapshot.record ...
//
// Its parts: what it is made with and shows (workspace-controller-types.ts),
// its notices (workspace-notices.ts), the documents kept in step with the
// dossier list (documents-follower.ts) and its ties to the window
// (workspace-window.ts). Here are the record in memory, its changes and
// their storing.

import { systemClock, type Clock } from '../lib/clock';
import { DocumentsFollower } from './documents-follower';
import type { LocalWorkspaceStore } from './local-workspace-store';
import { readProfile, writeProfile, PROFILE_NOT_SAVED_MESSAGE, type Profile, type TextStorage } from './profile';
import type {
  DossierDetailsInput,
  DossierField,
  PiecesGate,
  Retention,
  WorkspaceControllerOptions,
  WorkspaceDocuments,
  WorkspaceScreenHooks,
  WorkspaceSnapshot,
} from './workspace-controller-types';
import { NOTICES } from './workspace-notices';
import {
  BLANK_TITLE_MESSAGE,
  canonicalDossier,
  defaultWorkspace,
  INVALID_DETAILS_MESSAGE,
  isDossierCategory,
  MAX_DOSSIERS,
  newDossier,
  prepareSheet,
  type DraftField,
  type LocalDossier,
  type WorkspaceRecord,
} from './workspace-record';
import { ENCRYPTED_WORKSPACE_KEY, WORKSPACE_KEY } from './workspace-storage';

export type * from './workspace-controller-types';
export { DOCUMENTS_UNCONFIRMED_MESSAGE, NOTICES } from './workspace-notices';
export { bindWorkspaceWindow } from './workspace-window';

export class WorkspaceController {
  readonly #store: LocalWorkspaceStore;
  readonly #pieces: PiecesGate;
  readonly #documents: WorkspaceDocuments;
  readonly #profileStorage: TextStorage | null;
  readonly #cancelTextSave: () => void;
  readonly #screens: WorkspaceScreenHooks;
  readonly #clock: Pick<Clock, 'wallNow'>;
  readonly #listeners = new Set<() => void>();
  #state: WorkspaceSnapshot;
  #persistingSteps = 0;
  #clearingSteps = 0;
  #upgrade: Promise<boolean> | null = null;
  /** The retention a running switch moves to, or null. */
  #switchingTo: Retention | null = null;
  /** A clearing of everything runs: its erasure must be the last word on the stored copy. */
  #erasingAll = false;
  readonly #documentsFollower: DocumentsFollower;

  constructor(options: WorkspaceControllerOptions) {
    this.#store = options.store;
    this.#pieces = options.pieces;
    this.#documents = options.documents;
    this.#profileStorage = options.profileStorage;
    this.#cancelTextSave = options.cancelTextSave ?? (() => undefined);
    this.#screens = options.screens ?? {};
    this.#clock = options.clock ?? systemClock;
    this.#documentsFollower = new DocumentsFollower({
      documents: this.#documents,
      upgradeVersion: () => this.upgradeVersion(),
      settled: (outcome) => this.#publish(outcome),
    });
    const store = this.#store;
    const record = store.workspace;
    this.#state = {
      record,
      retention: store.initiallyPersisted ? 'device' : 'session',
      protection: store.protection,
      rawCopy: store.protection === 'corrupt' ? store.recoveryRaw : null,
      pendingWrites: 0,
      persisting: false,
      clearing: false,
      documentsReady: false,
      documentsError: '',
      notice: '',
      noticeId: 0,
      error: '',
      profile: readProfile(this.#profileStorage),
      selectedDossierId: record.dossiers[0]?.id ?? null,
      sheetExpanded: record.preparation !== null,
    };
    this.#followDocuments();
  }

  get snapshot(): WorkspaceSnapshot {
    return this.#state;
  }

  /** For the screens' external-store hook: called after every change of the snapshot. */
  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** The latest run that keeps the documents in step (tests and start-up await it). */
  documentsSettled(): Promise<void> {
    return this.#documentsFollower.settled;
  }

  #publish(patch: Partial<WorkspaceSnapshot>): void {
    const noticeId = patch.notice !== undefined && patch.notice !== '' ? this.#state.noticeId + 1 : this.#state.noticeId;
    const next = { ...this.#state, ...patch, noticeId };
    this.#state = this.#documentsFollower.restarts(next) ? { ...next, documentsReady: false, documentsError: '' } : next;
    this.#followDocuments();
    for (const listener of [...this.#listeners]) listener();
  }

  #now(): number {
    return this.#clock.wallNow();
  }

  #notice(text: string): void {
    this.#publish({ notice: text });
  }

  /** Shows a notice of the screens' own (an export's outcome, say). */
  showNotice(text: string): void {
    this.#notice(text);
  }

  dismissNotice(): void {
    if (this.#state.notice !== '') this.#publish({ notice: '' });
  }

  selectDossier(id: string | null): void {
    this.#publish({ selectedDossierId: id });
  }

  setSheetExpanded(expanded: boolean): void {
    this.#publish({ sheetExpanded: expanded });
  }

  /** Runs a storing step with the persisting flag raised (retention switch, upgrade, synchronisation). */
  async withPersisting<T>(task: () => Promise<T>): Promise<T> {
    this.#persistingSteps += 1;
    this.#publish({ persisting: true });
    try {
      return await task();
    } finally {
      this.#persistingSteps -= 1;
      this.#publish({ persisting: this.#persistingSteps > 0 });
    }
  }

  async #withClearing(task: () => Promise<void>): Promise<void> {
    this.#clearingSteps += 1;
    this.#publish({ clearing: true });
    try {
      await task();
    } finally {
      this.#clearingSteps -= 1;
      this.#publish({ clearing: this.#clearingSteps > 0 });
    }
  }

  /** After a failed store step: the documents stop, the work stays in this window. */
  #fallBackToSession(): void {
    this.#documents.suspend();
    this.#publish({ protection: this.#store.protection, retention: 'session' });
  }

  applyChange(record: WorkspaceRecord, force = false, skipPersist = false): boolean {
    if ((this.#state.persisting || this.#state.clearing) && !force) {
      this.#notice(NOTICES.busy);
      return false;
    }
    const next: WorkspaceRecord = { ...record, version: 2 };
    if (!this.#pieces.reconcile(next)) {
      this.#notice(NOTICES.spaceClosed);
      return false;
    }
    this.#publish({ record: next });
    if (this.#state.retention === 'device' && !skipPersist) {
      // Not awaited: the store's queue keeps the writes in call order.
      void this.persist(next);
    }
    return true;
  }

  /** Stores the record, or erases the stored copy for null. */
  async persist(record: WorkspaceRecord | null): Promise<boolean> {
    this.#publish({ pendingWrites: this.#state.pendingWrites + 1 });
    const stored = record === null ? await this.#store.remove() : await this.#store.write(record);
    this.#publish({ pendingWrites: this.#state.pendingWrites - 1, protection: this.#store.protection });
    if (!stored) this.#fallBackToSession();
    return stored;
  }

  editDraft(field: DraftField, text: string): boolean {
    const { record } = this.#state;
    return this.applyChange({ ...record, draft: { ...record.draft, [field]: text } });
  }

  prepare(): boolean {
    const { record } = this.#state;
    let sheet;
    try {
      sheet = prepareSheet(record.draft, this.#now());
    } catch {
      this.#notice(NOTICES.blankQuestion);
      this.#screens.focusQuestion?.();
      return false;
    }
    if (!this.applyChange({ ...record, preparation: sheet })) return false;
    this.#publish({ sheetExpanded: true, notice: NOTICES.sheetReady });
    return true;
  }

  /** Creates a dossier first in the list; false (with the reason as notice) when it was not. */
  createDossier(title: string, withSheet: boolean, details: DossierDetailsInput): boolean {
    const { record } = this.#state;
    if (record.dossiers.length >= MAX_DOSSIERS) {
      this.#notice(NOTICES.dossierLimit);
      return false;
    }
    let dossier: LocalDossier;
    try {
      dossier = newDossier(title, withSheet ? record.preparation : null, crypto.randomUUID(), this.#now(), {
        category: details.category === '' ? null : details.category,
        related: details.related,
        reference: details.reference,
      });
    } catch (error) {
      // The rule that failed, not always the missing title.
      const message = error instanceof Error ? error.message : '';
      this.#notice(message === INVALID_DETAILS_MESSAGE ? INVALID_DETAILS_MESSAGE : BLANK_TITLE_MESSAGE);
      return false;
    }
    if (!this.applyChange({ ...record, dossiers: [dossier, ...record.dossiers] })) return false;
    this.#publish({ selectedDossierId: dossier.id });
    this.#screens.showDossiers?.();
    this.#notice(NOTICES.dossierCreated);
    return true;
  }

  editDossier(dossier: LocalDossier, field: DossierField, value: string): boolean {
    if (field === 'category' && value !== '' && !isDossierCategory(value)) return false;
    const { record } = this.#state;
    const index = record.dossiers.findIndex((entry) => entry.id === dossier.id);
    const current = record.dossiers[index];
    if (current === undefined) return false;
    const updatedAt = new Date(this.#now()).toISOString();
    let updated: LocalDossier;
    if (field === 'category' && value === '') {
      const { category: _removed, ...rest } = current;
      updated = { ...rest, updatedAt };
    } else {
      updated = canonicalDossier({ ...current, [field]: value, updatedAt });
    }
    const dossiers = record.dossiers.map((entry, at) => (at === index ? updated : entry));
    return this.applyChange({ ...record, dossiers });
  }

  async setRetention(retention: Retention): Promise<void> {
    const state = this.#state;
    if (state.clearing || state.persisting || state.retention === retention) return;
    await this.withPersisting(async () => {
      const written = this.#state.record;
      const target: WorkspaceRecord = { ...written, version: 2 };
      this.#switchingTo = retention;
      try {
        const stored = retention === 'device' ? await this.persist(target) : await this.persist(null);
        // A clearing of everything started meanwhile erases what was just
        // written: announcing "device" would start writes that land after it.
        if (stored && !(retention === 'device' && this.#erasingAll)) {
          if (retention === 'session') {
            this.#publish({ retention, notice: NOTICES.storedCopyErased });
          } else if (this.#state.record === written) {
            // What was written becomes current: already version 2, it needs
            // no upgrade, whose write would refuse the next change meanwhile.
            this.#publish({ retention, record: target, notice: NOTICES.storedOnDevice });
          } else {
            // A deletion forced through during the switch changed the record
            // after it was written: store what the window now shows.
            this.#publish({ retention, notice: NOTICES.storedOnDevice });
            void this.persist(this.#state.record);
          }
        }
      } finally {
        this.#switchingTo = null;
      }
    });
  }

  /** Writes the record as version 2 before documents are kept on the device; concurrent callers share one upgrade. */
  upgradeVersion(): Promise<boolean> {
    if (this.#state.record.version === 2) return Promise.resolve(true);
    // Written now, the upgrade would land after the erasure and bring the copy back.
    if (this.#erasingAll) return Promise.resolve(false);
    this.#upgrade ??= this.withPersisting(async () => {
      const original = this.#state.record;
      const target: WorkspaceRecord = { ...original, version: 2 };
      this.#publish({ pendingWrites: this.#state.pendingWrites + 1 });
      const stored = this.#store.protection === null && (await this.#store.write(target));
      this.#publish({ pendingWrites: this.#state.pendingWrites - 1, protection: this.#store.protection });
      if (!stored) {
        this.#fallBackToSession();
      } else if (this.#state.record === original) {
        // A forced change meanwhile (a deletion) already made a newer version 2 current.
        this.#publish({ record: target });
      }
      return stored;
    }).finally(() => {
      this.#upgrade = null;
    });
    return this.#upgrade;
  }

  async deleteDossier(dossier: LocalDossier): Promise<void> {
    if (this.#state.clearing) return;
    await this.#withClearing(async () => {
      this.#cancelTextSave();
      const { record, retention } = this.#state;
      const next: WorkspaceRecord = { ...record, version: 2, dossiers: record.dossiers.filter((entry) => entry.id !== dossier.id) };
      // While the stored copy is being erased, the deletion is not written
      // back: it stays in this window, which is all that remains.
      const onDevice = retention === 'device' && this.#switchingTo !== 'session';
      if (onDevice && !(await this.persist(next))) {
        this.#notice(NOTICES.deletionUnconfirmed);
        return;
      }
      if (!this.applyChange(next, true, retention === 'device')) return;
      this.#publish({ selectedDossierId: null, notice: NOTICES.dossierRemoved });
    });
  }

  async clearAll(): Promise<void> {
    if (this.#state.clearing) return;
    await this.#withClearing(async () => {
      this.#cancelTextSave();
      this.#pieces.clear();
      this.#erasingAll = true;
      let erased: boolean;
      try {
        erased = this.#store.protection !== null || (await this.persist(null));
      } finally {
        this.#erasingAll = false;
      }
      if (!erased) {
        this.#pieces.reconcile(this.#state.record);
        this.#notice(NOTICES.clearUnconfirmed);
        return;
      }
      this.#publish({ retention: 'session' });
      if (!this.applyChange(defaultWorkspace(), true)) return;
      this.#publish({
        selectedDossierId: null,
        sheetExpanded: false,
        error: '',
        notice: this.#store.protection !== null ? NOTICES.clearedProtected : NOTICES.cleared,
      });
    });
  }

  chooseProfile(profile: Profile): void {
    // The choice holds for this window even when it cannot be kept.
    const kept = writeProfile(this.#profileStorage, profile);
    this.#publish({ profile, ...(kept ? {} : { error: PROFILE_NOT_SAVED_MESSAGE }) });
  }

  /** A storage event of another window; `key` null means its storage was cleared. */
  storageChanged(key: string | null): void {
    if (key !== null && key !== WORKSPACE_KEY && key !== ENCRYPTED_WORKSPACE_KEY) return;
    this.#store.detectExternalChange();
    if (this.#store.protection !== null && this.#state.protection === null) this.#fallBackToSession();
  }

  pageHidden(persisted: boolean): void {
    this.#cancelTextSave();
    this.#pieces.clear();
    // A page that is not kept for a back-forward return is gone: nothing may change it any more.
    if (!persisted) this.#pieces.dispose();
  }

  pageShown(persisted: boolean): void {
    if (persisted) this.#pieces.reconcile(this.#state.record);
  }

  #followDocuments(): void {
    this.#documentsFollower.follow(this.#state);
  }
}
