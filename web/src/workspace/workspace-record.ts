// The workspace record: the draft question, the latest preparation sheet and
// up to 200 local dossiers, kept as one JSON record. parseWorkspace is the one
// gate every stored text passes, in both storage modes; it rebuilds the
// record with only the known keys, so unknown keys vanish at the next write.
import { foldedWords, foldText } from '../lib/search-fold';

export const MAX_DOSSIERS = 200;
const TEXT_CHARACTERS_MAX = 100_000;
const DETAIL_CHARACTERS_MAX = 200;

export const DOSSIER_CATEGORIES = ['client', 'affaire', 'problematique', 'matiere'] as const;
export type DossierCategory = (typeof DOSSIER_CATEGORIES)[number];
export const DOSSIER_CATEGORY_LABELS: Readonly<Record<DossierCategory, string>> = Object.freeze({
  client: 'Client',
  affaire: 'Affaire',
  problematique: 'Problématique',
  matiere: 'Matière',
});

export const DRAFT_FIELDS = ['question', 'facts', 'goal', 'documents'] as const;
export type DraftField = (typeof DRAFT_FIELDS)[number];
export type Draft = Readonly<Record<DraftField, string>>;

export interface PreparationSheet extends Draft {
  readonly createdAt: string;
}

export interface LocalDossier {
  readonly id: string;
  readonly title: string;
  readonly notes: string;
  readonly preparation: PreparationSheet | null;
  readonly updatedAt: string;
  readonly category?: DossierCategory;
  readonly related?: string;
  readonly reference?: string;
}

export interface WorkspaceRecord {
  readonly version: 1 | 2;
  readonly draft: Draft;
  readonly preparation: PreparationSheet | null;
  readonly dossiers: readonly LocalDossier[];
}

export interface DossierDetails {
  readonly category?: string | null | undefined;
  readonly related?: string | null | undefined;
  readonly reference?: string | null | undefined;
}

export const RECORD_UNREADABLE_MESSAGE = 'Les données enregistrées ne peuvent pas être ouvertes.';
export const DOSSIER_UNREADABLE_MESSAGE = 'Un dossier enregistré ne peut pas être ouvert.';
export const BLANK_QUESTION_MESSAGE = 'Écrivez votre question pour préparer une fiche.';
export const BLANK_TITLE_MESSAGE = 'Donnez un nom au dossier.';
export const INVALID_DETAILS_MESSAGE = 'Les renseignements du dossier ne sont pas valides.';

export function defaultWorkspace(): WorkspaceRecord {
  return { version: 1, draft: { question: '', facts: '', goal: '', documents: '' }, preparation: null, dossiers: [] };
}

