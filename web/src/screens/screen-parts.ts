// What one mounted frame is made of: the workspace parts (controller, stores),
// the workspace's side of the synchronisation and the first local exporter.
// Made once per frame; the hooks reach the frame's current state.
import type { RefObject } from 'react';
import type { LocalExporter } from '../export/local-exporter';
import type { SyncLocalSide } from '../sync/dossier-sync-engine';
import { createWorkspaceSyncSide } from '../sync/workspace-side';
import type { WorkspaceSnapshot } from '../workspace/workspace-controller';
import { createWorkspaceParts, type ScreensEnvironment, type WorkspaceParts } from './screens-environment';

export interface ScreenParts extends WorkspaceParts {
  readonly side: SyncLocalSide;
  readonly subscribeWorkspace: (listener: () => void) => () => void;
  readonly workspaceSnapshot: () => WorkspaceSnapshot;
}

export interface ScreenPartsHooks {
  showDossiers(): void;
  focusQuestion(): void;
  cancelTextSave(): void;
  isMounted(): boolean;
  /** Receives the first local exporter. */
  exporter: RefObject<LocalExporter | null>;
}

export function makeScreenParts(env: ScreensEnvironment, hooks: ScreenPartsHooks): ScreenParts {
  hooks.exporter.current = env.createExporter();
  const workspace = createWorkspaceParts(
    env,
    { showDossiers: hooks.showDossiers, focusQuestion: hooks.focusQuestion },
    hooks.cancelTextSave,
  );
  const side = createWorkspaceSyncSide({
    controller: workspace.controller,
    documents: env.documents,
    isMounted: hooks.isMounted,
    now: () => env.clock.wallNow(),
  });
  return {
    ...workspace,
    side,
    subscribeWorkspace: workspace.controller.subscribe.bind(workspace.controller),
    workspaceSnapshot: () => workspace.controller.snapshot,
  };
}
