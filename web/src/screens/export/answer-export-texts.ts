// The texts of the answer export panel and of the local exports.
import type { AnswerExporterSnapshot } from '../../export/answer-exporter';

export const EXPORT_INTRO =
  'Cette copie texte contient la question transmise, la réponse reçue et ses citations exactes. Le fichier n’est pas chiffré par cet export. Choisissez sa destination sur votre appareil.';
export const EXPORT_ACTION = 'Enregistrer la réponse et ses sources (.txt)';
export const EXPORT_CANCEL_ACTION = 'Interrompre l’attente de l’enregistrement';

/** The status line of the answer export panel, or null when there is nothing to say. */
export function answerExportStatus(snapshot: AnswerExporterSnapshot): string | null {
  if (snapshot.phase === 'closed') return 'Cet export appartient à une session fermée.';
  if (!snapshot.available) return 'L’enregistrement natif de cette réponse n’est pas disponible sur cet appareil.';
  switch (snapshot.phase) {
    case 'saving':
      return 'Choisissez la destination. L’enregistrement attend la confirmation de votre appareil.';
    case 'saved':
      return 'Votre appareil a confirmé l’écriture complète de la dernière copie texte sélectionnée.';
    case 'cancelled':
      return 'Choix annulé. ZORVIK n’a pas commencé l’écriture du fichier.';
    case 'failed':
      if (snapshot.fileEffect === 'unknown') {
        return 'L’enregistrement n’est pas confirmé. Un fichier peut être vide, partiel ou complet. Vérifiez la destination choisie avant de réessayer.';
      }
      if (snapshot.error === 'too_large') return 'Cette réponse dépasse la taille admise pour l’export texte.';
      return 'Cette réponse n’a pas pu être enregistrée. Vous pouvez réessayer explicitement.';
    default:
      return null;
  }
}

export const LOCAL_SAVED_TEXT = 'Votre fichier texte a été enregistré.';
export const LOCAL_CANCELLED_TEXT = 'Enregistrement annulé avant écriture.';
export const LOCAL_FAILED_TEXT =
  'L’enregistrement n’est pas confirmé. Vérifiez votre destination ; le texte reste disponible pour être copié.';

/** The notice of a local export that ended with an answer. */
export function localExportNotice(result: { readonly status: 'saved' | 'cancelled' }): string {
  return result.status === 'saved' ? LOCAL_SAVED_TEXT : LOCAL_CANCELLED_TEXT;
}

export const FALLBACK_TITLE = 'Votre texte à exporter';
export const FALLBACK_TEXT =
  'L’enregistrement du fichier n’a pas été confirmé. Sélectionnez le texte et copiez-le dans l’application de votre choix.';
export const FALLBACK_SELECT_ACTION = 'Sélectionner tout le texte';
