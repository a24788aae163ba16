// The welcome screen's profile picker: six hexagonal cells in two rows, the
// second shifted by half a cell. The chosen one is pressed. Choosing changes
// the profile: a cell takes no press aimed at what lay in its place before
// the picker came (the second press of a double click on "Changer de
// profil").
import { forwardRef, type ReactElement } from 'react';
import { ActionButton } from '../ui/ActionButton';
import type { Profile } from '../workspace/profile';
import { PICKER_ROWS, PROFILE_VIEWS } from './profiles';
import { WELCOME } from './screen-texts';

// One line drawing per profile on a 28-unit square.
const PICTOGRAMS: Readonly<Record<Profile, ReactElement>> = {
  // Scales of justice.
  lawyer: <path d="M14 4v19M9 23h10M6 8h16M6 8l-3.5 7h7zM22 8l-3.5 7h7zM14 4.5l-1.2 1.2M14 4.5l1.2 1.2" />,
  // A gavel over its block.
  magistrate: <path d="M6 12.5l6-6 4 4-6 6zM11 11.5l9 9M4 23.5h11M7 21h5" />,
  // A briefcase.
  professional: <path d="M4.5 10h19v12h-19zM10.5 10V7h7v3M4.5 15h19M12.5 15v2h3v-2" />,
  // A person.
  individual: <path d="M14 5.5a3.8 3.8 0 1 1 0 7.6 3.8 3.8 0 0 1 0-7.6zM6.5 23c1-4.6 4-7 7.5-7s6.5 2.4 7.5 7" />,
  // An open book.
  student: <path d="M14 8.5c-2.8-2-6.2-2.5-9.5-2v14c3.3-.5 6.7 0 9.5 2 2.8-2 6.2-2.5 9.5-2v-14c-3.3-.5-6.7 0-9.5 2zM14 8.5v14" />,
  // A building with columns.
  organization: <path d="M4.5 10.5 14 5l9.5 5.5zM6.5 12.5v8M11 12.5v8M17 12.5v8M21.5 12.5v8M4 23h20" />,
};

function Pictogram({ profile }: { profile: Profile }) {
  return (
    <svg
      className="profile-cell__pictogram"
      width="28"
      height="28"
      viewBox="0 0 28 28"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {PICTOGRAMS[profile]}
    </svg>
  );
}

export interface ProfilePickerProps {
  current: Profile | null;
  onChoose: (profile: Profile) => void;
}

export const ProfilePicker = forwardRef<HTMLDivElement, ProfilePickerProps>(function ProfilePicker({ current, onChoose }, ref) {
  return (
    <div ref={ref} className="profile-picker" role="group" aria-label={WELCOME.pickerLabel}>
      {PICKER_ROWS.map((row, index) => (
        <div key={index} className={index === 0 ? 'profile-picker__row' : 'profile-picker__row profile-picker__row--shifted'}>
          {row.map((profile) => (
            <ActionButton
              key={profile}
              className="profile-cell"
              aria-pressed={current === profile}
              consequent
              onClick={() => onChoose(profile)}
            >
              <span className="profile-cell__hatch" aria-hidden="true" />
              <Pictogram profile={profile} />
              <span className="profile-cell__label">{PROFILE_VIEWS[profile].label}</span>
            </ActionButton>
          ))}
        </div>
      ))}
    </div>
  );
});
