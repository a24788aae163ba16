// What the account dossiers screen holds and does, apart from how it is
// drawn: the listed records, the record shown, the form, the prepared
// proposal that waits for the user's confirmation, the conflict of a 412
// answer and an uncertain submission. One request at a time. A submission
// whose effect is unknown keeps its proposal: only that same handle (the same
// idempotency key) can be sent again, until the user abandons it.
//
//   const model = createAccountDossiersModel(client);
//   await model.load();  model.startNew();  model.editForm({ title: 'Bail' });
//   model.prepare();  await model.confirm();   // model.snapshot.notice / .error
import { AccountDossiersError, type DossierConflict } from '../../account/account-dossiers-error';
import type { AccountDossiersClient, DeletedDossier, DossierOperationHandle } from '../../account/account-dossiers-client';
import type { AccountDossierFields, AccountDossierRecord, DossierMode, DossierStatus } from '../../account/dossier-fields';
import { ACCOUNT_TEXTS, dossiersLoaded } from './view-texts';

/** The client's operations the screen uses. */
export type AccountScreenClient = Pick<AccountDossiersClient, 'list' | 'get' | 'prepareCreate' | 'prepareUpdate' | 'prepareDelete' | 'submit'>;

export interface AccountForm {
  readonly title: string;
  readonly question: string;
  readonly notes: string;
  readonly mode: DossierMode;
  readonly status: DossierStatus;
  readonly tags: readonly string[];
  readonly internalReference: string;
  /** "AAAA-MM-JJ", or empty for no due date. */
  readonly due: string;
}

export interface Proposal {
  readonly handle: DossierOperationHandle;
  readonly kind: 'create' | 'update' | 'delete';
  /** What a create or update sends; null for a delete. */
  readonly fields: AccountDossierFields | null;
  /** The record an update or delete is based on. */
  readonly target: AccountDossierRecord | null;
}

export interface AccountScreenState {
  /** The listed records; null before the first list. */
  readonly records: readonly AccountDossierRecord[] | null;
  readonly shown: AccountDossierRecord | null;
  readonly form: AccountForm;
  readonly formOpen: boolean;
  /** The record the form edits; null for a new dossier. */
  readonly editTarget: AccountDossierRecord | null;
  readonly proposal: Proposal | null;
  readonly conflict: DossierConflict | null;
  /** The last submission may have taken effect; its proposal waits for a replay. */
  readonly uncertain: boolean;
  readonly busy: boolean;
  readonly notice: string;
  readonly error: string;
}

export const EMPTY_FORM: AccountForm = Object.freeze({
  title: '',
  question: '',
  notes: '',
  mode: 'particulier',
  status: 'active',
  tags: Object.freeze([]),
  internalReference: '',
  due: '',
});

/** The form filled from a record. */
export function formOf(record: AccountDossierRecord): AccountForm {
  const { title, question, notes, mode, status, tags, internalReference, dueAt } = record.dossier;
  return Object.freeze({ title, question, notes, mode, status, tags, internalReference, due: dueAt ?? '' });
}

/** The eight fields a form proposes, as typed (the client checks them). */
export function fieldsOfForm(form: AccountForm): AccountDossierFields {
  const { title, question, notes, mode, status, tags, internalReference, due } = form;
  return { title, question, notes, mode, status, tags: [...tags], internalReference, dueAt: due === '' ? null : due };
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : ACCOUNT_TEXTS.unconfirmed;
}

function isDeleted(value: AccountDossierRecord | DeletedDossier): value is DeletedDossier {
  return 'deleted' in value;
}

export interface AccountDossiersModel {
  readonly snapshot: AccountScreenState;
  subscribe(listener: () => void): () => void;
  load(): Promise<void>;
  open(id: string): Promise<void>;
  startNew(): void;
  startEdit(): void;
  closeForm(): void;
  editForm(change: Partial<AccountForm>): void;
  prepare(): void;
  prepareDelete(): void;
  confirm(): Promise<void>;
  /** "Annuler", or "Abandonner le suivi" while uncertain. */
  dropProposal(): void;
  takeAccountVersion(): void;
  /**
   * The screen shows (again): requests may start. React can take a screen
   * down and put it back with its state (the development double mount, a
   * hidden subtree), so a disposed model comes back to life here.
   */
  attach(): void;
  /** The screen is gone: no new request starts, and reads in flight are aborted and their outcomes ignored. */
  dispose(): void;
}

