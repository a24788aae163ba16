// The Dossiers section while no dossier is selected: an empty list pane and
// a reading pane that says what to do next.
import { Icon } from '../ui/Icon';
import { DOSSIERS_EMPTY } from './screen-texts';

export interface DossiersEmptyProps {
  hasDossiers: boolean;
  onCreate: () => void;
}

export function DossiersEmpty({ hasDossiers, onCreate }: DossiersEmptyProps) {
  return (
    <div className="dossiers-split">
      <section className="list-pane">
        <p className="kicker">{DOSSIERS_EMPTY.kicker}</p>
        <h2>{DOSSIERS_EMPTY.heading}</h2>
        <p className="help">{DOSSIERS_EMPTY.choose}</p>
      </section>
      <section className="reading-pane empty-state">
        <img className="empty-state__emblem" src="./alveole/registre.svg" alt="" width={120} height={138} />
        <h2>{hasDossiers ? DOSSIERS_EMPTY.pickTitle : DOSSIERS_EMPTY.firstTitle}</h2>
        <p>{hasDossiers ? DOSSIERS_EMPTY.pickText : DOSSIERS_EMPTY.firstText}</p>
        {!hasDossiers && (
          <button type="button" className="button button--primary" onClick={onCreate}>
            <Icon name="plus" />
            <span>{DOSSIERS_EMPTY.create}</span>
          </button>
        )}
      </section>
    </div>
  );
}
