// The frame's keyboard: Escape postpones the sibling application's invitation
// while it shows; Ctrl+N opens the new-dossier window and Ctrl+F goes to the
// dossier search, only on the desktop with no window over it. The listener
// is added once per window and reads the frame's latest state.
import { useEffect, useRef } from 'react';
import { shortcutOf } from './shortcuts';

export interface FrameKeys {
  /** The invitation is on screen; Escape postpones it. */
  readonly invitationShown: boolean;
  postponeInvitation(): void;
  /** The desktop is mounted and no window covers it. */
  readonly enabled: boolean;
  newDossier(): void;
  /** Goes to the dossier search; null outside the dossiers section. */
  readonly search: (() => void) | null;
}

function onFrameKey(event: KeyboardEvent, keys: FrameKeys): void {
  if (keys.invitationShown && event.key === 'Escape' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    keys.postponeInvitation();
    return;
  }
  const shortcut = shortcutOf(event);
  if (shortcut === null || !keys.enabled) return;
  if (shortcut === 'new-dossier') {
    event.preventDefault();
    keys.newDossier();
  } else if (shortcut === 'search' && keys.search !== null) {
    event.preventDefault();
    keys.search();
  }
}

export function useFrameShortcuts(target: Window, keys: FrameKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKey = (event: Event) => onFrameKey(event as KeyboardEvent, latest.current);
    target.addEventListener('keydown', onKey);
    return () => target.removeEventListener('keydown', onKey);
  }, [target]);
}
