import { describe, expect, it } from 'vitest';
import type { LocalDossier, PreparationSheet, WorkspaceRecord } from '../workspace/workspace-record';
import { fileLabel, personalDossierText, preparationSheetText, workspaceText } from './local-layouts';

const SHEET: PreparationSheet = {
  question: 'Mon bailleur peut-il garder le dépôt ?',
  facts: 'Sortie le 2 mai.',
  goal: '',
  documents: '  ',
  createdAt: '2025-03-01T10:00:00.000Z',
};

const SHEET_TEXT = `ZORVIK - Fiche de préparation
Préparation personnelle. Aucune analyse juridique ni recherche de sources effectuée.

Votre question
Mon bailleur peut-il garder le dépôt ?

Faits et dates indiqués par vous
Sortie le 2 mai.

Votre objectif
À préciser : que souhaitez-vous obtenir ?

Documents à retrouver
À compléter avec les documents que vous jugez utiles.

Avant de solliciter une réponse
• Relisez les faits et les dates ; distinguez ce que vous avez constaté de ce qui vous a été rapporté.
• Précisez les personnes ou organismes concernés, le lieu et votre objectif.
• Repérez les documents disponibles et les questions qui restent ouvertes.
• Les sources applicables et les éventuels délais restent à vérifier.`;

const FULL_DOSSIER: LocalDossier = {
  id: 'd1',
  title: 'Été 2024 / Bail',
  notes: 'Relancer le bailleur.',
  preparation: SHEET,
  updatedAt: '2025-03-01T10:00:00.000Z',
  category: 'affaire',
  related: 'M. Durand',
  reference: 'REF-12',
};

const BARE_DOSSIER: LocalDossier = {
  id: 'd2',
  title: 'Voisinage',
  notes: '',
  preparation: null,
  updatedAt: '2025-03-01T10:00:00.000Z',
  related: ' ',
};

describe('local layouts', () => {
  it('writes the preparation sheet with its placeholders for empty fields', () => {
    expect(preparationSheetText(SHEET)).toBe(SHEET_TEXT);
  });

  it('writes a dossier with every detail and its sheet', () => {
    expect(personalDossierText(FULL_DOSSIER)).toBe(`ZORVIK - Dossier personnel
Été 2024 / Bail

Type de dossier
Affaire

Client, personne ou intitulé lié
M. Durand

Référence
REF-12

Vos notes
Relancer le bailleur.

${SHEET_TEXT}

Aucune analyse juridique ni vérification de pièces effectuée.`);
  });

  it('leaves out the details a dossier does not have', () => {
    expect(personalDossierText(BARE_DOSSIER)).toBe(`ZORVIK - Dossier personnel
Voisinage

Vos notes
Aucune note.

Aucune analyse juridique ni vérification de pièces effectuée.`);
  });

  it('writes the whole workspace: the draft, the sheet, then each dossier after a rule', () => {
    const workspace: WorkspaceRecord = {
      version: 2,
      draft: { question: '', facts: 'Le 2 mai.', goal: '', documents: '' },
      preparation: SHEET,
      dossiers: [BARE_DOSSIER, FULL_DOSSIER],
    };
    expect(workspaceText(workspace)).toBe(`ZORVIK - Export de votre espace local
Contenu de votre espace local.

Brouillon de question
Aucune question.

Faits et dates
Le 2 mai.

Objectif
Non renseigné.

Documents
Non renseignés.

${SHEET_TEXT}

----------------
${personalDossierText(BARE_DOSSIER)}

----------------
${personalDossierText(FULL_DOSSIER)}`);
  });

  it('writes an empty workspace without sheet or dossiers', () => {
    const text = workspaceText({ version: 1, draft: { question: 'Q', facts: '', goal: '', documents: '' }, preparation: null, dossiers: [] });
    expect(text.split('\n')).toEqual([
      'ZORVIK - Export de votre espace local',
      'Contenu de votre espace local.',
      '',
      'Brouillon de question',
      'Q',
      '',
      'Faits et dates',
      'Non renseignés.',
      '',
      'Objectif',
      'Non renseigné.',
      '',
      'Documents',
      'Non renseignés.',
    ]);
  });
});

describe('fileLabel', () => {
  it.each([
    ['Été 2024 / Bail', 'zorvik-Ete-2024-Bail.txt'],
    ['fiche-de-preparation', 'zorvik-fiche-de-preparation.txt'],
    ['  --Succession (Mère) ÷ 2--  ', 'zorvik-Succession-Mere-2.txt'],
    ['ﬁchier ①', 'zorvik-fichier-1.txt'],
    ['日本語', 'zorvik-export.txt'],
    ['', 'zorvik-export.txt'],
    ['a'.repeat(80), `zorvik-${'a'.repeat(70)}.txt`],
  ])('labels %j as %s', (name, label) => {
    expect(fileLabel(name)).toBe(label);
  });
});
