// The documents view of one local dossier: the list pane (the dossier's notes
// and sheet, its documents, search, additions in batches by the picker, a
// drop or Ctrl+O) and the reading pane (title and renaming, synchronisation,
// export, details, notes, sheet, one document). Its state belongs to the
// dossier shown: another dossier starts afresh and stops a running batch.
//
// Props (narrow views of what the frame holds):
// - `dossier`: the local dossier shown, as the current workspace record holds it.
// - `workspace`: `editDossier` (title, notes and details changes).
// - `documents`: the local document store: `subscribe`, `revision`, `ready`,
//   `error`, `list`, `add`, `remove`.
// - `sync`: the synchronisation as the screens hold it (`snapshot.ready`,
//   `snapshot.busy`, `subscribe`, `synchronize`), or null when there is none.
// - `profile`: names the linked-person field of the details.
// - `retention`: "device" or "session", for the conservation texts.
// - `documentsReady`: the workspace has configured the documents for its dossiers.
// - `disabled`: a protection state is set or a deletion runs; document actions are off.
// - `inShell`: the page runs in the native shell (no download of originals).
// - `exportText(text, name)`: saves a local text through the frame's save flow.
// - `askDelete()`: opens the frame's confirmation to delete this dossier.
// - `shortcutActive` (default true): Ctrl+O may open the picker. It never does
//   while the view is inside a hidden element or a modal window is open.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type DragEvent } from 'react';
import type { LocalDocument } from '../../documents/records/document';
import { DOCUMENT_PICKER_ACCEPT, PDF_TYPE } from '../../documents/records/limits';
import { excerpt } from '../../documents/search';
import type { AddedDocument, DocumentFile } from '../../documents/store';
import { personalDossierText, preparationSheetText } from '../../export/local-layouts';
import type { Profile } from '../../workspace/profile';
import type { DossierField, Retention } from '../../workspace/workspace-controller';
import type { LocalDossier } from '../../workspace/workspace-record';
import { runBatch } from './document-batch';
import { DocumentReader } from './DocumentReader';
import { DossierDetailsFields } from './DossierDetailsFields';
import { DossierTitle } from './DossierTitle';
import { Icon } from '../../ui/Icon';
import { addingStatus, batchSummary, formatDate, formatSize, VIEW_TEXTS } from './view-texts';
import './views.css';

export interface DocumentsViewWorkspace {
  editDossier(dossier: LocalDossier, field: DossierField, value: string): boolean;
}

export interface DocumentsViewStore {
  readonly revision: number;
  readonly ready: boolean;
  readonly error: string;
  subscribe(listener: () => void): () => void;
  list(dossierId: string, query?: string): LocalDocument[];
  add(dossierId: string, file: DocumentFile, signal: AbortSignal): Promise<AddedDocument>;
  remove(dossierId: string, documentId: string): Promise<void>;
}

export interface DocumentsViewSync {
  readonly snapshot: { readonly ready: boolean; readonly busy: boolean };
  subscribe(listener: () => void): () => void;
  synchronize(localId: string): Promise<unknown>;
}

export interface DossierDocumentsViewProps {
  dossier: LocalDossier;
  workspace: DocumentsViewWorkspace;
  documents: DocumentsViewStore;
  sync: DocumentsViewSync | null;
  profile: Profile | null;
  retention: Retention;
  documentsReady: boolean;
  disabled: boolean;
  inShell: boolean;
  exportText: (text: string, name: string) => void;
  askDelete: () => void;
  shortcutActive?: boolean | undefined;
}

type Selection = { readonly kind: 'notes' } | { readonly kind: 'preparation' } | { readonly kind: 'document'; readonly id: string } | null;

const NOTES_MAX_LENGTH = 100_000;
const NO_SYNC = Object.freeze({ ready: false, busy: false });

