// The button that opens the file picker to add pieces to the dossier shown.
// While pieces are being added it waits, keeping the focus.
import { ActionButton } from '../../ui/ActionButton';
import { Icon } from '../../ui/Icon';
import { VIEW_TEXTS } from './view-texts';

export function AddPiecesButton({ disabled, adding, onClick }: { disabled: boolean; adding: boolean; onClick: () => void }) {
  return (
    <ActionButton className="button button--quiet" disabled={disabled} waiting={adding} onClick={onClick}>
      <Icon name="upload" />
      {VIEW_TEXTS.addPieces}
    </ActionButton>
  );
}
