// The confirmation before erasing the whole local work or one local dossier.
// While the deletion runs the window cannot be closed.
import { ActionButton } from '../ui/ActionButton';
import { Modal } from '../ui/Modal';
import { CONFIRM, dossierConfirmationText, type Confirmation } from './screen-texts';

export interface ConfirmationModalProps {
  kind: Confirmation;
  /** The dossier's title ("dossier" only). */
  dossierTitle: string;
  /** A protection state is set: only this window's copy goes. */
  protectedCopy: boolean;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function ConfirmationModal({ kind, dossierTitle, protectedCopy, busy, onConfirm, onClose }: ConfirmationModalProps) {
  const all = kind === 'all';
  const text = all ? (protectedCopy ? CONFIRM.allProtected : CONFIRM.all) : dossierConfirmationText(dossierTitle, protectedCopy);
  return (
    <Modal
      title={all ? CONFIRM.allTitle : CONFIRM.dossierTitle}
      onClose={onClose}
      busy={busy}
      className="modal--confirm"
      actions={
        <>
          {/* Beside the answers while the deletion runs. Its room is kept from the start (an
              unseen copy of the line), in the answers' row: the answers, where the person has
              just pressed, stay put, and the text above them keeps its room. */}
          <div className="modal__held-line">
            <p className="modal__status" role="status">
              {busy ? CONFIRM.running : ''}
            </p>
            <p className="modal__status" aria-hidden="true">
              {CONFIRM.running}
            </p>
          </div>
          <button type="button" className="button button--quiet" disabled={busy} onClick={onClose}>
            {CONFIRM.cancel}
          </button>
          <ActionButton className="button button--danger" disabled={busy} consequent onClick={onConfirm}>
            {all ? CONFIRM.allAction : CONFIRM.dossierAction}
          </ActionButton>
        </>
      }
    >
      <p>{text}</p>
      <p className="help">{CONFIRM.kept}</p>
    </Modal>
  );
}
