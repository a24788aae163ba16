// The six fields a local dossier and its account dossier share, seen from
// both sides, the three-way merge over them, and the account fields built
// from a merged view.
//
// The account keeps its texts trimmed, so the local side is read trimmed
// too: notes that end in a line break compare equal to the same notes on the
// account, and the account fields built from them pass the account's rules.
import type { AccountDossierFields, AccountDossierRecord } from '../account/dossier-fields';
import { LOCAL_CATEGORIES, readLocalTags, writeLocalTags, type LocalCategory } from '../account/local-tags';
import type { LocalDossier } from '../workspace/workspace-record';

export const SHARED_FIELDS = ['title', 'question', 'notes', 'reference', 'related', 'category'] as const;
export type SharedField = (typeof SHARED_FIELDS)[number];

/** The shared fields of one side; `category` is empty or one of the four. */
export interface SharedView {
  readonly title: string;
  readonly question: string;
  readonly notes: string;
  readonly reference: string;
  readonly related: string;
  readonly category: LocalCategory | '';
}

export const LOCAL_ONLY_FIELDS = ['facts', 'goal', 'documents'] as const;
export type LocalOnlyField = (typeof LOCAL_ONLY_FIELDS)[number];
export const LOCAL_ONLY_NAMES: Readonly<Record<LocalOnlyField, string>> = Object.freeze({
  facts: 'faits',
  goal: 'objectif',
  documents: 'documents indiqués',
});

export function isLocalCategoryValue(value: unknown): value is LocalCategory | '' {
  return value === '' || (typeof value === 'string' && (LOCAL_CATEGORIES as readonly string[]).includes(value));
}

/** The local dossier's shared fields, its texts trimmed the way the account keeps them. */
export function localView(dossier: LocalDossier): SharedView {
  return Object.freeze({
    title: dossier.title.trim(),
    question: (dossier.preparation?.question ?? '').trim(),
    notes: dossier.notes.trim(),
    reference: (dossier.reference ?? '').trim(),
    related: (dossier.related ?? '').trim(),
    category: dossier.category ?? '',
  });
}

/** The account dossier's shared fields; throws LocalTagsError when its tags are ambiguous. */
export function accountView(record: AccountDossierRecord): SharedView {
  const { title, question, notes, internalReference, tags } = record.dossier;
  const { related, category } = readLocalTags(tags);
  return Object.freeze({ title, question, notes, reference: internalReference, related, category });
}

export function sameView(a: SharedView, b: SharedView): boolean {
  return SHARED_FIELDS.every((field) => a[field] === b[field]);
}

/** The local-only preparation fields that hold something; they never leave the device. */
export function localOnlyPreparation(dossier: LocalDossier): LocalOnlyField[] {
  const sheet = dossier.preparation;
  if (sheet === null) return [];
  return LOCAL_ONLY_FIELDS.filter((field) => sheet[field].trim() !== '');
}

export type MergeOutcome =
  | { readonly conflicts: readonly SharedField[]; readonly merged: null }
  | { readonly conflicts: readonly []; readonly merged: SharedView };

/**
 * Three-way merge against the last agreed view: a field changed on one side
 * only takes that side's value; a field changed on both sides to different
 * values is a conflict. Changed to the same value on both sides is no conflict.
 */
export function mergeViews(local: SharedView, account: SharedView, base: SharedView): MergeOutcome {
  const conflicts = SHARED_FIELDS.filter((field) => local[field] !== base[field] && account[field] !== base[field] && local[field] !== account[field]);
  if (conflicts.length > 0) return { conflicts, merged: null };
  const merged = Object.fromEntries(SHARED_FIELDS.map((field) => [field, local[field] === base[field] ? account[field] : local[field]]));
  return { conflicts: [], merged: Object.freeze(merged) as unknown as SharedView };
}

/** The fields of a new account dossier made from a local view; throws LocalTagsError. */
export function createFields(view: SharedView): AccountDossierFields {
  return {
    title: view.title,
    question: view.question,
    notes: view.notes,
    mode: 'particulier',
    status: 'active',
    tags: writeLocalTags([], view),
    internalReference: view.reference,
    dueAt: null,
  };
}

/** The fields of an update: the merged view over what the account keeps of its own (mode, status, due date, user tags). */
export function updateFields(record: AccountDossierRecord, merged: SharedView): AccountDossierFields {
  const { mode, status, dueAt, tags } = record.dossier;
  return {
    title: merged.title,
    question: merged.question,
    notes: merged.notes,
    mode,
    status,
    tags: writeLocalTags(tags, merged),
    internalReference: merged.reference,
    dueAt,
  };
}
