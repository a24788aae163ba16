// The dossiers of the signed-in account: list, detail with the account
// files panel, a form for a new dossier or an update, and a confirmation of
// every prepared change before it is sent. An uncertain answer keeps the
// proposal for a replay under the same idempotency key; a 412 answer shows
// the account's current version beside the user's proposal.
//
// Props:
// - `client`: the session's account dossiers client (`list`, `get`,
//   `prepareCreate`, `prepareUpdate`, `prepareDelete`, `submit`). The frame
//   makes one screen per session (a new client is a new screen).
// - `files`: the session's account files client, or null when there is none
//   (no "Pièces du compte" fold then).
// - `localDossier`: the local dossier selected in the sidebar, or null; its
//   title, notes and sheet question can be copied into the form.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { DOSSIER_LIMITS } from '../../account/dossier-fields';
import { ActionButton } from '../../ui/ActionButton';
import { ActivityMark } from '../../ui/ActivityMark';
import { inView, revealTop } from '../../ui/reveal';
import { scrollingAncestors, useKeptEnd } from '../../ui/use-kept-end';
import type { LocalDossier } from '../../workspace/workspace-record';
import {
  createAccountDossiersModel,
  type AccountDossiersModel,
  type AccountScreenClient,
  type AccountScreenState,
  type Proposal,
} from './account-dossiers-model';
import { AccountFilesPanel, type AccountFilesPanelClient } from './AccountFilesPanel';
import { ACCOUNT_TEXTS } from './view-texts';
import './views.css';

export interface AccountDossiersScreenProps {
  client: AccountScreenClient;
  files: AccountFilesPanelClient | null;
  localDossier: LocalDossier | null;
}

export function AccountDossiersScreen({ client, files, localDossier }: AccountDossiersScreenProps) {
  const [model] = useState(() => createAccountDossiersModel(client));
  useEffect(() => {
    model.attach();
    return () => model.dispose();
  }, [model]);
  const state = useSyncExternalStore(model.subscribe, () => model.snapshot);
  const { records, shown, busy, uncertain, proposal } = state;
  const requestsOff = busy || uncertain;
  const screen = useRef<HTMLElement>(null);
  // A step gone (a question answered, the form closed), what lay above it stays where it was.
  useKeptEnd(() => scrollingAncestors(screen.current), state);
  useSteps(screen, state);

  return (
    <section ref={screen} className="zv-account" aria-label={ACCOUNT_TEXTS.section}>
      <header className="zv-account__head">
        <p className="kicker">{ACCOUNT_TEXTS.kicker}</p>
        <h2>{ACCOUNT_TEXTS.heading}</h2>
        <div className="zv-actions">
          {/* As wide under either name: "Nouveau" beside it stays in place when it is renamed. */}
          <ActionButton className="button" disabled={uncertain} waiting={busy} onClick={() => void model.load()}>
            <span className="zv-steady-label">
              <span aria-hidden={records !== null}>{ACCOUNT_TEXTS.load}</span>
              <span aria-hidden={records === null}>{ACCOUNT_TEXTS.refresh}</span>
            </span>
          </ActionButton>
          <button
            type="button"
            className="button button--primary"
            disabled={requestsOff || proposal !== null}
            onClick={() => model.startNew()}
          >
            {ACCOUNT_TEXTS.create}
          </button>
          {/* Beside the buttons where there is room, else under them in a kept
              room: the loading line, the error (a request clears it) and the
              notice come and go, and the form and the list stay in place. */}
          <div className="zv-account__lines">
            {busy ? (
              <p className="help">
                <ActivityMark />
                {ACCOUNT_TEXTS.loading}
              </p>
            ) : null}
            {state.error !== '' ? (
              <p className="alert zv-alert" role="alert">
                {state.error}
              </p>
            ) : null}
            <p className="zv-status" role="status">
              {state.notice}
            </p>
          </div>
        </div>
      </header>
      {records === null && !state.formOpen ? <p className="help">{ACCOUNT_TEXTS.loadFirst}</p> : null}

      <div className={records !== null ? 'zv-account__body zv-account__body--listed' : 'zv-account__body'}>
        {records !== null ? (
          records.length === 0 ? (
            <p className="help">{ACCOUNT_TEXTS.empty}</p>
          ) : (
            <ul className="zv-items zv-account__list" aria-label={ACCOUNT_TEXTS.list}>
              {records.map((record) => (
                <li key={record.dossier.id}>
                  <ActionButton
                    className="zv-item"
                    aria-pressed={shown?.dossier.id === record.dossier.id}
                    disabled={uncertain || proposal !== null}
                    waiting={busy}
                    onClick={() => void model.open(record.dossier.id)}
                  >
                    <span className="zv-item__name">{record.dossier.title}</span>
                  </ActionButton>
                </li>
              ))}
            </ul>
          )
        ) : null}
        <div className="zv-account__main">
          {shown !== null && !state.formOpen ? <Detail model={model} state={state} files={files} /> : null}
          {state.formOpen ? <Form model={model} state={state} localDossier={localDossier} /> : null}
          {proposal !== null ? <Confirmation model={model} proposal={proposal} busy={busy} uncertain={uncertain} /> : null}
          {state.conflict !== null ? (
            <div className="framed zv-card zv-conflict" role="alert">
              <p>{ACCOUNT_TEXTS.conflict}</p>
              <p className="zv-proposed__title">{state.conflict.current.dossier.title}</p>
              {state.conflict.current.dossier.question !== '' ? <p className="zv-text">{state.conflict.current.dossier.question}</p> : null}
              {state.conflict.current.dossier.notes !== '' ? <p className="zv-text">{state.conflict.current.dossier.notes}</p> : null}
              <button type="button" className="button" disabled={busy} onClick={() => model.takeAccountVersion()}>
                {ACCOUNT_TEXTS.takeAccountVersion}
              </button>
            </div>
          ) : null}
        </div>
      </div>
    </section>
  );
}

