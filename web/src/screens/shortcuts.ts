// The frame's keyboard shortcuts: Ctrl (or Command) with a letter, without
// Alt or Shift. N opens the new-dossier window; F goes to the dossier search.
// (O belongs to the dossier documents view.)

export type Shortcut = 'new-dossier' | 'search';

export type ShortcutKeys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

export function shortcutOf(event: ShortcutKeys): Shortcut | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return null;
  switch (event.key.toLowerCase()) {
    case 'n':
      return 'new-dossier';
    case 'f':
      return 'search';
    default:
      return null;
  }
}
