// Keeps the local documents in step with the workspace: whenever the dossier
// ids, the retention or the protection change, the documents are configured
// again (after the record is upgraded, for documents kept on the device); a
// newer change voids an older run. While anything is protected the documents
// stay suspended. The workspace controller asks `restarts` before it
// publishes, so the snapshot that brings new grounds already shows the
// documents not ready.
import type { ProtectionState } from '../protection/protection-state';
import type { Retention, WorkspaceDocuments } from './workspace-controller-types';
import { DOCUMENTS_UNCONFIRMED_MESSAGE } from './workspace-notices';
import type { WorkspaceRecord } from './workspace-record';

/** What the documents follow. */
export interface DocumentsGrounds {
  readonly record: WorkspaceRecord;
  readonly retention: Retention;
  readonly protection: ProtectionState | null;
}

export interface DocumentsFollowerHooks {
  readonly documents: WorkspaceDocuments;
  /** Writes the record as version 2 before documents are kept on the device; false when it was not. */
  upgradeVersion(): Promise<boolean>;
  /** The latest run's outcome. */
  settled(outcome: { documentsReady: true } | { documentsError: string }): void;
}

function groundsKey({ record, retention, protection }: DocumentsGrounds): string {
  const ids = [...new Set(record.dossiers.map((dossier) => dossier.id))].sort();
  return JSON.stringify([ids, retention, protection]);
}

export class DocumentsFollower {
  readonly #hooks: DocumentsFollowerHooks;
  #key = '';
  #generation = 0;
  #run: Promise<void> = Promise.resolve();

  constructor(hooks: DocumentsFollowerHooks) {
    this.#hooks = hooks;
  }

  /** The latest run (tests and start-up await it). */
  get settled(): Promise<void> {
    return this.#run;
  }

  /** Whether following `grounds` starts a new run: the documents are then not ready. */
  restarts(grounds: DocumentsGrounds): boolean {
    return groundsKey(grounds) !== this.#key;
  }

  /** Starts a run when the grounds changed since the last one. */
  follow(grounds: DocumentsGrounds): void {
    const { record, retention, protection } = grounds;
    const key = groundsKey(grounds);
    if (key === this.#key) return;
    this.#key = key;
    const generation = ++this.#generation;
    const hooks = this.#hooks;
    if (protection !== null) {
      hooks.documents.suspend();
      this.#run = Promise.resolve();
      return;
    }
    const ids = record.dossiers.map((dossier) => dossier.id);
    const current = () => generation === this.#generation;
    this.#run = (async () => {
      // Let the change that started this run finish publishing first.
      await Promise.resolve();
      try {
        if (retention === 'device' && !(await hooks.upgradeVersion())) return;
        if (!current()) return;
        await hooks.documents.configure(ids, retention);
        if (current()) hooks.settled({ documentsReady: true });
      } catch {
        if (current()) hooks.settled({ documentsError: DOCUMENTS_UNCONFIRMED_MESSAGE });
      }
    })();
  }
}