export function isDossierCategory(value: unknown): value is DossierCategory {
  return typeof value === 'string' && (DOSSIER_CATEGORIES as readonly string[]).includes(value);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isText(value: unknown, max = TEXT_CHARACTERS_MAX): value is string {
  return typeof value === 'string' && value.length <= max;
}

function isDateText(value: unknown): value is string {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

function readDraft(value: unknown): Draft | null {
  if (!isObject(value)) return null;
  const { question, facts, goal, documents } = value;
  if (!isText(question) || !isText(facts) || !isText(goal) || !isText(documents)) return null;
  return { question, facts, goal, documents };
}

/** A sheet, null for null, or undefined when the value is neither. */
function readSheet(value: unknown): PreparationSheet | null | undefined {
  if (value === null) return null;
  const draft = readDraft(value);
  const createdAt = draft === null ? undefined : (value as Record<string, unknown>).createdAt;
  if (draft === null || !isDateText(createdAt)) return undefined;
  return { ...draft, createdAt };
}

function readDossier(value: unknown, seen: Set<string>): LocalDossier {
  const fail = (): never => {
    throw new Error(DOSSIER_UNREADABLE_MESSAGE);
  };
  if (!isObject(value)) fail();
  const entry = value as Record<string, unknown>;
  const { id, title, notes, updatedAt, category, related, reference } = entry;
  if (typeof id !== 'string' || id.length === 0 || id.length > TEXT_CHARACTERS_MAX || seen.has(id)) fail();
  if (!isText(title) || !isText(notes) || !isDateText(updatedAt)) fail();
  if (category !== undefined && !isDossierCategory(category)) fail();
  if (related !== undefined && !isText(related, DETAIL_CHARACTERS_MAX)) fail();
  if (reference !== undefined && !isText(reference, DETAIL_CHARACTERS_MAX)) fail();
  const preparation = readSheet(entry.preparation);
  if (preparation === undefined) fail();
  seen.add(id as string);
  return {
    id: id as string,
    title: title as string,
    notes: notes as string,
    preparation: preparation as PreparationSheet | null,
    updatedAt: updatedAt as string,
    ...(category !== undefined ? { category: category as DossierCategory } : {}),
    ...(related !== undefined ? { related: related as string } : {}),
    ...(reference !== undefined ? { reference: reference as string } : {}),
  };
}

/** Parses and normalises a stored workspace text; throws with the user's message. */
export function parseWorkspace(text: string): WorkspaceRecord {
  const fail = (): never => {
    throw new Error(RECORD_UNREADABLE_MESSAGE);
  };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    fail();
  }
  if (!isObject(parsed)) fail();
  const record = parsed as Record<string, unknown>;
  const { version, dossiers } = record;
  if (version !== 1 && version !== 2) fail();
  const draft = readDraft(record.draft);
  if (draft === null) fail();
  const preparation = readSheet(record.preparation);
  if (preparation === undefined) fail();
  if (!Array.isArray(dossiers) || dossiers.length > MAX_DOSSIERS) fail();
  const seen = new Set<string>();
  return {
    version: version as 1 | 2,
    draft: draft as Draft,
    preparation: preparation as PreparationSheet | null,
    dossiers: (dossiers as unknown[]).map((entry) => readDossier(entry, seen)),
  };
}

function isoNow(now: number): string {
  return new Date(now).toISOString();
}

export function prepareSheet(draft: Draft, now: number = Date.now()): PreparationSheet {
  const question = draft.question.trim();
  if (question.length === 0) throw new Error(BLANK_QUESTION_MESSAGE);
  return {
    question,
    facts: draft.facts.trim(),
    goal: draft.goal.trim(),
    documents: draft.documents.trim(),
    createdAt: isoNow(now),
  };
}

function given<T>(value: T | null | undefined): value is T {
  return value !== undefined && value !== null;
}

export function newDossier(
  title: string,
  preparation: PreparationSheet | null,
  id: string = crypto.randomUUID(),
  now: number = Date.now(),
  details: DossierDetails = {},
): LocalDossier {
  const trimmedTitle = title.trim();
  if (trimmedTitle.length === 0) throw new Error(BLANK_TITLE_MESSAGE);
  const { category, related, reference } = details;
  if (given(category) && !isDossierCategory(category)) throw new Error(INVALID_DETAILS_MESSAGE);
  if (given(related) && !isText(related, DETAIL_CHARACTERS_MAX)) throw new Error(INVALID_DETAILS_MESSAGE);
  if (given(reference) && !isText(reference, DETAIL_CHARACTERS_MAX)) throw new Error(INVALID_DETAILS_MESSAGE);
  const trimmedRelated = given(related) ? related.trim() : '';
  const trimmedReference = given(reference) ? reference.trim() : '';
  return {
    id,
    title: trimmedTitle,
    notes: '',
    preparation: preparation === null ? null : { ...preparation },
    updatedAt: isoNow(now),
    ...(given(category) ? { category: category as DossierCategory } : {}),
    ...(trimmedRelated.length > 0 ? { related: trimmedRelated } : {}),
    ...(trimmedReference.length > 0 ? { reference: trimmedReference } : {}),
  };
}

/**
 * The dossiers whose title, related person and reference hold every word of
 * the query, compared as the documents' search compares (lib/search-fold).
 */
export function searchDossiers(dossiers: readonly LocalDossier[], query: string): LocalDossier[] {
  const words = foldedWords(query);
  if (words.length === 0) return [...dossiers];
  return dossiers.filter((dossier) => {
    const text = foldText([dossier.title, dossier.related ?? '', dossier.reference ?? ''].join(' '));
    return words.every((word) => text.includes(word));
  });
}

/** The dossier with its keys in the stored order (optional details last, only when present). */
export function canonicalDossier(dossier: LocalDossier): LocalDossier {
  const { id, title, notes, preparation, updatedAt, category, related, reference } = dossier;
  return {
    id,
    title,
    notes,
    preparation,
    updatedAt,
    ...(category !== undefined ? { category } : {}),
    ...(related !== undefined ? { related } : {}),
    ...(reference !== undefined ? { reference } : {}),
  };
}
