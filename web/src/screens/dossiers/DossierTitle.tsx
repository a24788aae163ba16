// The dossier's title in the reading pane's toolbar, and its renaming: a
// field that Enter ends and Escape cancels; on leaving the field a trimmed,
// non-empty title that differs from the current one is applied.
import { useRef, useState } from 'react';
import { Icon } from '../../ui/Icon';
import { VIEW_TEXTS } from './view-texts';

/** The screens let a title be typed up to this length. */
export const TITLE_MAX_LENGTH = 200;

export interface DossierTitleProps {
  title: string;
  rename: (title: string) => void;
}

export function DossierTitle({ title, rename }: DossierTitleProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const cancelled = useRef(false);
  const titleButton = useRef<HTMLButtonElement>(null);

  function start(): void {
    cancelled.current = false;
    setDraft(title);
  }

  function end(): void {
    if (draft === null) return;
    const next = draft.trim();
    if (!cancelled.current && next !== '' && next !== title) rename(next);
    cancelled.current = false;
    setDraft(null);
    // Back to the title once the field is gone.
    requestAnimationFrame(() => titleButton.current?.focus());
  }

  if (draft !== null) {
    return (
      <input
        className="zv-title-field"
        type="text"
        aria-label={VIEW_TEXTS.titleField}
        maxLength={TITLE_MAX_LENGTH}
        value={draft}
        autoFocus
        onChange={(event) => setDraft(event.currentTarget.value)}
        onBlur={end}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            cancelled.current = true;
            event.currentTarget.blur();
          }
        }}
      />
    );
  }
  return (
    <button ref={titleButton} type="button" className="zv-title" title={VIEW_TEXTS.rename} onClick={start}>
      <span className="zv-title__text">{title === '' ? VIEW_TEXTS.untitled : title}</span>
      <Icon name="edit" />
    </button>
  );
}
