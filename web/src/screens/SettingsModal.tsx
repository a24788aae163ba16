// "Compte et réglages": the session, the profile, the retention of the
// work, and the exports and erasure of the whole local workspace (the
// window's answers, which stay in view). Its notice and error are the frame's
// messages, shown over the answers: in its body they would move the controls
// below them as they come and go.
import type { ReactNode } from 'react';
import type { ProtectionState } from '../protection/protection-state';
import type { Profile } from '../workspace/profile';
import type { Retention } from '../workspace/workspace-controller';
import { ActionButton } from '../ui/ActionButton';
import { Modal } from '../ui/Modal';
import { PROFILE_VIEWS } from './profiles';
import { ProtectionAlert } from './ProtectionAlert';
import { SETTINGS } from './screen-texts';

export interface SettingsModalProps {
  /** The session panel, when the page has one. */
  session: ReactNode;
  profile: Profile | null;
  retention: Retention;
  protection: ProtectionState | null;
  rawCopy: string | null;
  pendingWrites: number;
  inShell: boolean;
  onClose: () => void;
  onChangeProfile: () => void;
  onRetention: (retention: Retention) => void;
  onExportAll: () => void;
  onExportRaw: () => void;
  onClearAll: () => void;
}

export function SettingsModal(props: SettingsModalProps) {
  const { profile, retention, protection, pendingWrites, inShell } = props;
  // Off under a protection state; waiting, keeping the focus, while writes are pending (the
  // choice just pressed being applied).
  const choice = (value: Retention, title: string, text: string) => (
    <ActionButton
      className="retention-choice"
      aria-pressed={retention === value}
      disabled={protection !== null}
      waiting={pendingWrites > 0}
      onClick={() => props.onRetention(value)}
    >
      <span className="retention-choice__title">{title}</span>
      <span className="retention-choice__text">{text}</span>
    </ActionButton>
  );
  return (
    <Modal
      title={SETTINGS.title}
      onClose={props.onClose}
      className="modal--settings"
      actions={
        <>
          <button type="button" className="button" onClick={props.onExportAll}>
            {SETTINGS.exportAll}
          </button>
          <button type="button" className="button button--danger" onClick={props.onClearAll}>
            {SETTINGS.clearAll}
          </button>
        </>
      }
    >
      {props.session}
      <section className="settings-block" aria-labelledby="settings-profile">
        <h3 id="settings-profile">{SETTINGS.profile}</h3>
        {profile !== null && <p className="settings-block__value">{PROFILE_VIEWS[profile].label}</p>}
        <button type="button" className="button" onClick={props.onChangeProfile}>
          {SETTINGS.changeProfile}
        </button>
        <p className="help">{SETTINGS.profileHelp}</p>
      </section>
      <section className="settings-block" aria-labelledby="settings-keep">
        <h3 id="settings-keep">{SETTINGS.keep}</h3>
        <p className="help">{SETTINGS.keepHelp}</p>
        <div className="retention-choices">
          {choice('session', SETTINGS.sessionTitle, SETTINGS.sessionText)}
          {choice('device', SETTINGS.deviceTitle, inShell ? SETTINGS.deviceTextShell : SETTINGS.deviceTextPlain)}
        </div>
        {inShell && <p className="help">{SETTINGS.serverNote}</p>}
      </section>
      <ProtectionAlert protection={protection} rawCopy={props.rawCopy} onExportRaw={props.onExportRaw} />
    </Modal>
  );
}
