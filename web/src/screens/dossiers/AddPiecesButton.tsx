// The button that opens the file picker to add pieces to the dossier shown.
import { Icon } from '../../ui/Icon';
import { VIEW_TEXTS } from './view-texts';

export function AddPiecesButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <button type="button" className="button button--quiet" disabled={disabled} onClick={onClick}>
      <Icon name="upload" />
      {VIEW_TEXTS.addPieces}
    </button>
  );
}
