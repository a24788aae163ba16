// What the screens say about a synchronisation or a pull: the message, and
// whether it is an alert or a passing notice.
import type { PullResult, SyncResult } from './dossier-sync-engine';
import type { SharedField } from './shared-fields';

export interface SyncMessage {
  readonly text: string;
  /** An alert stays; a notice goes after NOTICE_MS unless an operation runs. */
  readonly alert: boolean;
}

export const NOTICE_MS = 5_000;

export const SYNC_TEXTS = Object.freeze({
  running: 'Synchronisation…',
  pulling: 'Récupération des dossiers…',
  engineUnavailable: 'Synchronisation indisponible sur cet appareil.',
  unavailable: 'Synchronisation indisponible.',
  pullUnavailable: 'Récupération indisponible.',
});

export const FIELD_NAMES: Readonly<Record<SharedField, string>> = Object.freeze({
  title: 'titre',
  question: 'question',
  notes: 'notes',
  reference: 'référence',
  related: 'personne liée',
  category: 'type',
});

/** The documents' part of a message: a leading space, then the counts. */
function filesSummary(result: SyncResult): string {
  const files = result.files;
  if (files === undefined) return '';
  const failed = files.failed > 0 ? `, ${files.failed} en échec` : '';
  return ` ${files.uploaded} pièce(s) envoyée(s), ${files.downloaded} reçue(s), ${files.localOnly} restée(s) sur cet appareil${failed}.`;
}

export function syncMessage(result: SyncResult): SyncMessage {
  const reason = result.reason ?? '';
  const alert = !(result.status === 'synchronized' && (result.files?.localOnly ?? 0) === 0);
  switch (result.status) {
    case 'synchronized':
      return { text: `Dossier synchronisé.${filesSummary(result)}`, alert };
    case 'partial':
      return { text: `Synchronisation partielle.${filesSummary(result)} ${reason}`.trimEnd(), alert };
    case 'conflict': {
      const fields = result.fields !== undefined && result.fields.length > 0 ? ` : ${result.fields.map((field) => FIELD_NAMES[field]).join(', ')}` : '';
      return { text: `Modifications concurrentes${fields}. ${reason}`.trimEnd(), alert };
    }
    default:
      return { text: reason !== '' ? reason : SYNC_TEXTS.unavailable, alert };
  }
}

export function pullMessage(result: PullResult): SyncMessage {
  if (result.status === 'unavailable') return { text: SYNC_TEXTS.pullUnavailable, alert: true };
  const failed = result.failed > 0 ? `, ${result.failed} en échec` : '';
  return {
    text: `${result.imported} dossier(s) récupéré(s), ${result.existing} déjà lié(s)${failed}.`,
    alert: result.status !== 'completed',
  };
}
