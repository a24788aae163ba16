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

import { systemClock, type Clock } from '../lib/clock';
import type { ProtectionState } from '../protection/protection-state';
import type { LocalWorkspaceStore } from './local-workspace-store';
import { readProfile, writeProfile, PROFILE_NOT_SAVED_MESSAGE, type Profile, type TextStorage } from './profile';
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

export type Retention = 'device' | 'session';

export const NOTICES = Object.freeze({
  busy: 'Une opération de conservation est en cours. Attendez sa fin pour modifier ce travail.',
  spaceClosed: 'Cet espace n’est plus disponible pour cette modification. Rouvrez l’application pour continuer.',
  sheetReady: 'Votre fiche de préparation est prête. Elle reprend vos informations, sans analyse juridique.',
  blankQuestion: 'Écrivez votre question pour préparer une fiche.',
  dossierLimit: 'Vous avez atteint 200 dossiers. Exportez et supprimez un dossier pour en créer un autre.',
  dossierCreated: 'Dossier créé.',
  storedOnDevice: 'Vos questions et dossiers sont enregistrés dans le stockage de cette application sur cet appareil.',
  storedCopyErased: 'La copie conservée dans le stockage a été supprimée. Le travail ouvert reste dans cette fenêtre.',
  deletionUnconfirmed: 'La suppression du dossier enregistré n’a pas été confirmée. Le dossier reste ouvert.',
  dossierRemoved: 'Dossier retiré de la liste. Les exports déjà enregistrés restent sous votre contrôle.',
  clearUnconfirmed:
    'Les pièces TXT ont été retirées de la mémoire. La suppression des notes enregistrées n’a pas été confirmée ; vos notes ouvertes restent disponibles.',
  clearedProtected: 'Le travail de cette fenêtre a été effacé. La copie enregistrée protégée reste intacte.',
  cleared: 'Vos questions et dossiers ont été effacés de cet espace. Les exports déjà enregistrés restent sous votre contrôle.',
});

export const DOCUMENTS_UNCONFIRMED_MESSAGE =
  'La mise à jour des documents n’a pas pu être confirmée. Vérifiez leur conservation avant de fermer l’application.';

/** The register of memory-only pieces: the gate every change passes. */
export interface PiecesGate {
  reconcile(record: unknown): boolean;
  clear(): void;
  dispose(): void;
}

/** The local documents as the controller drives them. */
export interface WorkspaceDocuments {
  suspend(): void;
  configure(dossierIds: readonly string[], retention: Retention): Promise<unknown>;
}

/** What the screens do on the controller's behalf (section, search field, focus). */
export interface WorkspaceScreenHooks {
  /** Shows the Dossiers section with an empty dossier search. */
  showDossiers?(): void;
  focusQuestion?(): void;
}

export interface WorkspaceControllerOptions {
  store: LocalWorkspaceStore;
  pieces: PiecesGate;
  documents: WorkspaceDocuments;
  /** Where the profile choice is kept (the page's local storage), or null. */
  profileStorage: TextStorage | null;
  /** Cancels a text save in progress. */
  cancelTextSave?: () => void;
  screens?: WorkspaceScreenHooks;
  clock?: Pick<Clock, 'wallNow'>;
}

export type DossierField = 'title' | 'notes' | 'category' | 'related' | 'reference';

export interface DossierDetailsInput {
  readonly category: string;
  readonly related: string;
  readonly reference: string;
}

export interface WorkspaceSnapshot {
  readonly record: WorkspaceRecord;
  readonly retention: Retention;
  readonly protection: ProtectionState | null;
  /** The unreadable stored text, offered for a raw export while the copy is corrupt. */
  readonly rawCopy: string | null;
  readonly pendingWrites: number;
  /** A retention switch, a version upgrade or a synchronisation write runs. */
  readonly persisting: boolean;
  /** A deletion (one dossier or everything) runs. */
  readonly clearing: boolean;
  readonly documentsReady: boolean;
  readonly documentsError: string;
  readonly notice: string;
  /** Counts the notices shown, so a notice repeated word for word still counts as a newer one. */
  readonly noticeId: number;
  readonly error: string;
  readonly profile: Profile | null;
  readonly selectedDossierId: string | null;
  readonly sheetExpanded: boolean;
}

function uniqueSortedIds(record: WorkspaceRecord): string[] {
  return [...new Set(record.dossiers.map((dossier) => dossier.id))].sort();
}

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
  #documentsKey = '';
  #documentsGeneration = 0;
  #documentsRun: Promise<void> = Promise.resolve();

  constructor(options: WorkspaceControllerOptions) {
    this.#store = options.store;
    this.#pieces = options.pieces;
    this.#documents = options.documents;
    this.#profileStorage = options.profileStorage;
    this.#cancelTextSave = options.cancelTextSave ?? (() => undefined);
    this.#screens = options.screens ?? {};
    this.#clock = options.clock ?? systemClock;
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
    return this.#documentsRun;
  }

  #publish(patch: Partial<WorkspaceSnapshot>): void {
    const noticeId = patch.notice !== undefined && patch.notice !== '' ? this.#state.noticeId + 1 : this.#state.noticeId;
    this.#state = { ...this.#state, ...patch, noticeId };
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

  // Whenever the dossier ids, the retention or the protection change, the
  // documents are configured again; a newer change voids an older run.
  #followDocuments(): void {
    const { record, retention, protection } = this.#state;
    const key = JSON.stringify([uniqueSortedIds(record), retention, protection]);
    if (key === this.#documentsKey) return;
    this.#documentsKey = key;
    const generation = ++this.#documentsGeneration;
    this.#state = { ...this.#state, documentsReady: false, documentsError: '' };
    if (protection !== null) {
      this.#documents.suspend();
      this.#documentsRun = Promise.resolve();
      return;
    }
    const ids = record.dossiers.map((dossier) => dossier.id);
    const current = () => generation === this.#documentsGeneration;
    this.#documentsRun = (async () => {
      // Let the change that started this run finish publishing first.
      await Promise.resolve();
      try {
        if (retention === 'device' && !(await this.upgradeVersion())) return;
        if (!current()) return;
        await this.#documents.configure(ids, retention);
        if (current()) this.#publish({ documentsReady: true });
      } catch {
        if (current()) this.#publish({ documentsError: DOCUMENTS_UNCONFIRMED_MESSAGE });
      }
    })();
  }
}

/** Ties the controller to the window's storage events and page hide and show; the answer unties it. */
export function bindWorkspaceWindow(target: EventTarget, controller: WorkspaceController): () => void {
  const onStorage = (event: Event) => controller.storageChanged((event as StorageEvent).key);
  const onHide = (event: Event) => controller.pageHidden((event as PageTransitionEvent).persisted === true);
  const onShow = (event: Event) => controller.pageShown((event as PageTransitionEvent).persisted === true);
  target.addEventListener('storage', onStorage);
  target.addEventListener('pagehide', onHide);
  target.addEventListener('pageshow', onShow);
  return () => {
    target.removeEventListener('storage', onStorage);
    target.removeEventListener('pagehide', onHide);
    target.removeEventListener('pageshow', onShow);
  };
}
