import { describe, expect, it } from 'vitest';
import type { Citation, DialogueRequest } from '../dialogue/dialogue-records';
import { DialogueExportError } from './dialogue-export-error';
import { buildDialogueTextRecord, buildLocalTextRecord, isBuiltTextRecord } from './text-records';

const REQUEST_ID = '5b1d7e0a-8c3f-4a2b-9e6d-1f0a2b3c4d5e';
const QUESTION = 'Mon bail peut-il être résilié ?';
const LEGI = 'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';

function citation(change: Partial<Record<keyof Citation, unknown>> = {}): Record<string, unknown> {
  return {
    id: 'c1',
    kind: 'legislation',
    title: 'Code civil, article 1240',
    sourceUrl: LEGI,
    canonicalReference: 'C. civ., art. 1240',
    sourceDate: null,
    retrievedAt: null,
    locator: null,
    excerpt: null,
    status: 'unverified',
    ...change,
  };
}

function completed(change: Partial<Record<keyof DialogueRequest, unknown>> = {}): Record<string, unknown> {
  return {
    id: REQUEST_ID,
    conversationId: '0c9e8d7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f',
    status: 'completed',
    effect: 'response_recorded',
    createdAt: '2025-03-01T10:00:00.000Z',
    expiresAt: '2025-03-02T10:00:00.000Z',
    gatewayConversationId: '7d6c5b4a-3f2e-1d0c-9b8a-7f6e5d4c3b2a',
    result: {
      text: 'Oui, sous conditions.\nVoir l’article 1240.',
      citations: [
        citation(),
        citation({ id: 'c-2', kind: 'decision', title: 'Arrêt 𝄞', sourceUrl: null, canonicalReference: null }),
      ],
    },
    ...change,
  };
}

const GOLDEN_ANSWER = `ZORVIK - Réponse reçue et sources citées
Format texte ZORVIK dialogue v1.
Les références citées restent non vérifiées. Cet export ne lit aucune source et ne confirme aucune applicabilité juridique.
Le contenu de ce fichier n’est ni masqué ni chiffré par cet export.

Identifiant de la demande reçu : 5b1d7e0a-8c3f-4a2b-9e6d-1f0a2b3c4d5e
Identifiant de la conversation reçu : 0c9e8d7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f
Statut de la demande reçu : completed
Effet reçu : response_recorded
Date de création reçue : 2025-03-01T10:00:00.000Z
Échéance reçue : 2025-03-02T10:00:00.000Z
Identifiant de la conversation du service reçu : 7d6c5b4a-3f2e-1d0c-9b8a-7f6e5d4c3b2a
Cette échéance n’efface pas les fichiers que vous avez enregistrés.

Question transmise
Contenu reçu : 34 octets UTF-8.
Début du contenu reçu
Mon bail peut-il être résilié ?
Fin du contenu reçu

Réponse reçue
Contenu reçu : 44 octets UTF-8.
Début du contenu reçu
Oui, sous conditions.
Voir l’article 1240.
Fin du contenu reçu

Sources citées : 2

Source 1
Statut reçu : unverified
Référence non vérifiée.
Identifiant reçu : c1
Nature reçue : legislation
Titre reçu
Contenu reçu : 24 octets UTF-8.
Début du contenu reçu
Code civil, article 1240
Fin du contenu reçu
Référence canonique reçue
Contenu reçu : 18 octets UTF-8.
Début du contenu reçu
C. civ., art. 1240
Fin du contenu reçu
Destination reçue : https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571
Date de source reçue : null
Date de récupération reçue : null
Repère de passage reçu : null
Extrait reçu : null

Source 2
Statut reçu : unverified
Référence non vérifiée.
Identifiant reçu : c-2
Nature reçue : decision
Titre reçu
Contenu reçu : 11 octets UTF-8.
Début du contenu reçu
Arrêt 𝄞
Fin du contenu reçu
Référence canonique reçue : null
Destination reçue : null
Date de source reçue : null
Date de récupération reçue : null
Repère de passage reçu : null
Extrait reçu : null
`;

function refusal(action: () => unknown): string | null {
  try {
    action();
    return null;
  } catch (error) {
    if (!(error instanceof DialogueExportError)) throw error;
    expect(error.fileEffect).toBe('not-submitted');
    return error.code;
  }
}

