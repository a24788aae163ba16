// The welcome screen: the bee emblem, the question "Vous êtes…" and the
// profile picker; with a profile already chosen, a way back to the work.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { freePointer } from '../ui/reveal';
import type { Profile } from '../workspace/profile';
import { ProfilePicker } from './ProfilePicker';
import { WELCOME } from './screen-texts';

export interface WelcomeScreenProps {
  profile: Profile | null;
  onChoose: (profile: Profile) => void;
  onBack: () => void;
  protectionMessage: string | null;
  error: string;
  sessionConfigured: boolean;
}

export function WelcomeScreen({ profile, onChoose, onBack, protectionMessage, error, sessionConfigured }: WelcomeScreenProps) {
  // Come back to from the desktop ("Changer de profil"), the welcome takes the
  // focus on the profile now chosen: the control the person left is gone. It
  // comes where no cell lies under the pointer that pressed.
  const picker = useRef<HTMLDivElement>(null);
  const [cameBack] = useState(profile !== null);
  useLayoutEffect(() => {
    if (cameBack) freePointer(document);
  }, [cameBack]);
  useEffect(() => {
    if (cameBack) picker.current?.querySelector<HTMLElement>('[aria-pressed="true"]')?.focus({ preventScroll: true });
  }, [cameBack]);
  // A press on the screen itself leaves the focus there rather than on nothing.
  return (
    <main className="welcome" tabIndex={-1}>
      <div className="welcome__inner">
        <img className="welcome__emblem" src="./alveole/abeille.svg" alt={WELCOME.emblemAlt} width={170} height={196} />
        <h1 className="welcome__heading">{WELCOME.heading}</h1>
        <p className="welcome__question">{WELCOME.question}</p>
        <ProfilePicker ref={picker} current={profile} onChoose={onChoose} />
        {profile !== null && (
          <button type="button" className="button button--quiet welcome__back" onClick={onBack}>
            {WELCOME.back}
          </button>
        )}
        <p className="welcome__note">
          {WELCOME.note}
          <br />
          {WELCOME.noteSecond}
        </p>
        {protectionMessage !== null && (
          <p className="alert" role="alert">
            {protectionMessage}
          </p>
        )}
        {error !== '' && (
          <p className="alert" role="alert">
            {error}
          </p>
        )}
        {!sessionConfigured && (
          <p className="welcome__offline" role="status">
            {WELCOME.offline}
          </p>
        )}
      </div>
    </main>
  );
}
