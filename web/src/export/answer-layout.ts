// The plain-text layout of an answered dialogue exchange: what was asked,
// what the service answered, and each citation exactly as received, every
// received text framed by its UTF-8 length so a reader sees where it starts
// and ends whatever it holds.
import { utf8LengthWithin } from '../lib/utf8';
import type { Citation, DialogueRequest } from '../dialogue/dialogue-records';

/** A label and a received text: five lines, the text between two markers. */
function block(label: string, content: string): string[] {
  return [
    label,
    `Contenu reçu : ${utf8LengthWithin(content, Infinity) ?? 0} octets UTF-8.`,
    'Début du contenu reçu',
    content,
    'Fin du contenu reçu',
  ];
}

function citationLines(citation: Citation, number: number): string[] {
  return [
    '',
    `Source ${number}`,
    'Statut reçu : unverified',
    'Référence non vérifiée.',
    `Identifiant reçu : ${citation.id}`,
    `Nature reçue : ${citation.kind}`,
    ...block('Titre reçu', citation.title),
    ...(citation.canonicalReference === null
      ? ['Référence canonique reçue : null']
      : block('Référence canonique reçue', citation.canonicalReference)),
    `Destination reçue : ${citation.sourceUrl ?? 'null'}`,
    'Date de source reçue : null',
    'Date de récupération reçue : null',
    'Repère de passage reçu : null',
    'Extrait reçu : null',
  ];
}

/** The whole text of a completed exchange, ending with a line feed. */
export function answerText(question: string, request: DialogueRequest & { result: NonNullable<DialogueRequest['result']> }): string {
  const { citations } = request.result;
  const lines = [
    'ZORVIK - Réponse reçue et sources citées',
    'Format texte ZORVIK dialogue v1.',
    'Les références citées restent non vérifiées. Cet export ne lit aucune source et ne confirme aucune applicabilité juridique.',
    'Le contenu de ce fichier n’est ni masqué ni chiffré par cet export.',
    '',
    `Identifiant de la demande reçu : ${request.id}`,
    `Identifiant de la conversation reçu : ${request.conversationId}`,
    `Statut de la demande reçu : ${request.status}`,
    `Effet reçu : ${request.effect}`,
    `Date de création reçue : ${request.createdAt}`,
    `Échéance reçue : ${request.expiresAt}`,
    `Identifiant de la conversation du service reçu : ${request.gatewayConversationId ?? 'null'}`,
    'Cette échéance n’efface pas les fichiers que vous avez enregistrés.',
    '',
    ...block('Question transmise', question),
    '',
    ...block('Réponse reçue', request.result.text),
    '',
    `Sources citées : ${citations.length}`,
    ...citations.flatMap((citation, index) => citationLines(citation, index + 1)),
  ];
  return `${lines.join('\n')}\n`;
}