export function DossierDocumentsView(props: DossierDocumentsViewProps) {
  // A new dossier is a new view: its state, its batch and its picture go with the old one.
  return <DossierView key={props.dossier.id} {...props} />;
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

function DossierView(props: DossierDocumentsViewProps) {
  const { dossier, workspace, documents, sync, profile, retention, documentsReady, disabled, inShell } = props;
  const shortcutActive = props.shortcutActive ?? true;

  const subscribeDocuments = useCallback((listener: () => void) => documents.subscribe(listener), [documents]);
  const subscribeSync = useCallback((listener: () => void) => (sync === null ? () => {} : sync.subscribe(listener)), [sync]);
  useSyncExternalStore(subscribeDocuments, () => documents.revision);
  const syncSnapshot = useSyncExternalStore(subscribeSync, () => sync?.snapshot ?? NO_SYNC);

  const [selection, setSelection] = useState<Selection>(null);
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState('');
  const [batchErrors, setBatchErrors] = useState<readonly string[]>([]);
  const [dragging, setDragging] = useState(false);
  const [infoOpen, setInfoOpen] = useState(false);
  const batch = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  const picker = useRef<HTMLInputElement>(null);
  const region = useRef<HTMLElement>(null);

  const all = documents.list(dossier.id);
  // Spaces alone search nothing: the dossier's items stay and no excerpt shows.
  const searching = query.trim() !== '';
  const matches = searching ? documents.list(dossier.id, query) : all;
  const canAdd = !adding && !disabled && documentsReady && documents.ready;

  // Leaving stops the batch.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      batch.current?.abort();
    };
  }, []);

  // A view that becomes disabled stops the batch too.
  useEffect(() => {
    if (disabled) batch.current?.abort();
  }, [disabled]);

  const addFiles = useCallback(
    async (files: readonly DocumentFile[]) => {
      if (files.length === 0 || batch.current !== null || disabled || !documentsReady || !documents.ready) return;
      const controller = new AbortController();
      batch.current = controller;
      setAdding(true);
      setBatchErrors([]);
      const current = () => mounted.current && batch.current === controller;
      const outcome = await runBatch(files, {
        store: documents,
        dossierId: dossier.id,
        signal: controller.signal,
        isCurrent: current,
        onFile: (name, position, count) => setStatus(addingStatus(name, position, count)),
      });
      if (!current()) return;
      batch.current = null;
      setAdding(false);
      if (outcome.first !== null) {
        setSelection({ kind: 'document', id: outcome.first.id });
        setQuery('');
      }
      setStatus(batchSummary(outcome.added, outcome.duplicates, outcome.interrupted));
      setBatchErrors(outcome.errors);
    },
    [disabled, documentsReady, documents, dossier.id],
  );

  const openPicker = useCallback(() => {
    if (canAdd) picker.current?.click();
  }, [canAdd]);

  // Ctrl+O (Command on a Mac keyboard), without Alt or Shift; not while the
  // view is hidden (the welcome over the desktop) or a modal window is open.
  useEffect(() => {
    if (!shortcutActive) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'o') return;
      const view = region.current;
      if (view === null || view.closest('[hidden]') !== null || view.ownerDocument.querySelector('dialog[open]') !== null) return;
      event.preventDefault();
      openPicker();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [shortcutActive, openPicker]);

  const shown = selection?.kind === 'document' ? (all.find((document) => document.id === selection.id) ?? null) : null;
  const effectiveSelection: Selection =
    selection?.kind === 'document' ? (shown === null ? null : selection) : selection?.kind === 'preparation' && dossier.preparation === null ? null : selection;

  const edit = (field: DossierField, value: string) => workspace.editDossier(dossier, field, value);

  async function removeShown(document: LocalDocument): Promise<void> {
    try {
      await documents.remove(dossier.id, document.id);
      if (!mounted.current) return;
      // The user may have chosen another item while the removal ran.
      setSelection((current) => (current?.kind === 'document' && current.id === document.id ? null : current));
      setStatus(VIEW_TEXTS.removed);
    } catch (error) {
      if (!mounted.current) return;
      setStatus(error instanceof Error && error.message !== '' ? error.message : VIEW_TEXTS.removeFailed);
    }
  }

  const notesBlank = dossier.notes.trim() === '';
  const addPiecesButton = (
    <button type="button" className="button button--quiet" disabled={!canAdd} onClick={openPicker}>
      <Icon name="upload" />
      {VIEW_TEXTS.addPieces}
    </button>
  );

  return (
    <section
      ref={region}
      className={dragging ? 'dossiers-split zv-view zv-view--dragging' : 'dossiers-split zv-view'}
      aria-label={VIEW_TEXTS.region}
      aria-disabled={disabled || undefined}
      onDragEnter={(event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragOver={(event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        if (!dragging) setDragging(true);
      }}
      onDragLeave={(event) => {
        const to = event.relatedTarget;
        if (!(to instanceof Node) || !event.currentTarget.contains(to)) setDragging(false);
      }}
      onDrop={(event) => {
        event.preventDefault();
        setDragging(false);
        void addFiles(Array.from(event.dataTransfer?.files ?? []));
      }}
    >
      <div className="list-pane zv-list-pane">
        <header className="zv-list-pane__head">
          <div>
            <p className="kicker">{VIEW_TEXTS.kicker}</p>
            <h2>{VIEW_TEXTS.heading}</h2>
          </div>
          <button
            type="button"
            className="icon-button zv-icon-button"
            aria-label={VIEW_TEXTS.addName}
            title={VIEW_TEXTS.addTooltip}
            disabled={!canAdd}
            onClick={openPicker}
          >
            <Icon name="plus" />
          </button>
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            accept={DOCUMENT_PICKER_ACCEPT}
            disabled={!canAdd}
            onChange={(event) => {
              const input = event.currentTarget;
              const files = Array.from(input.files ?? []);
              input.value = '';
              void addFiles(files);
            }}
          />
        </header>
        <div className="zv-search">
          <label className="visually-hidden" htmlFor="zv-document-search">
            {VIEW_TEXTS.searchLabel}
          </label>
          <Icon name="search" />
          <input
            id="zv-document-search"
            type="search"
            placeholder={VIEW_TEXTS.searchPlaceholder}
            value={query}
            onChange={(event) => setQuery(event.currentTarget.value)}
          />
        </div>
        {!searching ? (
          <>
            <p className="zv-caption">{VIEW_TEXTS.dossierCaption}</p>
            <ul className="zv-items">
              <li>
                <button
                  type="button"
                  className="zv-item"
                  aria-pressed={effectiveSelection?.kind === 'notes'}
                  onClick={() => setSelection({ kind: 'notes' })}
                >
                  <Icon name="note" />
                  <span className="zv-item__name">{VIEW_TEXTS.notes}</span>
                  <span className="zv-item__meta">{notesBlank ? VIEW_TEXTS.notesEmpty : VIEW_TEXTS.notesFilled}</span>
                </button>
              </li>
              {dossier.preparation !== null ? (
                <li>
                  <button
                    type="button"
                    className="zv-item"
                    aria-pressed={effectiveSelection?.kind === 'preparation'}
                    onClick={() => setSelection({ kind: 'preparation' })}
                  >
                    <Icon name="file" />
                    <span className="zv-item__name">{VIEW_TEXTS.sheet}</span>
                    <span className="zv-item__meta">{VIEW_TEXTS.sheetAttached}</span>
                  </button>
                </li>
              ) : null}
            </ul>
          </>
        ) : null}
        <p className="zv-caption">{`${VIEW_TEXTS.piecesCaption}${all.length}`}</p>
        {!documents.ready ? (
          <p className="help">{VIEW_TEXTS.opening}</p>
        ) : matches.length === 0 ? (
          <p className="help">{searching ? VIEW_TEXTS.noResult : VIEW_TEXTS.noPiece}</p>
        ) : (
          <ul className="zv-items" aria-label={VIEW_TEXTS.piecesList}>
            {matches.map((document) => (
              <li key={document.id}>
                <button
                  type="button"
                  className="zv-item"
                  aria-pressed={effectiveSelection?.kind === 'document' && effectiveSelection.id === document.id}
                  onClick={() => setSelection({ kind: 'document', id: document.id })}
                >
                  <span className={document.type === PDF_TYPE ? 'zv-file zv-file--pdf' : 'zv-file'}>
                    <Icon name="file" />
                  </span>
                  <span className="zv-item__name">{document.name}</span>
                  <span className="zv-item__meta">{`${formatSize(document.size)} · ${formatDate(document.createdAt)}`}</span>
                  {searching ? <span className="zv-item__excerpt">{excerpt(document.text, query)}</span> : null}
                </button>
              </li>
            ))}
          </ul>
        )}
        <footer className="zv-list-pane__foot">
          {all.length > 0 ? addPiecesButton : null}
          {adding ? (
            <button type="button" className="button" onClick={() => batch.current?.abort()}>
              {VIEW_TEXTS.interrupt}
            </button>
          ) : null}
          <p className="zv-status" role="status" aria-live="polite">
            {status}
          </p>
          {documents.error !== '' ? (
            <p className="alert zv-alert" role="alert">
              {documents.error}
            </p>
          ) : null}
          {batchErrors.length > 0 ? (
            <ul className="alert zv-alert" role="alert">
              {batchErrors.map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          ) : null}
        </footer>
      </div>

      <div className="reading-pane zv-reading">
        <div className="zv-toolbar">
          <Icon name="folder" />
          <DossierTitle title={dossier.title} rename={(title) => edit('title', title)} />
          <div className="zv-toolbar__actions">
            {sync !== null && syncSnapshot.ready && documentsReady ? (
              <button
                type="button"
                className="button button--quiet zv-sync"
                title={VIEW_TEXTS.synchronizeTooltip}
                disabled={syncSnapshot.busy || disabled}
                onClick={() => void sync.synchronize(dossier.id)}
              >
                <Icon name="sync" />
                <span className="zv-sync__label">{syncSnapshot.busy ? VIEW_TEXTS.synchronizing : VIEW_TEXTS.synchronize}</span>
              </button>
            ) : null}
            <button
              type="button"
              className="icon-button zv-icon-button"
              aria-label={VIEW_TEXTS.exportNotes}
              title={VIEW_TEXTS.exportNotes}
              onClick={() => props.exportText(personalDossierText(dossier), dossier.title)}
            >
              <Icon name="download" />
            </button>
            <button
              type="button"
              className="icon-button zv-icon-button"
              aria-label={VIEW_TEXTS.infoCard}
              title={VIEW_TEXTS.infoCard}
              aria-expanded={infoOpen}
              aria-controls="zv-dossier-info"
              onClick={() => setInfoOpen(!infoOpen)}
            >
              <Icon name="info" />
            </button>
          </div>
        </div>
        {infoOpen ? (
          <section id="zv-dossier-info" className="framed zv-card" aria-label={VIEW_TEXTS.infoCard}>
            <h3>{VIEW_TEXTS.infoHeading}</h3>
            <DossierDetailsFields
              idPrefix="dossier"
              profile={profile}
              details={{ category: dossier.category ?? '', related: dossier.related ?? '', reference: dossier.reference ?? '' }}
              onChange={edit}
            />
            <p className="help">{retention === 'device' ? VIEW_TEXTS.keptOnDevice : VIEW_TEXTS.keptForSession}</p>
            <button type="button" className="button button--danger" onClick={props.askDelete}>
              <Icon name="trash" />
              {VIEW_TEXTS.deleteDossier}
            </button>
          </section>
        ) : null}

        {effectiveSelection?.kind === 'notes' ? (
          <article className="zv-reader" aria-labelledby="zv-notes-heading">
            <p className="kicker">{VIEW_TEXTS.dossierCaption}</p>
            <h2 id="zv-notes-heading" className="zv-reader__title">
              {VIEW_TEXTS.notes}
            </h2>
            <p className="zv-meta">{retention === 'device' ? VIEW_TEXTS.autosave : VIEW_TEXTS.notesForSession}</p>
            <label className="visually-hidden" htmlFor={`notes-${dossier.id}`}>
              {VIEW_TEXTS.notesLabel}
            </label>
            <textarea
              id={`notes-${dossier.id}`}
              className="zv-notes"
              maxLength={NOTES_MAX_LENGTH}
              placeholder={VIEW_TEXTS.notesPlaceholder}
              value={dossier.notes}
              onChange={(event) => edit('notes', event.currentTarget.value)}
            />
          </article>
        ) : effectiveSelection?.kind === 'preparation' && dossier.preparation !== null ? (
          <article className="zv-reader" aria-labelledby="zv-sheet-heading">
            <p className="kicker">{VIEW_TEXTS.dossierCaption}</p>
            <h2 id="zv-sheet-heading" className="zv-reader__title">
              {VIEW_TEXTS.sheet}
            </h2>
            <div className="zv-text">{preparationSheetText(dossier.preparation)}</div>
          </article>
        ) : shown !== null ? (
          <DocumentReader
            key={shown.id}
            document={shown}
            inShell={inShell}
            removeDisabled={!canAdd}
            remove={() => removeShown(shown)}
            setStatus={setStatus}
          />
        ) : (
          <div className="empty-state zv-empty">
            <img className="empty-state__emblem" src="./alveole/registre.svg" alt="" width={120} height={138} />
            {all.length > 0 ? (
              <>
                <h2>{VIEW_TEXTS.selectPiece}</h2>
                <p className="help">{VIEW_TEXTS.selectPieceHint}</p>
              </>
            ) : (
              <>
                <h2>{VIEW_TEXTS.ready}</h2>
                <p className="help">{VIEW_TEXTS.readyHint}</p>
                {addPiecesButton}
              </>
            )}
          </div>
        )}
      </div>
      {dragging ? (
        <div className="zv-drop" aria-hidden="true">
          <p>{VIEW_TEXTS.dropOverlay}</p>
        </div>
      ) : null}
    </section>
  );
}
