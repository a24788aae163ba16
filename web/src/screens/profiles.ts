// How each profile shapes the screens: its label on the welcome screen and in
// the toolbar, the Dialogue section's title and hint, and the category a new
// dossier starts with. The profile changes the presentation only.
import type { DossierCategory } from '../workspace/workspace-record';
import { PROFILES, type Profile } from '../workspace/profile';

export interface ProfileView {
  readonly label: string;
  readonly title: string;
  readonly hint: string;
}

export const PROFILE_VIEWS: Readonly<Record<Profile, ProfileView>> = Object.freeze({
  lawyer: {
    label: 'Avocat',
    title: 'Quelle est votre question ?',
    hint: 'Préparez votre demande ou rassemblez vos notes par client et par affaire.',
  },
  magistrate: {
    label: 'Magistrat',
    title: 'Quelle est votre question ?',
    hint: 'Préparez votre demande ou rassemblez vos notes par affaire.',
  },
  professional: {
    label: 'Professionnel',
    title: 'Quelle est votre question ?',
    hint: 'Préparez votre demande ou rassemblez vos notes dans un dossier.',
  },
  individual: {
    label: 'Particulier',
    title: 'Décrivez votre situation',
    hint: 'Posez votre question avec vos mots. Vous pourrez préciser les faits ensuite.',
  },
  student: {
    label: 'Étudiant',
    title: 'Sur quoi souhaitez-vous travailler ?',
    hint: 'Préparez votre question et organisez vos notes par matière ou problématique.',
  },
  organization: {
    label: 'Institution / Entreprise',
    title: 'Sur quoi souhaitez-vous travailler ?',
    hint: 'Préparez une question ou organisez les notes d’un dossier de votre organisation.',
  },
});

/** The profiles in the picker's order: the first row, then the second. */
export const PICKER_ROWS: readonly (readonly Profile[])[] = [PROFILES.slice(0, 3), PROFILES.slice(3)];

/** The Dialogue section's title and hint; without a profile, those of an individual. */
export function dialogueHeading(profile: Profile | null): ProfileView {
  return PROFILE_VIEWS[profile ?? 'individual'];
}

/** The category a new dossier starts with. */
export function defaultCategory(profile: Profile | null): DossierCategory {
  if (profile === 'student') return 'matiere';
  if (profile === null || profile === 'individual') return 'problematique';
  return 'affaire';
}
