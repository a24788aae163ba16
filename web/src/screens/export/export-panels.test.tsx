import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnswerExporter, AnswerExporterSnapshot } from '../../export/answer-exporter';
import { AnswerExportPanel } from './AnswerExportPanel';
import { ExportFallbackWindow } from './ExportFallbackWindow';

afterEach(cleanup);

function exporterShowing(change: Partial<AnswerExporterSnapshot>) {
  const listeners = new Set<() => void>();
  let snapshot: AnswerExporterSnapshot = { phase: 'idle', available: true, error: null, fileEffect: 'not-submitted', ...change };
  const exporter: AnswerExporter & { show(next: Partial<AnswerExporterSnapshot>): void } = {
    getSnapshot: () => snapshot,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    saveCurrent: vi.fn(async () => ({ status: 'cancelled' as const })),
    cancel: vi.fn(),
    dispose: vi.fn(),
    show(next) {
      snapshot = { ...snapshot, ...next };
      for (const listener of listeners) listener();
    },
  };
  return exporter;
}

const SAVE = 'Enregistrer la réponse et ses sources (.txt)';
const CANCEL = 'Interrompre l’attente de l’enregistrement';

describe('AnswerExportPanel', () => {
  it.each([
    [{}, true, null, null],
    [{ available: false }, true, 'L’enregistrement natif de cette réponse n’est pas disponible sur cet appareil.', null],
    [{ phase: 'saving' }, true, 'Choisissez la destination. L’enregistrement attend la confirmation de votre appareil.', CANCEL],
    [{ phase: 'saved', fileEffect: 'saved' }, true, 'Votre appareil a confirmé l’écriture complète de la dernière copie texte sélectionnée.', null],
    [{ phase: 'cancelled', fileEffect: 'writer-not-started' }, true, 'Choix annulé. ZORVIK n’a pas commencé l’écriture du fichier.', null],
    [{ phase: 'closed' }, true, 'Cet export appartient à une session fermée.', null],
    [
      { phase: 'failed', error: 'unavailable', fileEffect: 'unknown' },
      true,
      'L’enregistrement n’est pas confirmé. Un fichier peut être vide, partiel ou complet. Vérifiez la destination choisie avant de réessayer.',
      null,
    ],
    [{ phase: 'failed', error: 'too_large' }, true, 'Cette réponse dépasse la taille admise pour l’export texte.', null],
    [{ phase: 'failed', error: 'busy' }, true, 'Cette réponse n’a pas pu être enregistrée. Vous pouvez réessayer explicitement.', null],
    [{}, false, null, null],
  ] as const)('shows %o (answer ready: %s)', (change, answerReady, status, extra) => {
    render(<AnswerExportPanel exporter={exporterShowing(change)} answerReady={answerReady} />);
    expect(
      screen.getByText(
        'Cette copie texte contient la question transmise, la réponse reçue et ses citations exactes. Le fichier n’est pas chiffré par cet export. Choisissez sa destination sur votre appareil.',
      ),
    ).toBeTruthy();
    const phase = (change as Partial<AnswerExporterSnapshot>).phase ?? 'idle';
    const enabled = answerReady && phase !== 'closed' && (change as Partial<AnswerExporterSnapshot>).available !== false;
    const button = screen.getByRole('button', { name: SAVE }) as HTMLButtonElement;
    expect(button.disabled).toBe(!enabled);
    // While a save runs it waits, keeping the focus.
    expect(button.getAttribute('aria-disabled')).toBe(enabled && phase === 'saving' ? 'true' : null);
    // The status keeps its room when it says nothing.
    expect(screen.getByRole('status').textContent).toBe(status ?? '');
    expect(screen.queryByRole('button', { name: CANCEL }) !== null).toBe(extra !== null);
  });

  it('saves and stops waiting through the exporter', async () => {
    const exporter = exporterShowing({});
    render(<AnswerExportPanel exporter={exporter} answerReady />);
    fireEvent.click(screen.getByRole('button', { name: SAVE }));
    expect(exporter.saveCurrent).toHaveBeenCalledOnce();
    act(() => exporter.show({ phase: 'saving' }));
    fireEvent.click(screen.getByRole('button', { name: CANCEL }));
    expect(exporter.cancel).toHaveBeenCalledOnce();
  });
});

describe('ExportFallbackWindow', () => {
  it('holds the whole text, selects it on request, and closes by its button or Escape', () => {
    const text = 'ZORVIK - Fiche de préparation\nLigne 2\n'.repeat(50);
    const onClose = vi.fn();
    render(<ExportFallbackWindow text={text} label="zorvik-fiche-de-preparation.txt" onClose={onClose} />);
    expect(screen.getByRole('heading', { name: 'Votre texte à exporter' })).toBeTruthy();
    expect(
      screen.getByText('L’enregistrement du fichier n’a pas été confirmé. Sélectionnez le texte et copiez-le dans l’application de votre choix.'),
    ).toBeTruthy();
    const area = screen.getByLabelText('zorvik-fiche-de-preparation.txt') as HTMLTextAreaElement;
    expect([area.value, area.readOnly, area.getAttribute('rows')]).toEqual([text, true, '12']);

    fireEvent.click(screen.getByRole('button', { name: 'Sélectionner tout le texte' }));
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, text.length]);

    fireEvent.click(screen.getByRole('button', { name: 'Fermer : Votre texte à exporter' }));
    fireEvent(screen.getByRole('dialog', { hidden: true }), new Event('cancel', { cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
