// The one error of opening a citation. `systemEffect` says whether the
// device may have been asked to open the page: "not-submitted" before the
// native opener was asked, "unknown" after (the browser may show it).
import { CodedError, type MessageTable } from '../lib/coded-error';

export type CitationOpeningCode =
  | 'destination_unavailable'
  | 'opening_in_progress'
  | 'session_expired'
  | 'session_unavailable'
  | 'clock_unavailable'
  | 'opening_cancelled'
  | 'opening_timeout'
  | 'opening_failed'
  | 'controller_closed'
  | 'invalid_configuration';

export type CitationSystemEffect = 'not-submitted' | 'unknown';

const MESSAGES: MessageTable<CitationOpeningCode> = {
  destination_unavailable: 'Cette citation ne propose pas de destination ouvrable.',
  opening_in_progress: 'Une ouverture est déjà en cours.',
  session_expired: 'La session a expiré.',
};
const UNCONFIRMED = 'L’ouverture de cette citation n’a pas pu être confirmée.';

export class CitationOpeningError extends CodedError<CitationOpeningCode> {
  override readonly name = 'CitationOpeningError';
  readonly systemEffect: CitationSystemEffect;

  constructor(code: CitationOpeningCode, systemEffect: CitationSystemEffect = 'not-submitted') {
    super(code, MESSAGES, UNCONFIRMED);
    this.systemEffect = systemEffect;
  }
}
