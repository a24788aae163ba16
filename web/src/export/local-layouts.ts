// The plain-text layouts of the local workspace: the preparation sheet, one
// personal dossier and the whole workspace, and the file label the screens
// show for each export. Lines are joined by a line feed, with none at the end.
import { RAW_COPY_EXPORT_NAME } from '../protection/protection-state';
import {
  DOSSIER_CATEGORY_LABELS,
  isDossierCategory,
  type LocalDossier,
  type PreparationSheet,
  type WorkspaceRecord,
} from '../workspace/workspace-record';

/** The name parts of the exports that are not a dossier. */
export const PREPARATION_LABEL_NAME = 'fiche-de-preparation';
export const WORKSPACE_LABEL_NAME = 'espace-local';
export const RAW_COPY_LABEL_NAME = RAW_COPY_EXPORT_NAME;

const SLUG_MAX = 70;

function isBlank(text: string | undefined): boolean {
  return text === undefined || text.trim() === '';
}

function orElse(text: string, fallback: string): string {
  return isBlank(text) ? fallback : text;
}

/** An empty line, a heading and what stands under it. */
function section(heading: string, content: string): string[] {
  return ['', heading, content];
}

function preparationLines(sheet: PreparationSheet): string[] {
  return [
    'ZORVIK - Fiche de préparation',
    'Préparation personnelle. Aucune analyse juridique ni recherche de sources effectuée.',
    ...section('Votre question', sheet.question),
    ...section('Faits et dates indiqués par vous', orElse(sheet.facts, 'À compléter.')),
    ...section('Votre objectif', orElse(sheet.goal, 'À préciser : que souhaitez-vous obtenir ?')),
    ...section('Documents à retrouver', orElse(sheet.documents, 'À compléter avec les documents que vous jugez utiles.')),
    '',
    'Avant de solliciter une réponse',
    '• Relisez les faits et les dates ; distinguez ce que vous avez constaté de ce qui vous a été rapporté.',
    '• Précisez les personnes ou organismes concernés, le lieu et votre objectif.',
    '• Repérez les documents disponibles et les questions qui restent ouvertes.',
    '• Les sources applicables et les éventuels délais restent à vérifier.',
  ];
}

function dossierLines(dossier: LocalDossier): string[] {
  const lines = ['ZORVIK - Dossier personnel', dossier.title];
  if (isDossierCategory(dossier.category)) lines.push(...section('Type de dossier', DOSSIER_CATEGORY_LABELS[dossier.category]));
  if (!isBlank(dossier.related)) lines.push(...section('Client, personne ou intitulé lié', dossier.related as string));
  if (!isBlank(dossier.reference)) lines.push(...section('Référence', dossier.reference as string));
  lines.push(...section('Vos notes', orElse(dossier.notes, 'Aucune note.')));
  if (dossier.preparation !== null) lines.push('', ...preparationLines(dossier.preparation));
  lines.push('', 'Aucune analyse juridique ni vérification de pièces effectuée.');
  return lines;
}

export function preparationSheetText(sheet: PreparationSheet): string {
  return preparationLines(sheet).join('\n');
}

export function personalDossierText(dossier: LocalDossier): string {
  return dossierLines(dossier).join('\n');
}

export function workspaceText(workspace: WorkspaceRecord): string {
  const { draft } = workspace;
  const lines = [
    'ZORVIK - Export de votre espace local',
    'Contenu de votre espace local.',
    ...section('Brouillon de question', orElse(draft.question, 'Aucune question.')),
    ...section('Faits et dates', orElse(draft.facts, 'Non renseignés.')),
    ...section('Objectif', orElse(draft.goal, 'Non renseigné.')),
    ...section('Documents', orElse(draft.documents, 'Non renseignés.')),
  ];
  if (workspace.preparation !== null) lines.push('', ...preparationLines(workspace.preparation));
  for (const dossier of workspace.dossiers) lines.push('', '-'.repeat(16), ...dossierLines(dossier));
  return lines.join('\n');
}

/**
 * The label the screens show for a local export: "zorvik-" + a slug of the
 * name + ".txt". Accents are dropped (é gives e), every other run of
 * characters outside A-Z a-z 0-9 _ - becomes one hyphen.
 */
export function fileLabel(name: string): string {
  const slug = name
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9_-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_MAX);
  return `zorvik-${slug === '' ? 'export' : slug}.txt`;
}
