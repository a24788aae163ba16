// What the screen tree stands on, gathered in one place so tests can give
// their own: the page's storages and lock, the local documents, the clock,
// the window whose events it follows, the shell's commands, and the makers of
// the local exporter and of the synchronisation.
//
//   const parts = createWorkspaceParts(pageScreensEnvironment(), hooks);
//   parts.controller.snapshot.record ...
import { hasShellMarker } from '../native/platform';
import { localDocumentStore } from '../storage/page-store';
import type { LocalDocumentStore } from '../documents/store';
import { MemoryPiecesRegister } from '../documents/memory-pieces';
import { createLocalExporter, type LocalExporter } from '../export/local-exporter';
import { systemClock, type Clock } from '../lib/clock';
import { findShellCommands, type InvokeFunction } from '../native/invoke';
import { workspaceStorage } from '../storage/protected-storage';
import { SyncState } from '../sync/sync-state';
import { LocalWorkspaceStore } from '../workspace/local-workspace-store';
import type { TextStorage } from '../workspace/profile';
import { WorkspaceController, type WorkspaceScreenHooks } from '../workspace/workspace-controller';
import { pageLocalStorage, pageLocks, workspaceLock, type WorkspaceLock, type WorkspaceStorage } from '../workspace/workspace-storage';

export interface ScreensEnvironment {
  /** The page's local storage: the profile and the invitation state live there. */
  readonly localStorage: TextStorage | null;
  /** Where the workspace record is kept (sealed inside the shell), or null. */
  readonly workspaceStorage: () => WorkspaceStorage | null;
  readonly workspaceLock: WorkspaceLock | null;
  readonly documents: LocalDocumentStore;
  readonly clock: Clock;
  /** The window: storage events, page hide and show, keys, the next frame. */
  readonly window: Window;
  /** The shell's internals marker is on the window. */
  readonly inShell: boolean;
  /** The shell's invoke function, or null outside the shell. */
  readonly invoke: InvokeFunction | null;
  readonly createExporter: () => LocalExporter;
  readonly createSync: () => SyncState;
}

export function pageScreensEnvironment(): ScreensEnvironment {
  const commands = findShellCommands();
  const storage = pageLocalStorage();
  return {
    localStorage: storage,
    workspaceStorage: () => workspaceStorage(storage),
    workspaceLock: workspaceLock(pageLocks()),
    documents: localDocumentStore,
    clock: systemClock,
    window,
    inShell: hasShellMarker(window),
    invoke: commands === null ? null : commands.invoke.bind(commands),
    createExporter: () => createLocalExporter(),
    createSync: () => new SyncState(),
  };
}

export interface WorkspaceParts {
  readonly controller: WorkspaceController;
  readonly pieces: MemoryPiecesRegister;
}

/**
 * Makes the workspace store, the memory pieces register and the controller of
 * one screen tree. `cancelTextSave` reaches whichever local exporter is
 * current when a deletion or a page hide asks for it.
 */
export function createWorkspaceParts(
  environment: ScreensEnvironment,
  hooks: WorkspaceScreenHooks,
  cancelTextSave: () => void,
): WorkspaceParts {
  const store = new LocalWorkspaceStore(environment.workspaceStorage(), environment.workspaceLock);
  const pieces = new MemoryPiecesRegister(store.workspace);
  const controller = new WorkspaceController({
    store,
    pieces,
    documents: environment.documents,
    profileStorage: environment.localStorage,
    cancelTextSave,
    screens: hooks,
    clock: environment.clock,
  });
  return { controller, pieces };
}
