// Stand-ins for the working screens the frame mounts, until those screens
// take their place (same names, same props): the details fields already
// work, the two screens only name what they are.
import { DOSSIER_CATEGORIES, DOSSIER_CATEGORY_LABELS } from '../workspace/workspace-record';
import type { Profile } from '../workspace/profile';
import type { AccountDossiersScreenProps, DossierDetailsFieldsProps, DossierDocumentsViewProps } from './view-contracts';

const DETAIL_MAX = 200;

function relatedLabel(profile: Profile | null): string {
  if (profile === 'lawyer' || profile === 'professional') return 'Client ou personne concernée';
  if (profile === 'magistrate') return 'Personne ou partie concernée';
  if (profile === 'student') return 'Sujet ou intitulé lié';
  return 'Personne ou intitulé lié';
}

export function DossierDetailsFields({ idPrefix, profile, details, onChange, disabled = false }: DossierDetailsFieldsProps) {
  return (
    <div className="details-fields">
      <label htmlFor={`${idPrefix}-category`}>
        Type de dossier <span className="optional">Facultatif</span>
      </label>
      <select
        id={`${idPrefix}-category`}
        value={details.category}
        disabled={disabled}
        onChange={(event) => onChange('category', event.target.value)}
      >
        <option value="">Non précisé</option>
        {DOSSIER_CATEGORIES.map((category) => (
          <option key={category} value={category}>
            {DOSSIER_CATEGORY_LABELS[category]}
          </option>
        ))}
      </select>
      <label htmlFor={`${idPrefix}-related`}>
        {relatedLabel(profile)} <span className="optional">Facultatif</span>
      </label>
      <input
        id={`${idPrefix}-related`}
        maxLength={DETAIL_MAX}
        value={details.related}
        disabled={disabled}
        onChange={(event) => onChange('related', event.target.value)}
      />
      <label htmlFor={`${idPrefix}-reference`}>
        Référence <span className="optional">Facultatif</span>
      </label>
      <input
        id={`${idPrefix}-reference`}
        maxLength={DETAIL_MAX}
        value={details.reference}
        disabled={disabled}
        onChange={(event) => onChange('reference', event.target.value)}
      />
    </div>
  );
}

export function DossierDocumentsView({ dossier }: DossierDocumentsViewProps) {
  return (
    <section className="dossier-view" aria-label="Documents du dossier">
      <h2>{dossier.title === '' ? 'Dossier sans titre' : dossier.title}</h2>
    </section>
  );
}

export function AccountDossiersScreen(_props: AccountDossiersScreenProps) {
  return (
    <section className="account-dossiers" aria-label="Dossiers du compte">
      <p className="kicker">COMPTE ZORVIK</p>
      <h2>Dossiers du compte</h2>
    </section>
  );
}
