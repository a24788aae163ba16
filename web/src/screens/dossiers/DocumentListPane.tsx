// The list pane of a dossier's documents view: the dossier's own items (its
// notes and sheet), the search over its documents, the documents found with
// their excerpts, the file picker, and the adding's status and errors.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import type { LocalDocument } from '../../documents/records/document';
import { PDF_TYPE } from '../../documents/records/limits';
import { documentExcerpt } from '../../documents/search';
import type { DocumentFile } from '../../documents/store';
import { documentPickerAccept } from '../../generated/build-constants';
import type { LocalDossier } from '../../workspace/workspace-record';
import { ActionButton } from '../../ui/ActionButton';
import { ActivityMark } from '../../ui/ActivityMark';
import { Icon } from '../../ui/Icon';
import { revealTop } from '../../ui/reveal';
import { AddPiecesButton } from './AddPiecesButton';
import type { DocumentsViewStore, Selection } from './dossier-view-types';
import { formatDate, formatSize, VIEW_TEXTS } from './view-texts';

export interface DocumentListPaneProps {
  dossier: LocalDossier;
  documents: Pick<DocumentsViewStore, 'ready' | 'error'>;
  /** Every document of the dossier, and those the search finds. */
  all: readonly LocalDocument[];
  matches: readonly LocalDocument[];
  query: string;
  /** The query holds more than spaces. */
  searching: boolean;
  selection: Selection;
  canAdd: boolean;
  /** Adding is off whatever runs (the view disabled, the documents not ready). */
  addOff: boolean;
  picker: RefObject<HTMLInputElement | null>;
  adding: boolean;
  status: string;
  errors: readonly string[];
  onQuery: (query: string) => void;
  onSelect: (selection: Selection) => void;
  openPicker: () => void;
  onFiles: (files: readonly DocumentFile[]) => void | Promise<void>;
  onInterrupt: () => void;
}

export function DocumentListPane(props: DocumentListPaneProps) {
  const { dossier, documents, all, matches, query, searching, selection: effectiveSelection, canAdd, picker, openPicker, adding, status } = props;
  const batchErrors = props.errors;
  const notesBlank = dossier.notes.trim() === '';
  // The progress line sits at the foot of the list, which may run below the
  // pane's fold and grows as each file is listed: while a batch runs the line
  // is kept in view, with the least scrolling and none that brings a piece
  // under the pointer, so the person sees from the start that the adding runs.
  const statusLine = useRef<HTMLParagraphElement>(null);
  useLayoutEffect(() => {
    if (adding && statusLine.current !== null) revealTop(statusLine.current);
  }, [adding, status]);
  return (
    <div className="list-pane zv-list-pane">
      <header className="zv-list-pane__head">
        <div>
          <p className="kicker">{VIEW_TEXTS.kicker}</p>
          <h2>{VIEW_TEXTS.heading}</h2>
        </div>
        <ActionButton
          className="icon-button zv-icon-button"
          aria-label={VIEW_TEXTS.addName}
          title={VIEW_TEXTS.addTooltip}
          disabled={props.addOff}
          waiting={adding}
          onClick={openPicker}
        >
          <Icon name="plus" />
        </ActionButton>
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          accept={documentPickerAccept}
          disabled={!canAdd}
          onChange={(event) => {
            const input = event.currentTarget;
            const files = Array.from(input.files ?? []);
            input.value = '';
            void props.onFiles(files);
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
          onChange={(event) => props.onQuery(event.currentTarget.value)}
        />
        {/* The placeholder as it shows: on a narrow pane it goes to a second
            line rather than being cut, and its room stays while a query is
            typed, so the field keeps its height. */}
        <span className={query === '' ? 'zv-search__hint' : 'zv-search__hint zv-search__hint--away'} aria-hidden="true">
          {VIEW_TEXTS.searchPlaceholder}
        </span>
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
                onClick={() => props.onSelect({ kind: 'notes' })}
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
                  onClick={() => props.onSelect({ kind: 'preparation' })}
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
                onClick={() => props.onSelect({ kind: 'document', id: document.id })}
              >
                <span className={document.type === PDF_TYPE ? 'zv-file zv-file--pdf' : 'zv-file'}>
                  <Icon name="file" />
                </span>
                <span className="zv-item__name">{document.name}</span>
                <span className="zv-item__meta">{`${formatSize(document.size)} · ${formatDate(document.createdAt)}`}</span>
                {searching ? <span className="zv-item__excerpt">{documentExcerpt(document, query)}</span> : null}
              </button>
            </li>
          ))}
        </ul>
      )}
      <footer className="zv-list-pane__foot">
        {all.length > 0 ? <AddPiecesButton disabled={props.addOff} adding={adding} onClick={openPicker} /> : null}
        {adding ? (
          <button type="button" className="button" onClick={() => props.onInterrupt()}>
            {VIEW_TEXTS.interrupt}
          </button>
        ) : null}
        <p ref={statusLine} className="zv-status" role="status" aria-live="polite">
          {adding ? <ActivityMark /> : null}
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
  );
}
