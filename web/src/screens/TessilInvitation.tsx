// The invitation card to the sibling application, at the bottom left of the
// content area (over the whole width of a narrow window), above what it lies
// over: it moves nothing. It never shows over what the person is using, and
// waits, laid out but unseen and out of reach, while that lies in its place
// (`waiting`, use-clear-place.ts). It takes no focus: the work beside it goes
// on. Its text scrolls when the window is too low for all of it; its buttons
// stay in view. The close button (and Escape, which the frame handles) means
// "later".
import type { Ref } from 'react';
import { Icon } from '../ui/Icon';
import { TESSIL } from './screen-texts';
import { TESSIL_MOVEMENT_ADDRESS } from './tessil-app';

export interface TessilInvitationProps {
  message: string;
  /** Its place is not clear yet: it is laid out unseen. */
  waiting: boolean;
  onOpen: () => void;
  onLater: () => void;
  onNever: () => void;
  ref?: Ref<HTMLElement>;
}

export function TessilInvitation({ message, waiting, onOpen, onLater, onNever, ref }: TessilInvitationProps) {
  return (
    <aside
      ref={ref}
      className={waiting ? 'tessil-invitation tessil-invitation--waiting' : 'tessil-invitation'}
      aria-labelledby="tessil-invitation-title"
      aria-hidden={waiting ? true : undefined}
      inert={waiting}
    >
      <button type="button" className="icon-button tessil-invitation__close" aria-label={TESSIL.close} onClick={onLater}>
        <Icon name="close" />
      </button>
      <div className="tessil-invitation__body">
        <img className="tessil-invitation__icon" src="./tessil-app-icon.png" alt="" width={48} height={48} />
        <p className="kicker tessil-invitation__kicker">{TESSIL_MOVEMENT_ADDRESS.toUpperCase()}</p>
        <h2 id="tessil-invitation-title" className="tessil-invitation__title">
          {TESSIL.title}
        </h2>
        <p className="tessil-invitation__text">{TESSIL.text}</p>
      </div>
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
