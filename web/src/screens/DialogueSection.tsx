// The Dialogue section: the question and its optional details, kept as the
// workspace's draft at every keystroke; the preparation sheet made from it;
// and the dialogue panel of the signed-in session.
import { useEffect, useRef, type RefObject } from 'react';
import { DialoguePanel, type DialoguePanelRuntime } from './dialogue/DialoguePanel';
import { preparationSheetText } from '../export/local-layouts';
import { revealTop } from '../ui/reveal';
import type { Profile } from '../workspace/profile';
import type { Draft, DraftField, PreparationSheet } from '../workspace/workspace-record';
import { dialogueHeading } from './profiles';
import { DIALOGUE, DRAFT_FIELD_MAX } from './screen-texts';

export interface DialogueSectionProps {
  profile: Profile | null;
  draft: Draft;
  sheet: PreparationSheet | null;
  sheetExpanded: boolean;
  runtime: DialoguePanelRuntime | null;
  configured: boolean;
  questionField: RefObject<HTMLTextAreaElement | null>;
  onEdit: (field: DraftField, text: string) => void;
  onPrepare: () => void;
  onToggleSheet: () => void;
  onExportSheet: () => void;
  onCreateFromSheet: () => void;
}

const DETAIL_FIELDS: readonly { field: Exclude<DraftField, 'question'>; label: string; placeholder?: string }[] = [
  { field: 'facts', label: DIALOGUE.facts, placeholder: DIALOGUE.factsPlaceholder },
  { field: 'goal', label: DIALOGUE.goal },
  { field: 'documents', label: DIALOGUE.documents, placeholder: DIALOGUE.documentsPlaceholder },
];

export function DialogueSection(props: DialogueSectionProps) {
  const heading = dialogueHeading(props.profile);
  const { draft, sheet } = props;
  // A new sheet, just prepared, is the next step: it is brought into view
  // with the focus on its heading. The sheet found at start is left as it is.
  const sheetBox = useRef<HTMLElement>(null);
  const sheetHeading = useRef<HTMLHeadingElement>(null);
  const shownSheet = useRef(sheet);
  useEffect(() => {
    if (sheet === shownSheet.current) return;
    shownSheet.current = sheet;
    if (sheet === null) return;
    sheetHeading.current?.focus({ preventScroll: true });
    if (sheetBox.current !== null) revealTop(sheetBox.current);
  }, [sheet]);
  return (
    <div className="column dialogue-section">
      <header className="section-head">
        <img className="section-head__emblem" src="./alveole/dialogue.svg" alt="" width={56} height={64} />
        <p className="kicker">{DIALOGUE.kicker}</p>
        <h1>{heading.title}</h1>
        <p className="section-head__hint">{heading.hint}</p>
      </header>
      <form
        className="question-form framed"
        aria-label={DIALOGUE.form}
        onSubmit={(event) => {
          event.preventDefault();
          props.onPrepare();
        }}
      >
        <label htmlFor="draft-question" className="visually-hidden">
          {DIALOGUE.questionLabel}
        </label>
        <textarea
          ref={props.questionField}
          id="draft-question"
          rows={5}
          maxLength={DRAFT_FIELD_MAX}
          placeholder={DIALOGUE.questionPlaceholder}
          value={draft.question}
          onChange={(event) => props.onEdit('question', event.target.value)}
        />
        <details className="fold">
          <summary>
            {DIALOGUE.fold} <span className="optional">{DIALOGUE.optional}</span>
          </summary>
          {DETAIL_FIELDS.map(({ field, label, placeholder }) => (
            <div key={field} className="field">
              <label htmlFor={`draft-${field}`}>{label}</label>
              <textarea
                id={`draft-${field}`}
                rows={3}
                maxLength={DRAFT_FIELD_MAX}
                placeholder={placeholder}
                value={draft[field]}
                onChange={(event) => props.onEdit(field, event.target.value)}
              />
            </div>
          ))}
        </details>
        <div className="question-form__submit">
          <button type="submit" className="button button--primary">
            {DIALOGUE.submit} <span aria-hidden="true">→</span>
          </button>
          <span className="question-form__free">{DIALOGUE.free}</span>
        </div>
        <p className="help">{DIALOGUE.submitHelp}</p>
      </form>
      {sheet !== null && (
        <aside ref={sheetBox} className="sheet framed" aria-labelledby="sheet-heading">
          <div className="sheet__head">
            <h2 ref={sheetHeading} id="sheet-heading" tabIndex={-1}>
              {DIALOGUE.sheet}
            </h2>
            <button type="button" className="button button--quiet" aria-expanded={props.sheetExpanded} onClick={props.onToggleSheet}>
              {props.sheetExpanded ? DIALOGUE.fold_ : DIALOGUE.read}
            </button>
          </div>
          {props.sheetExpanded && (
            <>
              <p className="help">{DIALOGUE.sheetHelp}</p>
              <pre className="sheet__text">{preparationSheetText(sheet)}</pre>
            </>
          )}
          <div className="sheet__actions">
            <button type="button" className="button" onClick={props.onExportSheet}>
              {DIALOGUE.exportSheet}
            </button>
            <button type="button" className="button" onClick={props.onCreateFromSheet}>
              {DIALOGUE.createDossier}
            </button>
          </div>
        </aside>
      )}
      <DialoguePanel question={draft.question} runtime={props.runtime} configured={props.configured} />
      {props.profile === 'organization' && <p className="help">{DIALOGUE.organization}</p>}
    </div>
  );
}
