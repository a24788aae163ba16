// The invitation card to the sibling application, at the left of the content
// area's foot, where it hides no control and moves none. It takes no focus:
// the work beside it goes on. The close button (and Escape, which the frame
// handles) means "later".
import { Icon } from '../ui/Icon';
import { TESSIL } from './screen-texts';
import { TESSIL_MOVEMENT_ADDRESS } from './tessil-app';

export interface TessilInvitationProps {
  message: string;
  onOpen: () => void;
  onLater: () => void;
  onNever: () => void;
}

export function TessilInvitation({ message, onOpen, onLater, onNever }: TessilInvitationProps) {
  return (
    <aside className="tessil-invitation" aria-labelledby="tessil-invitation-title">
      <button type="button" className="icon-button tessil-invitation__close" aria-label={TESSIL.close} onClick={onLater}>
        <Icon name="close" />
      </button>
      <img className="tessil-invitation__icon" src="./tessil-app-icon.png" alt="" width={48} height={48} />
      <p className="kicker">{TESSIL_MOVEMENT_ADDRESS.toUpperCase()}</p>
      <h2 id="tessil-invitation-title" className="tessil-invitation__title">
        {TESSIL.title}
      </h2>
      <p className="tessil-invitation__text">{TESSIL.text}</p>
      <div className="tessil-invitation__actions">
        <button type="button" className="button button--primary" onClick={onOpen}>
          {TESSIL.open}
        </button>
        <button type="button" className="button button--quiet" onClick={onLater}>
          {TESSIL.later}
        </button>
        <button type="button" className="button button--quiet" onClick={onNever}>
          {TESSIL.never}
        </button>
      </div>
      {/* After the buttons: its coming moves none of them. */}
      {message !== '' && (
        <p className="tessil-invitation__status" role="status">
          {message}
        </p>
      )}
    </aside>
  );
}
