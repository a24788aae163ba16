// The sidebar's link to the sibling application's store page.
import { TESSIL } from './screen-texts';

export interface TessilLinkProps {
  onOpen: () => void;
  /** Why the last opening failed, or empty. */
  message: string;
}

export function TessilLink({ onOpen, message }: TessilLinkProps) {
  return (
    <div className="tessil-link">
      <button type="button" className="tessil-link__button" title={TESSIL.linkTitle} onClick={onOpen}>
        <img src="./tessil-app-icon.png" alt="" width={20} height={20} />
        <span>{TESSIL.linkText}</span>
        <span aria-hidden="true">↗</span>
      </button>
      {message !== '' && (
        <p className="tessil-link__status" role="status">
          {message}
        </p>
      )}
    </div>
  );
}
