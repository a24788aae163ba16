// Keeps a local dossier and its account dossier in step, on the user's
// request, one dossier at a time, and brings in the account dossiers that
// have no local twin yet.
//
// The six shared fields are merged three ways against the last agreed view:
// a change made on one side only travels to the other; a field changed on
// both sides to different values is a conflict, and nothing is overwritten.
// A change sent to the account is first recorded in the journal with its
// idempotency key; an answer that is lost leaves it there, and the next
// synchronisation (within the replay window) sends the very same change
// again, so the account never gets a dossier twice. The eligible documents
// (PDF and text, at most 10 MiB) are then exchanged both ways.
//
//   const engine = createDossierSyncEngine({ client, files, documents, journal, ...localSide });
//   const result = await engine.synchronize(localId);   // never rejects
//   syncMessage(result, ...)                              // what the screens show
//
// Its parts share one context (sync-engine-context.ts): the settings, the
// engine's runs (one operation at a time) and the journal as the engine holds
// it (sync-engine-journal.ts), each state kept by its one owner. The parts are
// the changes recorded and sent under their key (sync-pending.ts), one
// dossier's synchronisation (sync-dossier.ts), the exchange of its documents
// (sync-documents.ts), the bringing in of account dossiers (sync-pull.ts), and
// the results with their reasons (sync-results.ts). Here the engine is made
// and disposed.
import { createSyncEngineContext } from './sync-engine-context';
import type { DossierSyncEngine, DossierSyncEngineOptions } from './sync-engine-types';
import { synchronize } from './sync-dossier';
import { pullNew } from './sync-pull';

export { REPLAY_WINDOW_MS } from './sync-pending';
export { SYNC_MESSAGES } from './sync-results';
export type {
  DossierSyncEngine,
  DossierSyncEngineOptions,
  FileCounts,
  PullResult,
  SyncDocuments,
  SyncDossiersClient,
  SyncFilesClient,
  SyncLocalSide,
  SyncResult,
  SyncStatus,
} from './sync-engine-types';

export function createDossierSyncEngine(options: DossierSyncEngineOptions): DossierSyncEngine {
  const ctx = createSyncEngineContext(options);
  return Object.freeze({
    synchronize: (localId: string) => synchronize(ctx, localId),
    pullNew: () => pullNew(ctx),
    dispose: () => ctx.runs.dispose(),
  });
}