/**
 * What each step of the screen brings is shown and takes the focus, before it
 * is painted: an opened dossier, the form, the confirmation (the control that
 * asked for it gets the focus back when it is answered "Annuler", and so
 * does the one that opened the form when it is closed), the list
 * loaded, and the line that confirms a change sent. A control that goes with
 * the focus leaves it on the nearest step rather than on the page's body.
 */
function useSteps(screen: { readonly current: HTMLElement | null }, state: AccountScreenState): void {
  const before = useRef(state);
  const askedBy = useRef<Element | null>(null);
  const formBy = useRef<Element | null>(null);
  useLayoutEffect(() => {
    const old = before.current;
    before.current = state;
    const root = screen.current;
    if (root === null || old === state) return;
    const find = (selector: string) => root.querySelector<HTMLElement>(selector);
    const active = root.ownerDocument.activeElement;
    let shown: HTMLElement | null = null;
    let focus: HTMLElement | null = null;
    if (state.proposal !== null && old.proposal === null) {
      askedBy.current = active;
      shown = find('.zv-confirmation');
      // A deletion's question: on its harmless answer, which a Tab would reach after the one
      // that deletes.
      focus = state.proposal.kind === 'delete' ? find('.zv-confirmation .zv-actions > :last-child') : find('.zv-confirmation h3');
    } else if (state.proposal === null && old.proposal !== null && state.notice !== '' && state.notice !== old.notice) {
      // Sent and confirmed: the line that says so, and the dossier as it now stands.
      shown = find('.zv-account__lines');
      focus = find('#zv-account-title');
    } else if (state.proposal === null && old.proposal !== null) {
      const asker = askedBy.current;
      if (asker instanceof HTMLElement && root.contains(asker)) focus = asker;
    } else if (state.formOpen && !old.formOpen) {
      formBy.current = active;
      shown = find('.zv-form');
      focus = find('#account-title');
    } else if (!state.formOpen && old.formOpen && state.shown === old.shown) {
      // The form closed: the dossier shown shows again where it was.
      shown = find('.zv-detail');
      const opener = formBy.current;
      if (opener instanceof HTMLElement && root.contains(opener)) focus = opener;
    } else if (state.shown !== null && state.shown !== old.shown && !state.formOpen) {
      shown = find('.zv-detail');
      focus = find('#zv-account-title');
    } else if (state.records !== null && state.records !== old.records) {
      shown = find('.zv-account__list');
    }
    if (shown !== null) revealTop(shown);
    const document = root.ownerDocument;
    const lost = document.activeElement === null || document.activeElement === document.body;
    // A control to give the focus back to that lies out of view, away from the step shown: the
    // focus goes to that step's heading instead.
    if (focus !== null && shown !== null && !inView(focus)) focus = shown.querySelector<HTMLElement>('h3[tabindex]') ?? focus;
    focus ??= lost ? (find('#zv-account-title') ?? find('.zv-account__head button')) : null;
    if (focus !== null && (lost || focus !== active)) {
      focus.focus({ preventScroll: true });
      // Given back to a control that lies out of view (the step that went was read below it).
      if (!inView(focus)) revealTop(focus);
    }
  }, [screen, state]);
}

interface PartProps {
  model: AccountDossiersModel;
  state: AccountScreenState;
}

