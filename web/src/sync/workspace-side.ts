// The local side of the synchronisation, over the workspace controller and
// the local documents: read a dossier, apply a merged view, make a dossier
// from an account dossier, ready the documents. Every change is stored
// before it is shown, and only while the screen that asked is mounted, the
// work is kept on the device ("device") and nothing else is storing or
// deleting; otherwise the answer is false and nothing changes.
import { isUuidV4 } from '../lib/uuid';
import type { WorkspaceController } from '../workspace/workspace-controller';
import { canonicalDossier, MAX_DOSSIERS, newDossier, type LocalDossier, type PreparationSheet, type WorkspaceRecord } from '../workspace/workspace-record';
import type { SyncLocalSide } from './dossier-sync-engine';
import { localView, sameView, type SharedView } from './shared-fields';

export interface SyncDocumentsControl {
  readonly ready: boolean;
  configure(dossierIds: readonly string[], retention: 'device'): Promise<unknown>;
}

export interface WorkspaceSyncSideOptions {
  controller: WorkspaceController;
  documents: SyncDocumentsControl;
  /** Whether the screen that made this side is still shown. */
  isMounted: () => boolean;
  /** The wall clock, ms since 1970. */
  now?: () => number;
}

export interface WorkspaceSyncSide extends SyncLocalSide {
  createLocal(localId: string, view: SharedView): Promise<boolean>;
  ensureDocuments(localId: string): Promise<boolean>;
}

/** A local text whose trimmed form already is the merged one keeps its own spelling (a final line break, say). */
function keep(local: string | undefined, merged: string): string {
  return local !== undefined && local.trim() === merged ? local : merged;
}

function sheetFor(question: string, at: string): PreparationSheet | null {
  return question === '' ? null : { question, facts: '', goal: '', documents: '', createdAt: at };
}

export function createWorkspaceSyncSide(options: WorkspaceSyncSideOptions): WorkspaceSyncSide {
  const { controller, documents, isMounted } = options;
  const now = options.now ?? (() => Date.now());

  const find = (record: WorkspaceRecord, id: string) => record.dossiers.find((dossier) => dossier.id === id) ?? null;

  function kept(): boolean {
    const state = controller.snapshot;
    return isMounted() && state.retention === 'device' && state.protection === null;
  }

  function mayChange(): boolean {
    const state = controller.snapshot;
    return kept() && !state.persisting && !state.clearing;
  }

  /** Stores the record, then shows it; false when either step did not happen. */
  function storeThenApply(record: WorkspaceRecord, next: WorkspaceRecord): Promise<boolean> {
    return controller.withPersisting(async () => {
      if (!(await controller.persist(next))) return false;
      // A deletion forced through meanwhile has the last word.
      if (controller.snapshot.record !== record) return false;
      return controller.applyChange(next, true, true);
    });
  }

  return Object.freeze({
    getLocal(localId: string): LocalDossier | null {
      return find(controller.snapshot.record, localId);
    },

    async applyLocal(localId: string, expected: SharedView, merged: SharedView): Promise<boolean> {
      if (!mayChange()) return false;
      const record = controller.snapshot.record;
      const dossier = find(record, localId);
      if (dossier === null || !sameView(localView(dossier), expected)) return false;
      const at = new Date(now()).toISOString();
      const sheet = dossier.preparation;
      const preparation = sheet !== null ? { ...sheet, question: keep(sheet.question, merged.question) } : sheetFor(merged.question, at);
      const { category: _c, related: _r, reference: _f, ...rest } = dossier;
      const updated = canonicalDossier({
        ...rest,
        title: keep(dossier.title, merged.title),
        notes: keep(dossier.notes, merged.notes),
        preparation,
        updatedAt: at,
        ...(merged.category !== '' ? { category: merged.category } : {}),
        ...(merged.related !== '' ? { related: keep(dossier.related, merged.related) } : {}),
        ...(merged.reference !== '' ? { reference: keep(dossier.reference, merged.reference) } : {}),
      });
      const next: WorkspaceRecord = { ...record, version: 2, dossiers: record.dossiers.map((entry) => (entry.id === localId ? updated : entry)) };
      return storeThenApply(record, next);
    },

    async createLocal(localId: string, view: SharedView): Promise<boolean> {
      if (!mayChange() || !isUuidV4(localId)) return false;
      const record = controller.snapshot.record;
      if (find(record, localId) !== null || record.dossiers.length >= MAX_DOSSIERS) return false;
      const time = now();
      let dossier: LocalDossier;
      try {
        const made = newDossier(view.title, sheetFor(view.question, new Date(time).toISOString()), localId, time, {
          category: view.category === '' ? null : view.category,
          related: view.related,
          reference: view.reference,
        });
        dossier = { ...made, notes: view.notes };
      } catch {
        return false;
      }
      return storeThenApply(record, { ...record, version: 2, dossiers: [dossier, ...record.dossiers] });
    },

    async ensureDocuments(localId: string): Promise<boolean> {
      if (!kept() || find(controller.snapshot.record, localId) === null) return false;
      for (let attempt = 0; attempt === 0 || (attempt < 2 && !documents.ready); attempt += 1) {
        try {
          await documents.configure(
            controller.snapshot.record.dossiers.map((dossier) => dossier.id),
            'device',
          );
        } catch {
          // A failed configuration is tried once more.
        }
      }
      return documents.ready && isMounted() && find(controller.snapshot.record, localId) !== null;
    },
  });
}
