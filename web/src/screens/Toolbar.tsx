// The desktop's toolbar, which is also the window's drag region: the shell
// moves the window on a press on any element that carries its drag-region
// attribute (the pictures and words inside let presses through to them).
import type { RefObject } from 'react';
import type { Retention } from '../workspace/workspace-controller';
import { Icon } from '../ui/Icon';
import { SECTION_TITLES, storageText, TOOLBAR, type Section } from './screen-texts';

/** The shell's drag-region attribute. */
export const DRAG_REGION = { 'data-zorvik-drag-region': '' } as const;

export interface ToolbarProps {
  section: Section;
  pendingWrites: number;
  retention: Retention;
  connected: boolean;
  profileLabel: string;
  onOpenSettings: () => void;
  /** The profile button, which the frame focuses when the person comes back from the welcome. */
  profileButton?: RefObject<HTMLButtonElement | null> | undefined;
}

export function Toolbar({ section, pendingWrites, retention, connected, profileLabel, onOpenSettings, profileButton }: ToolbarProps) {
  return (
    <header className="toolbar" {...DRAG_REGION}>
      <div className="toolbar__brand" {...DRAG_REGION}>
        <img src="./zorvik-bee-or.svg" alt="" width={30} height={22} />
        <span className="toolbar__name">ZORVIK</span>
      </div>
      <div className="toolbar__centre" {...DRAG_REGION}>
        <span className="visually-hidden">{SECTION_TITLES[section]}</span>
      </div>
      <div className="toolbar__end">
        <button type="button" className="storage-indicator" title={TOOLBAR.storageTitle} onClick={onOpenSettings}>
          {pendingWrites > 0 && <span className="storage-indicator__hexagon" aria-hidden="true" />}
          {storageText(pendingWrites, retention)}
        </button>
        <button
          ref={profileButton}
          type="button"
          className="profile-button"
          aria-label={`${TOOLBAR.settingsName}${connected ? TOOLBAR.connectedName : profileLabel}`}
          onClick={onOpenSettings}
        >
          <Icon name="account" />
          <span className="profile-button__label">{connected ? TOOLBAR.connected : profileLabel}</span>
        </button>
      </div>
    </header>
  );
}
