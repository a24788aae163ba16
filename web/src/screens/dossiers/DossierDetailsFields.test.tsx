import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Profile } from '../../workspace/profile';
import { DossierDetailsFields, type DossierDetailsValue } from './DossierDetailsFields';

afterEach(cleanup);

const EMPTY: DossierDetailsValue = { category: '', related: '', reference: '' };

describe('dossier details fields', () => {
  it('names the linked-person field after the profile', () => {
    const cases: Array<[Profile | null, string]> = [
      ['lawyer', 'Client ou personne concernée'],
      ['professional', 'Client ou personne concernée'],
      ['magistrate', 'Personne ou partie concernée'],
      ['student', 'Sujet ou intitulé lié'],
      ['individual', 'Personne ou intitulé lié'],
      ['organization', 'Personne ou intitulé lié'],
      [null, 'Personne ou intitulé lié'],
    ];
    for (const [profile, label] of cases) {
      const { unmount } = render(<DossierDetailsFields idPrefix="dossier" profile={profile} details={EMPTY} onChange={() => {}} />);
      const field = screen.getByLabelText(`${label} Facultatif`);
      expect(field.id, String(profile)).toBe('dossier-related');
      unmount();
    }
  });

  it('gives its fields ids from the prefix, limits them and reports each change by field', () => {
    const onChange = vi.fn();
    render(
      <DossierDetailsFields idPrefix="new" profile="lawyer" details={{ category: 'affaire', related: 'M. Durand', reference: 'R-12' }} onChange={onChange} />,
    );
    const category = screen.getByLabelText('Type de dossier Facultatif') as HTMLSelectElement;
    const related = screen.getByLabelText('Client ou personne concernée Facultatif') as HTMLInputElement;
    const reference = screen.getByLabelText('Référence Facultatif') as HTMLInputElement;
    expect([category.id, related.id, reference.id]).toEqual(['new-category', 'new-related', 'new-reference']);
    expect(Array.from(category.options, (option) => [option.value, option.text])).toEqual([
      ['', 'Non précisé'],
      ['client', 'Client'],
      ['affaire', 'Affaire'],
      ['problematique', 'Problématique'],
      ['matiere', 'Matière'],
    ]);
    expect(category.value).toBe('affaire');
    expect([related.maxLength, reference.maxLength]).toEqual([200, 200]);

    fireEvent.change(category, { target: { value: 'matiere' } });
    fireEvent.change(related, { target: { value: 'Mme Martin' } });
    fireEvent.change(reference, { target: { value: '' } });
    expect(onChange.mock.calls).toEqual([
      ['category', 'matiere'],
      ['related', 'Mme Martin'],
      ['reference', ''],
    ]);
  });

  it('shows a category outside the four as not specified', () => {
    render(<DossierDetailsFields idPrefix="new" profile={null} details={{ ...EMPTY, category: 'autre' }} onChange={() => {}} />);
    expect((screen.getByLabelText('Type de dossier Facultatif') as HTMLSelectElement).value).toBe('');
  });
});