function Detail({ model, state, files }: PartProps & { files: AccountFilesPanelClient | null }) {
  const [filesOpen, setFilesOpen] = useState(false);
  const shown = state.shown;
  if (shown === null) return null;
  const { dossier } = shown;
  const off = state.busy || state.uncertain;
  return (
    <article className="framed zv-card zv-detail" aria-labelledby="zv-account-title">
      <h3 id="zv-account-title" tabIndex={-1}>
        {dossier.title}
      </h3>
      {dossier.question !== '' ? (
        <>
          <h4 className="zv-caption">{ACCOUNT_TEXTS.question}</h4>
          <p className="zv-text">{dossier.question}</p>
        </>
      ) : null}
      {dossier.notes !== '' ? (
        <>
          <h4 className="zv-caption">{ACCOUNT_TEXTS.notes}</h4>
          <p className="zv-text">{dossier.notes}</p>
        </>
      ) : null}
      {dossier.internalReference !== '' ? <p className="zv-meta">{`${ACCOUNT_TEXTS.referencePrefix}${dossier.internalReference}`}</p> : null}
      {files !== null ? (
        <details className="fold" open={filesOpen} onToggle={(event) => setFilesOpen(event.currentTarget.open)}>
          <summary>{ACCOUNT_TEXTS.accountFiles}</summary>
          {/* Mounted only while unfolded: folding it is leaving the panel. */}
          {filesOpen ? <AccountFilesPanel files={files} dossierId={dossier.id} /> : null}
        </details>
      ) : null}
      <div className="zv-actions">
        <button type="button" className="button" disabled={off} onClick={() => model.startEdit()}>
          {ACCOUNT_TEXTS.edit}
        </button>
        <button type="button" className="button button--danger" disabled={off} onClick={() => model.prepareDelete()}>
          {ACCOUNT_TEXTS.delete}
        </button>
      </div>
    </article>
  );
}

function Form({ model, state, localDossier }: PartProps & { localDossier: LocalDossier | null }) {
  const { form } = state;
  const off = state.busy || state.uncertain;
  const heading = state.editTarget !== null ? ACCOUNT_TEXTS.editHeading : ACCOUNT_TEXTS.newHeading;
  const sheetQuestion = localDossier?.preparation?.question;
  const setTag = (index: number, text: string) => model.editForm({ tags: form.tags.map((tag, at) => (at === index ? text : tag)) });

  return (
    <form
      className="framed zv-card zv-form"
      aria-label={heading}
      onSubmit={(event) => {
        event.preventDefault();
        model.prepare();
      }}
    >
      <header className="zv-form__head">
        <h3>{heading}</h3>
        <button type="button" className="button button--quiet" onClick={() => model.closeForm()}>
          {ACCOUNT_TEXTS.close}
        </button>
      </header>
      <div className="field zv-field">
        <label htmlFor="account-title">{ACCOUNT_TEXTS.title}</label>
        <input id="account-title" type="text" value={form.title} onChange={(event) => model.editForm({ title: event.currentTarget.value })} />
      </div>
      <div className="field zv-field">
        <label htmlFor="account-question">{ACCOUNT_TEXTS.question}</label>
        <textarea
          id="account-question"
          rows={3}
          value={form.question}
          onChange={(event) => model.editForm({ question: event.currentTarget.value })}
        />
      </div>
      <div className="field zv-field">
        <label htmlFor="account-notes">{ACCOUNT_TEXTS.notes}</label>
        <textarea id="account-notes" rows={5} value={form.notes} onChange={(event) => model.editForm({ notes: event.currentTarget.value })} />
      </div>
      {localDossier !== null ? (
        <details className="fold">
          <summary>{ACCOUNT_TEXTS.copyFold}</summary>
          <div className="zv-actions">
            <button type="button" className="button button--quiet" disabled={off} onClick={() => model.editForm({ title: localDossier.title.trim() })}>
              {ACCOUNT_TEXTS.copyTitle}
            </button>
            <button type="button" className="button button--quiet" disabled={off} onClick={() => model.editForm({ notes: localDossier.notes.trim() })}>
              {ACCOUNT_TEXTS.copyNotes}
            </button>
            {sheetQuestion !== undefined ? (
              <button
                type="button"
                className="button button--quiet"
                disabled={off}
                onClick={() => model.editForm({ question: sheetQuestion.trim() })}
              >
                {ACCOUNT_TEXTS.copyQuestion}
              </button>
            ) : null}
          </div>
        </details>
      ) : null}
      <details className="fold">
        <summary>{ACCOUNT_TEXTS.otherFold}</summary>
        <div className="zv-form__more">
          <div className="field zv-field">
            <label htmlFor="account-mode">{ACCOUNT_TEXTS.mode}</label>
            <select
              id="account-mode"
              value={form.mode}
              onChange={(event) => model.editForm({ mode: event.currentTarget.value === 'avocat' ? 'avocat' : 'particulier' })}
            >
              <option value="particulier">{ACCOUNT_TEXTS.modeIndividual}</option>
              <option value="avocat">{ACCOUNT_TEXTS.modeLawyer}</option>
            </select>
          </div>
          <div className="field zv-field">
            <label htmlFor="account-status">{ACCOUNT_TEXTS.status}</label>
            <select
              id="account-status"
              value={form.status}
              onChange={(event) => model.editForm({ status: event.currentTarget.value === 'archived' ? 'archived' : 'active' })}
            >
              <option value="active">{ACCOUNT_TEXTS.statusActive}</option>
              <option value="archived">{ACCOUNT_TEXTS.statusArchived}</option>
            </select>
          </div>
          <fieldset className="zv-tags">
            <legend>{ACCOUNT_TEXTS.tags}</legend>
            {form.tags.map((tag, index) => (
              <div key={index} className="zv-tag">
                <label htmlFor={`account-tag-${index}`}>{`${ACCOUNT_TEXTS.tagPrefix}${index + 1}`}</label>
                <input id={`account-tag-${index}`} type="text" value={tag} onChange={(event) => setTag(index, event.currentTarget.value)} />
                <button
                  type="button"
                  className="button button--quiet"
                  disabled={off}
                  onClick={() => model.editForm({ tags: form.tags.filter((_, at) => at !== index) })}
                >
                  {ACCOUNT_TEXTS.removeTag}
                </button>
              </div>
            ))}
            <button
              type="button"
              className="button button--quiet"
              disabled={off || form.tags.length >= DOSSIER_LIMITS.tags}
              onClick={() => model.editForm({ tags: [...form.tags, ''] })}
            >
              {ACCOUNT_TEXTS.addTag}
            </button>
          </fieldset>
          <div className="field zv-field">
            <label htmlFor="account-reference">{ACCOUNT_TEXTS.reference}</label>
            <input
              id="account-reference"
              type="text"
              value={form.internalReference}
              onChange={(event) => model.editForm({ internalReference: event.currentTarget.value })}
            />
          </div>
          <div className="field zv-field">
            <label htmlFor="account-due">{ACCOUNT_TEXTS.due}</label>
            <input id="account-due" type="text" inputMode="numeric" value={form.due} onChange={(event) => model.editForm({ due: event.currentTarget.value })} />
          </div>
        </div>
      </details>
      <div className="zv-actions">
        <button type="submit" className="button button--primary" disabled={off}>
          {ACCOUNT_TEXTS.check}
        </button>
      </div>
    </form>
  );
}

