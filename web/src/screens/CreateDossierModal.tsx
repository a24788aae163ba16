// "Créer un dossier": the dossier's name and, folded, its details, with the
// window's answer "Créer le dossier" (the form's submit button, kept in view
// under it). A refused creation leaves the window open with the reason, over
// the button.
import { useEffect, useId, useRef } from 'react';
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
  const formId = useId();
  useEffect(() => {
    titleField.current?.focus();
  }, []);
  return (
    <Modal
      title={CREATE.title}
      onClose={props.onClose}
      className="modal--create"
      actions={
        <button type="submit" form={formId} className="button button--primary">
          {CREATE.submit}
        </button>
      }
      note={
        props.message !== '' ? (
          <p className="alert" role="alert">
            {props.message}
          </p>
        ) : null
      }
    >
      <form
        id={formId}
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
      </form>
    </Modal>
  );
}
