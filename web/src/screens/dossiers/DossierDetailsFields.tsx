// The details of a local dossier: its type, the person or title it is linked
// to and a reference. Shown in the information card of the documents view
// (id prefix "dossier", every change stored at once) and in the new-dossier
// modal (id prefix "new", kept until the modal is submitted).
//
// Props:
// - `idPrefix`: "dossier" or "new"; the fields' ids are the prefix followed by
//   "-category", "-related" and "-reference".
// - `profile`: the chosen profile (or null); it names the linked-person field.
// - `details`: the details shown: `category` ("" or one of the four categories;
//   any other text shows as "Non précisé"), `related`, `reference`.
// - `onChange(field, text)`: called on every change of one field.
// - `disabled`: greys every field out.
//
//   <DossierDetailsFields idPrefix="new" profile={profile} details={details}
//     onChange={(field, text) => setDetails({ ...details, [field]: text })} />
import { DOSSIER_CATEGORIES, DOSSIER_CATEGORY_LABELS, isDossierCategory } from '../../workspace/workspace-record';
import type { Profile } from '../../workspace/profile';
import { DETAILS_TEXTS, relatedLabel } from './view-texts';
import './views.css';

export type DossierDetailField = 'category' | 'related' | 'reference';

export interface DossierDetailsValue {
  readonly category: string;
  readonly related: string;
  readonly reference: string;
}

export interface DossierDetailsFieldsProps {
  idPrefix: 'dossier' | 'new';
  profile: Profile | null;
  details: DossierDetailsValue;
  onChange: (field: DossierDetailField, text: string) => void;
  disabled?: boolean | undefined;
}

/** The details' length limit, as the workspace record keeps them. */
export const DETAIL_MAX_LENGTH = 200;

function Optional() {
  return <span className="optional">{DETAILS_TEXTS.optional}</span>;
}

export function DossierDetailsFields({ idPrefix, profile, details, onChange, disabled = false }: DossierDetailsFieldsProps) {
  const category = isDossierCategory(details.category) ? details.category : '';
  return (
    <div className="zv-details">
      <div className="field zv-field">
        <label htmlFor={`${idPrefix}-category`}>
          {DETAILS_TEXTS.category}
          <Optional />
        </label>
        <select
          id={`${idPrefix}-category`}
          value={category}
          disabled={disabled}
          onChange={(event) => onChange('category', event.currentTarget.value)}
        >
          <option value="">{DETAILS_TEXTS.unspecified}</option>
          {DOSSIER_CATEGORIES.map((entry) => (
            <option key={entry} value={entry}>
              {DOSSIER_CATEGORY_LABELS[entry]}
            </option>
          ))}
        </select>
      </div>
      <div className="field zv-field">
        <label htmlFor={`${idPrefix}-related`}>
          {`${relatedLabel(profile)} `}
          <Optional />
        </label>
        <input
          id={`${idPrefix}-related`}
          type="text"
          maxLength={DETAIL_MAX_LENGTH}
          value={details.related}
          disabled={disabled}
          onChange={(event) => onChange('related', event.currentTarget.value)}
        />
      </div>
      <div className="field zv-field">
        <label htmlFor={`${idPrefix}-reference`}>
          {DETAILS_TEXTS.reference}
          <Optional />
        </label>
        <input
          id={`${idPrefix}-reference`}
          type="text"
          maxLength={DETAIL_MAX_LENGTH}
          value={details.reference}
          disabled={disabled}
          onChange={(event) => onChange('reference', event.currentTarget.value)}
        />
      </div>
    </div>
  );
}
