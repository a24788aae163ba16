// The answer export panel, under the answer: saves the answer with its
// question and citations through the device's save dialog. The button waits
// while a save runs, keeping the focus, and the line that says how the save
// ended is brought into view.
import { useLayoutEffect, useRef, useSyncExternalStore } from 'react';
import type { AnswerExporter } from '../../export/answer-exporter';
import { ActionButton } from '../../ui/ActionButton';
import { revealTop } from '../../ui/reveal';
import { answerExportStatus, EXPORT_ACTION, EXPORT_CANCEL_ACTION, EXPORT_INTRO } from './answer-export-texts';
import './export.css';

export interface AnswerExportPanelProps {
  exporter: AnswerExporter;
  /** The exchange is completed and no action runs. */
  answerReady: boolean;
}

export function AnswerExportPanel({ exporter, answerReady }: AnswerExportPanelProps) {
  const snapshot = useSyncExternalStore(exporter.subscribe, exporter.getSnapshot);
  const saving = snapshot.phase === 'saving';
  const status = answerExportStatus(snapshot);
  const canSave = answerReady && snapshot.phase !== 'closed' && snapshot.available;
  const line = useRef<HTMLParagraphElement>(null);
  const ended = snapshot.phase === 'saved' || snapshot.phase === 'cancelled' || snapshot.phase === 'failed';
  useLayoutEffect(() => {
    if (ended && line.current !== null) revealTop(line.current);
  }, [ended, snapshot]);

  return (
    <div className="answer-export">
      <p className="answer-export__intro">{EXPORT_INTRO}</p>
      <div className="answer-export__actions">
        <ActionButton className="button" disabled={!canSave} waiting={saving} onClick={() => exporter.saveCurrent().catch(() => {})}>
          {EXPORT_ACTION}
        </ActionButton>
        {saving && (
          <button type="button" className="button button--quiet" onClick={() => exporter.cancel()}>
            {EXPORT_CANCEL_ACTION}
          </button>
        )}
      </div>
      <p ref={line} className="answer-export__status message-room message-room--long" role="status">
        {status ?? ''}
      </p>
    </div>
  );
}
