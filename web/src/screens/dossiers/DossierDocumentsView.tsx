// The documents view of one local dossier: the list pane (the dossier's notes
// and sheet, its documents, search, additions in batches by the picker, a
// drop or Ctrl+O; DocumentListPane) and the reading pane (title and renaming,
// synchronisation, export, details, notes, sheet, one document;
// DossierReadingPane), with the batch of additions (useDocumentBatch). Its
// state belongs to the dossier shown: another dossier starts afresh and stops
// a running batch.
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
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type DragEvent } from 'react';
import { inView, revealTop } from '../../ui/reveal';
import type { LocalDocument } from '../../documents/records/document';
import { loadPdfLibrary } from '../../documents/pdf/pdf-library';
import { prepareSearch } from '../../documents/search';
import type { Profile } from '../../workspace/profile';
import type { DossierField, Retention } from '../../workspace/workspace-controller';
import type { LocalDossier } from '../../workspace/workspace-record';
import { DocumentListPane } from './DocumentListPane';
import type { DocumentsViewStore, DocumentsViewSync, DocumentsViewWorkspace, Selection } from './dossier-view-types';
import { DossierReadingPane } from './DossierReadingPane';
import { useDocumentBatch } from './use-document-batch';
import { VIEW_TEXTS } from './view-texts';
import './views.css';

export type { DocumentsViewStore, DocumentsViewSync, DocumentsViewWorkspace } from './dossier-view-types';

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
  const revision = useSyncExternalStore(subscribeDocuments, () => documents.revision);
  const syncSnapshot = useSyncExternalStore(subscribeSync, () => sync?.snapshot ?? NO_SYNC);

  const [selection, setSelectionState] = useState<Selection>(null);
  // Every choice counts, the same item chosen again too: it is brought into view again.
  const [choices, setChoices] = useState(0);
  const setSelection = useCallback((next: Selection) => {
    setSelectionState(next);
    setChoices((count) => count + 1);
  }, []);
  const [query, setQuery] = useState('');
  const [dragging, setDragging] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const region = useRef<HTMLElement>(null);

  const all = documents.list(dossier.id);

  // What is chosen in the list is brought into view, each time it is chosen:
  // on a narrow window the reading pane lies under the list, out of sight.
  // When the focus is left behind, out of view with the item chosen, or on
  // nothing (the button that added pieces gone), it goes to what is read.
  useLayoutEffect(() => {
    if (choices === 0) return;
    const reader = region.current?.querySelector<HTMLElement>('.zv-reader');
    if (!reader) return;
    revealTop(reader);
    const active = reader.ownerDocument.activeElement;
    if (active === null || active === reader.ownerDocument.body || !inView(active)) {
      reader.querySelector<HTMLElement>('.zv-reader__title')?.focus({ preventScroll: true });
    }
  }, [choices]);

  // The documents' texts are folded for the search while the view is idle,
  // so that the first keystroke of a search does not wait for them.
  useEffect(() => {
    const run = new AbortController();
    void prepareSearch(documents.list(dossier.id), run.signal);
    return () => run.abort();
  }, [documents, dossier.id, revision]);

  // Spaces alone search nothing: the dossier's items stay and no excerpt shows.
  const searching = query.trim() !== '';
  const matches = searching ? documents.list(dossier.id, query) : all;

  const batch = useDocumentBatch({
    documents,
    dossierId: dossier.id,
    disabled,
    documentsReady,
    onFirst: (first) => {
      setSelection({ kind: 'document', id: first.id });
      setQuery('');
    },
  });
  const { addFiles, setStatus } = batch;
  const addOff = disabled || !documentsReady || !documents.ready;
  const canAdd = !batch.adding && !addOff;

  // The documents' reading gets ready while the person chooses them, and so
  // does the PDF library the preview of an added PDF draws with: it is not
  // loaded, in one stretch of the page's time, when that document comes.
  const prepareAdding = useCallback(() => {
    documents.prepareAdding();
    void loadPdfLibrary().catch(() => undefined);
  }, [documents]);
  const openPicker = useCallback(() => {
    if (!canAdd) return;
    prepareAdding();
    picker.current?.click();
  }, [canAdd, prepareAdding]);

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
      if (!batch.isMounted()) return;
      // The user may have chosen another item while the removal ran.
      setSelectionState((current) => (current?.kind === 'document' && current.id === document.id ? null : current));
      setStatus(VIEW_TEXTS.removed);
      // The question and its piece are gone: the focus goes to the first piece
      // left in the list, else to the button that adds pieces, and that and
      // the line that says the piece went are brought into view (on a narrow
      // window the list lies above what was read).
      window.requestAnimationFrame(() => {
        const view = region.current;
        const next =
          view?.querySelector<HTMLElement>(`[aria-label="${VIEW_TEXTS.piecesList}"] button`) ??
          view?.querySelector<HTMLElement>(`button[aria-label="${VIEW_TEXTS.addName}"]`);
        if (next && !view?.contains(view.ownerDocument.activeElement)) {
          next.focus({ preventScroll: true });
          revealTop(next);
        }
        const line = view?.querySelector<HTMLElement>('.zv-list-pane__foot [role="status"]');
        if (line) revealTop(line);
      });
    } catch (error) {
      if (!batch.isMounted()) return;
      setStatus(error instanceof Error && error.message !== '' ? error.message : VIEW_TEXTS.removeFailed);
    }
  }

  return (
    <section
      ref={region}
      className={dragging ? 'dossiers-split zv-view zv-view--dragging' : 'dossiers-split zv-view'}
      aria-label={VIEW_TEXTS.region}
      aria-disabled={disabled || undefined}
      onDragEnter={(event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        if (!dragging) prepareAdding();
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
      <DocumentListPane
        dossier={dossier}
        documents={documents}
        all={all}
        matches={matches}
        query={query}
        searching={searching}
        selection={effectiveSelection}
        canAdd={canAdd}
        addOff={addOff}
        picker={picker}
        adding={batch.adding}
        status={batch.status}
        errors={batch.errors}
        onQuery={setQuery}
        onSelect={setSelection}
        openPicker={openPicker}
        onFiles={addFiles}
        onInterrupt={batch.interrupt}
      />

      <DossierReadingPane
        dossier={dossier}
        sync={sync}
        syncSnapshot={syncSnapshot}
        profile={profile}
        retention={retention}
        documentsReady={documentsReady}
        disabled={disabled}
        inShell={inShell}
        selection={effectiveSelection}
        shown={shown}
        hasDocuments={all.length > 0}
        canAdd={canAdd}
        addOff={addOff}
        adding={batch.adding}
        edit={edit}
        exportText={props.exportText}
        askDelete={props.askDelete}
        openPicker={openPicker}
        remove={removeShown}
        setStatus={setStatus}
      />
      {dragging ? (
        <div className="zv-drop" aria-hidden="true">
          <p>{VIEW_TEXTS.dropOverlay}</p>
        </div>
      ) : null}
    </section>
  );
}