function proposalLine(proposal: Proposal): string {
  const fields = proposal.fields;
  if (fields === null) return '';
  return [
    fields.mode,
    fields.status === 'active' ? ACCOUNT_TEXTS.statusActive : ACCOUNT_TEXTS.statusArchived,
    fields.internalReference,
    fields.dueAt ?? '',
    fields.tags.join(', '),
  ]
    .filter((part) => part !== '')
    .join(' · ');
}

function Confirmation({ model, proposal, busy, uncertain }: { model: AccountDossiersModel; proposal: Proposal; busy: boolean; uncertain: boolean }) {
  const question =
    proposal.kind === 'delete' ? ACCOUNT_TEXTS.askDelete : proposal.kind === 'update' ? ACCOUNT_TEXTS.askUpdate : ACCOUNT_TEXTS.askCreate;
  const fields = proposal.fields;
  return (
    <div className="framed zv-card zv-confirmation" role="group" aria-label={question}>
      <h3 tabIndex={-1}>{question}</h3>
      {fields !== null ? (
        <div className="zv-proposed">
          <p className="zv-proposed__title">{fields.title}</p>
          {fields.question !== '' ? <p className="zv-text">{fields.question}</p> : null}
          {fields.notes !== '' ? <p className="zv-text">{fields.notes}</p> : null}
          <p className="zv-meta">{proposalLine(proposal)}</p>
        </div>
      ) : null}
      {uncertain ? <p className="zv-warning">{ACCOUNT_TEXTS.uncertain}</p> : null}
      <div className="zv-actions">
        <ActionButton
          className={proposal.kind === 'delete' && !uncertain ? 'button button--danger' : 'button button--primary'}
          waiting={busy}
          consequent
          onClick={() => void model.confirm()}
        >
          {uncertain ? ACCOUNT_TEXTS.replay : proposal.kind === 'delete' ? ACCOUNT_TEXTS.delete : ACCOUNT_TEXTS.confirm}
        </ActionButton>
        <button type="button" className="button button--quiet" disabled={busy} onClick={() => model.dropProposal()}>
          {uncertain ? ACCOUNT_TEXTS.abandon : ACCOUNT_TEXTS.cancel}
        </button>
      </div>
    </div>
  );
}
