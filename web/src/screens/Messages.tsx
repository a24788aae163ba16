// The messages of the desktop, in a band under the content area, at the
// right (over an open window, inside it and just below its frame, so they
// stay above it, usable, and clear of its controls): the error, the
// protection state, the notice, the documents' error, the synchronisation's
// message and a running text save. The band takes its room from the foot of
// the section's view, so their coming and going neither covers nor moves a
// control.
import type { ProtectionState } from '../protection/protection-state';
import type { SyncMessage } from '../sync/sync-messages';
import { ActivityMark } from '../ui/ActivityMark';
import { Icon } from '../ui/Icon';
import { ProtectionAlert } from './ProtectionAlert';
import { MESSAGES } from './screen-texts';

export interface MessagesProps {
  /** Shown inside a window open over the page. */
  overWindow: boolean;
  error: string;
  protection: ProtectionState | null;
  rawCopy: string | null;
  notice: string;
  documentsError: string;
  sync: SyncMessage | null;
  /** A synchronisation or a pull runs: its message is the busy text. */
  syncBusy: boolean;
  saving: boolean;
  onExportRaw: () => void;
  onDismissNotice: () => void;
  onDismissSync: () => void;
  onInterruptSave: () => void;
}

function Dismiss({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="icon-button message__close" aria-label={MESSAGES.closeMessage} onClick={onClick}>
      <Icon name="close" />
    </button>
  );
}

export function Messages(props: MessagesProps) {
  const { sync } = props;
  return (
    <div className={props.overWindow ? 'messages messages--over-window' : 'messages'}>
      {props.error !== '' && (
        <p className="alert" role="alert">
          {props.error}
        </p>
      )}
      <ProtectionAlert protection={props.protection} rawCopy={props.rawCopy} onExportRaw={props.onExportRaw} />
      {props.notice !== '' && (
        <div className="notice message" role="status">
          <p>{props.notice}</p>
          <Dismiss onClick={props.onDismissNotice} />
        </div>
      )}
      {props.documentsError !== '' && (
        <p className="alert" role="alert">
          {props.documentsError}
        </p>
      )}
      {sync !== null && (
        <div className={sync.alert ? 'alert message' : 'notice message'} role={sync.alert ? 'alert' : 'status'}>
          <p>
            {props.syncBusy && !sync.alert ? <ActivityMark /> : null}
            {sync.text}
          </p>
          <Dismiss onClick={props.onDismissSync} />
        </div>
      )}
      {props.saving && (
        <p className="notice" role="status">
          {MESSAGES.saving}
          <button type="button" className="button button--quiet" onClick={props.onInterruptSave}>
            {MESSAGES.interrupt}
          </button>
        </p>
      )}
    </div>
  );
}