describe('buildDialogueTextRecord', () => {
  it('lays out a completed exchange line for line, under the request id', () => {
    const record = buildDialogueTextRecord({ question: QUESTION, request: completed() });
    expect(record.text).toBe(GOLDEN_ANSWER);
    expect(record).toEqual({
      format: 'zorvik-dialogue-text-v1',
      filename: `zorvik-reponse-${REQUEST_ID}.txt`,
      mimeType: 'text/plain;charset=utf-8',
      text: GOLDEN_ANSWER,
      byteLength: new TextEncoder().encode(GOLDEN_ANSWER).length,
    });
    expect(Object.isFrozen(record)).toBe(true);
    expect(isBuiltTextRecord(record)).toBe(true);
    expect(isBuiltTextRecord({ ...record })).toBe(false);
  });

  it('writes an exchange without citations', () => {
    const record = buildDialogueTextRecord({
      question: QUESTION,
      request: completed({ result: { text: 'Non.', citations: [] } }),
    });
    expect(record.text.endsWith('Début du contenu reçu\nNon.\nFin du contenu reçu\n\nSources citées : 0\n')).toBe(true);
  });

  it.each([
    ['a question over 4000 characters', { question: 'q'.repeat(4001) }, 'too_large'],
    ['an answer over 200,000 characters', { request: completed({ result: { text: 'a'.repeat(200_001), citations: [] } }) }, 'too_large'],
    ['a citation title over 180 characters', { request: completed({ result: { text: 'a', citations: [citation({ title: 't'.repeat(181) })] } }) }, 'too_large'],
    ['a lone surrogate in a citation title', { request: completed({ result: { text: 'a', citations: [citation({ title: 'Arr\ud834t' })] } }) }, 'invalid_input'],
    ['a lone surrogate in the question', { question: 'Bail \udd1e ?' }, 'invalid_input'],
    ['a blank question', { question: ' \n ' }, 'invalid_input'],
    ['a request that is not completed', { request: completed({ status: 'reserved', effect: 'not_dispatched', gatewayConversationId: null, result: null }) }, 'invalid_input'],
    ['a request with a ninth key', { request: { ...completed(), extra: 1 } }, 'invalid_input'],
    ['a citation with an excerpt', { request: completed({ result: { text: 'a', citations: [citation({ excerpt: 'x' })] } }) }, 'invalid_input'],
    ['a citation whose address is not allowed', { request: completed({ result: { text: 'a', citations: [citation({ sourceUrl: `${LEGI}?q=1` })] } }) }, 'invalid_input'],
    ['an upper-case request id', { request: completed({ id: REQUEST_ID.toUpperCase() }) }, 'invalid_input'],
    ['an answer holding an access token', { request: completed({ result: { text: `zvk_at_${'A'.repeat(43)}`, citations: [] } }) }, 'invalid_input'],
  ])('refuses %s', (_, change, code) => {
    expect(refusal(() => buildDialogueTextRecord({ question: QUESTION, request: completed(), ...change }))).toBe(code);
  });

  it('refuses input with other keys', () => {
    expect(refusal(() => buildDialogueTextRecord({ question: QUESTION, request: completed(), mode: 'particulier' }))).toBe('invalid_input');
    expect(refusal(() => buildDialogueTextRecord(null))).toBe('invalid_input');
  });
});

describe('buildLocalTextRecord', () => {
  const ID = '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d';

  it('makes a record of exactly 1,048,576 bytes and refuses one more', () => {
    const edge = 'a'.repeat(1_048_576);
    const record = buildLocalTextRecord(edge, () => ID);
    expect({ ...record, text: record.text.length }).toEqual({
      format: 'zorvik-local-text-v1',
      filename: `zorvik-document-${ID}.txt`,
      mimeType: 'text/plain;charset=utf-8',
      text: 1_048_576,
      byteLength: 1_048_576,
    });
    expect(refusal(() => buildLocalTextRecord(`${edge}a`, () => ID))).toBe('too_large');
    // Fewer units, but more bytes than a save carries.
    expect(refusal(() => buildLocalTextRecord('é'.repeat(524_289), () => ID))).toBe('too_large');
  });

  const fixed = (): string => ID;
  it.each<[string, unknown, () => string, string]>([
    ['an empty text', '', fixed, 'invalid_input'],
    ['a lone surrogate', 'texte \ud800', fixed, 'invalid_input'],
    ['not a text', 42, fixed, 'invalid_input'],
    ['an identifier that is not a version-4 UUID', 'texte', () => ID.toUpperCase(), 'unavailable'],
    ['a failing identifier source', 'texte', () => { throw new Error('no random'); }, 'unavailable'],
  ])('refuses %s', (_, text, newId, code) => {
    expect(refusal(() => buildLocalTextRecord(text, newId))).toBe(code);
  });
});
