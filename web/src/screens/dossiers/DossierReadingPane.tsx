// The reading pane of a dossier's documents view: the toolbar (title and
// renaming, synchronisation, export of the notes, the details card), the
// details card, and the item chosen in the list pane (the notes to edit, the
// sheet, one document) or the empty state.
import { useState } from 'react';
import type { LocalDocument } from '../../documents/records/document';
import { personalDossierText, preparationSheetText } from '../../export/local-layouts';
import type { Profile } from '../../workspace/profile';
import type { DossierField, Retention } from '../../workspace/workspace-controller';
import type { LocalDossier } from '../../workspace/workspace-record';
import { ActivityMark } from '../../ui/ActivityMark';
import { Icon } from '../../ui/Icon';
import { AddPiecesButton } from './AddPiecesButton';
import { DocumentReader } from './DocumentReader';
import type { DocumentsViewSync, Selection } from './dossier-view-types';
import { DossierDetailsFields } from './DossierDetailsFields';
import { DossierTitle } from './DossierTitle';
import { VIEW_TEXTS } from './view-texts';

const NOTES_MAX_LENGTH = 100_000;

export interface DossierReadingPaneProps {
  dossier: LocalDossier;
  sync: DocumentsViewSync | null;
  syncSnapshot: { readonly ready: boolean; readonly busy: boolean };
  profile: Profile | null;
  retention: Retention;
  documentsReady: boolean;
  disabled: boolean;
  inShell: boolean;
  /** The item chosen, and the document it names when it names one that exists. */
  selection: Selection;
  shown: LocalDocument | null;
  hasDocuments: boolean;
  canAdd: boolean;
  addOff: boolean;
  adding: boolean;
  edit: (field: DossierField, value: string) => boolean;
  exportText: (text: string, name: string) => void;
  askDelete: () => void;
  openPicker: () => void;
  remove: (document: LocalDocument) => Promise<void>;
  setStatus: (status: string) => void;
}

export function DossierReadingPane(props: DossierReadingPaneProps) {
  const { dossier, sync, syncSnapshot, profile, retention, documentsReady, disabled, inShell, shown, hasDocuments, canAdd, edit } = props;
  const effectiveSelection = props.selection;
  const [infoOpen, setInfoOpen] = useState(false);
  return (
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
              {syncSnapshot.busy ? <ActivityMark /> : <Icon name="sync" />}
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
          <h2 id="zv-notes-heading" className="zv-reader__title" tabIndex={-1}>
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
          <h2 id="zv-sheet-heading" className="zv-reader__title" tabIndex={-1}>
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
          remove={() => props.remove(shown)}
          setStatus={props.setStatus}
        />
      ) : (
        <div className="empty-state zv-empty">
          <img className="empty-state__emblem" src="./alveole/registre.svg" alt="" width={120} height={138} />
          {hasDocuments ? (
            <>
              <h2>{VIEW_TEXTS.selectPiece}</h2>
              <p className="help">{VIEW_TEXTS.selectPieceHint}</p>
            </>
          ) : (
            <>
              <h2>{VIEW_TEXTS.ready}</h2>
              <p className="help">{VIEW_TEXTS.readyHint}</p>
              <AddPiecesButton disabled={props.addOff} adding={props.adding} onClick={props.openPicker} />
            </>
          )}
        </div>
      )}
    </div>
  );
}
