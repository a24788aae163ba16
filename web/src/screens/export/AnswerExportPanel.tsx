// The answer export panel, under the answer: saves the answer with its
// question and citations through the device's save dialog.
import { useSyncExternalStore } from 'react';
import type { AnswerExporter } from '../../export/answer-exporter';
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
  const canSave = answerReady && !saving && snapshot.phase !== 'closed' && snapshot.available;

  return (
    <div className="answer-export">
      <p className="answer-export__intro">{EXPORT_INTRO}</p>
      <div className="answer-export__actions">
        <button type="button" className="button" disabled={!canSave} onClick={() => exporter.saveCurrent().catch(() => {})}>
          {EXPORT_ACTION}
        </button>
        {saving && (
          <button type="button" className="button button--quiet" onClick={() => exporter.cancel()}>
            {EXPORT_CANCEL_ACTION}
          </button>
        )}
      </div>
      <p className="answer-export__status message-room message-room--long" role="status">
        {status ?? ''}
      </p>
    </div>
  );
}
