// The workspace controller's ties to its window: other windows' storage
// writes, and the page hidden or shown again (the back-forward cache).

/** What the controller answers to (WorkspaceController). */
export interface WorkspaceWindowEvents {
  /** A storage event of another window; `key` null means its storage was cleared. */
  storageChanged(key: string | null): void;
  pageHidden(persisted: boolean): void;
  pageShown(persisted: boolean): void;
}

/** Ties the controller to the window's storage events and page hide and show; the answer unties it. */
export function bindWorkspaceWindow(target: EventTarget, controller: WorkspaceWindowEvents): () => void {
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
