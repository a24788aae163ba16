// "Créer un dossier": the dossier's name and, folded, its details. A refused
// creation leaves the window open with the reason, after its button.
import { useEffect, useRef } from 'react';
import type { Profile } from '../workspace/profile';
import type { DossierDetailsInput } from '../workspace/workspace-controller';
import { Modal } from '../ui/Modal';
import { DossierDetailsFields, type DossierDetailField } from './dossiers';
import { CREATE, TITLE_MAX } from './screen-texts';

export interface CreateDossierModalProps {
  title: string;
  details: DossierDetailsInput;
  profile: Profile | null;
  /** The sheet goes with the new dossier (Dialogue section, a sheet exists). */
  withSheet: boolean;
  /** Why the last submission was refused, or empty. */
  message: string;
  onTitle: (title: string) => void;
  onDetail: (field: DossierDetailField, value: string) => void;
  onSubmit: () => void;
  onClose: () => void;
}

export function CreateDossierModal(props: CreateDossierModalProps) {
  const titleField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    titleField.current?.focus();
  }, []);
  return (
    <Modal title={CREATE.title} onClose={props.onClose} className="modal--create">
      <form
        className="create-form"
        onSubmit={(event) => {
          event.preventDefault();
          props.onSubmit();
        }}
      >
        <label htmlFor="new-title">{CREATE.name}</label>
        <input
          ref={titleField}
          id="new-title"
          required
          maxLength={TITLE_MAX}
          placeholder={CREATE.placeholder}
          value={props.title}
          onChange={(event) => props.onTitle(event.target.value)}
        />
        <details className="fold">
          <summary>{CREATE.more}</summary>
          <DossierDetailsFields idPrefix="new" profile={props.profile} details={props.details} onChange={props.onDetail} />
        </details>
        {props.withSheet && <p className="help">{CREATE.sheetJoined}</p>}
        <div className="modal__actions">
          <button type="submit" className="button button--primary">
            {CREATE.submit}
          </button>
        </div>
        {/* After the button: the window grows downwards and nothing moves. */}
        {props.message !== '' && (
          <p className="alert" role="alert">
            {props.message}
          </p>
        )}
      </form>
    </Modal>
  );
}
