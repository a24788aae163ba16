// A small moving mark shown beside a busy text ("Analyse en cours…"): three
// hexagons lit in turn, so a wait of several seconds shows it is alive. It is
// drawn only; the text beside it says what runs.
import './activity-mark.css';

export function ActivityMark() {
  return (
    <span className="activity-mark" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}