export function createAccountDossiersModel(client: AccountScreenClient): AccountDossiersModel {
  let state: AccountScreenState = Object.freeze({
    records: null,
    shown: null,
    form: EMPTY_FORM,
    formOpen: false,
    editTarget: null,
    proposal: null,
    conflict: null,
    uncertain: false,
    busy: false,
    notice: '',
    error: '',
  });
  const listeners = new Set<() => void>();
  let reads = new AbortController();
  let disposed = false;

  // A submission that ends after the screen went still lands in the state:
  // a screen put back shows what became of it.
  function set(change: Partial<AccountScreenState>): void {
    state = Object.freeze({ ...state, ...change });
    for (const listener of [...listeners]) listener();
  }

  /** Runs one request with the busy mark; false when another runs or the screen is gone. */
  async function request(work: () => Promise<void>): Promise<void> {
    if (disposed || state.busy) return;
    set({ busy: true, error: '' });
    try {
      await work();
    } finally {
      set({ busy: false });
    }
  }

  const blocked = () => state.busy || state.uncertain;

  return {
    get snapshot() {
      return state;
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    load() {
      if (blocked()) return Promise.resolve();
      return request(async () => {
        const { signal } = reads;
        try {
          const records = await client.list(signal);
          if (!signal.aborted) set({ records, shown: null, notice: dossiersLoaded(records.length) });
        } catch (error) {
          if (!signal.aborted) set({ error: messageOf(error) });
        }
      });
    },

    open(id) {
      if (blocked() || state.proposal !== null) return Promise.resolve();
      return request(async () => {
        const { signal } = reads;
        try {
          const record = await client.get(id, signal);
          if (!signal.aborted) set({ shown: record, formOpen: false, notice: '' });
        } catch (error) {
          if (!signal.aborted) set({ error: messageOf(error) });
        }
      });
    },

    startNew() {
      if (blocked() || state.proposal !== null) return;
      set({ form: EMPTY_FORM, formOpen: true, editTarget: null });
    },

    startEdit() {
      const shown = state.shown;
      if (blocked() || shown === null) return;
      set({ form: formOf(shown), formOpen: true, editTarget: shown, proposal: null, conflict: null, error: '' });
    },

    closeForm() {
      set({ formOpen: false });
    },

    editForm(change) {
      // While a request runs or a submission is uncertain the proposal must stay as it was sent.
      if (blocked()) return;
      set({ form: Object.freeze({ ...state.form, ...change }), proposal: null, conflict: null, error: '' });
    },

    prepare() {
      if (blocked()) return;
      set({ error: '', notice: '', conflict: null, uncertain: false });
      const fields = fieldsOfForm(state.form);
      const target = state.editTarget;
      try {
        const handle =
          target === null ? client.prepareCreate(fields) : client.prepareUpdate(target.dossier.id, fields, target.etag);
        set({ proposal: Object.freeze({ handle, kind: target === null ? 'create' : 'update', fields, target }) });
      } catch (error) {
        set({ error: messageOf(error) });
      }
    },

    prepareDelete() {
      const shown = state.shown;
      if (blocked() || shown === null) return;
      set({ error: '', notice: '', conflict: null, uncertain: false });
      try {
        const handle = client.prepareDelete(shown.dossier.id, shown.etag);
        set({ proposal: Object.freeze({ handle, kind: 'delete', fields: null, target: shown }) });
      } catch (error) {
        set({ error: messageOf(error) });
      }
    },

    confirm() {
      const proposal = state.proposal;
      if (proposal === null) return Promise.resolve();
      return request(async () => {
        try {
          const result = await client.submit(proposal.handle);
          if (isDeleted(result)) {
            set({
              records: state.records?.filter((record) => record.dossier.id !== result.id) ?? null,
              shown: null,
              formOpen: false,
              proposal: null,
              uncertain: false,
              notice: ACCOUNT_TEXTS.deleted,
            });
          } else {
            const records = state.records === null ? null : [result, ...state.records.filter((record) => record.dossier.id !== result.dossier.id)];
            set({
              records,
              shown: result,
              editTarget: null,
              formOpen: false,
              proposal: null,
              uncertain: false,
              notice: ACCOUNT_TEXTS.confirmed,
            });
          }
        } catch (error) {
          const conflict = error instanceof AccountDossiersError ? error.conflict : null;
          if (conflict !== null) {
            set({ error: messageOf(error), proposal: null, uncertain: false, conflict });
          } else {
            // An uncertain submission stays uncertain until it succeeds or is abandoned,
            // even when a replay fails before reaching the service.
            const unknown = error instanceof AccountDossiersError && error.serverEffect === 'unknown';
            set({ error: messageOf(error), uncertain: state.uncertain || unknown });
          }
        }
      });
    },

    dropProposal() {
      if (state.busy || state.proposal === null) return;
      if (state.uncertain) set({ proposal: null, uncertain: false, notice: ACCOUNT_TEXTS.abandoned });
      else set({ proposal: null });
    },

    takeAccountVersion() {
      const current = state.conflict?.current;
      if (state.busy || current === undefined) return;
      set({ form: formOf(current), editTarget: current, formOpen: true, conflict: null, error: '' });
    },

    attach() {
      if (!disposed) return;
      disposed = false;
      reads = new AbortController();
    },

    dispose() {
      disposed = true;
      reads.abort();
    },
  };
}
