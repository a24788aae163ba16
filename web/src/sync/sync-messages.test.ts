import { expect, it } from 'vitest';
import { pullMessage, syncMessage } from './sync-messages';

const FILES = { uploaded: 2, downloaded: 1, localOnly: 0, failed: 0 };

it.each([
  [{ status: 'synchronized', files: FILES }, 'Dossier synchronisé. 2 pièce(s) envoyée(s), 1 reçue(s), 0 restée(s) sur cet appareil.', false],
  [{ status: 'synchronized' }, 'Dossier synchronisé.', false],
  [
    { status: 'partial', reason: 'Certaines pièces restent sur cet appareil.', files: { ...FILES, localOnly: 1, failed: 3 } },
    'Synchronisation partielle. 2 pièce(s) envoyée(s), 1 reçue(s), 1 restée(s) sur cet appareil, 3 en échec. Certaines pièces restent sur cet appareil.',
    true,
  ],
  [{ status: 'conflict', fields: ['title', 'related', 'category'] }, 'Modifications concurrentes : titre, personne liée, type.', true],
  [
    { status: 'conflict', reason: 'Le dossier local a changé pendant la synchronisation.' },
    'Modifications concurrentes. Le dossier local a changé pendant la synchronisation.',
    true,
  ],
  [{ status: 'uncertain', reason: 'Réponse incertaine.' }, 'Réponse incertaine.', true],
  [{ status: 'unavailable' }, 'Synchronisation indisponible.', true],
] as const)('says %j as "%s"', (result, text, alert) => {
  expect(syncMessage(result)).toEqual({ text, alert });
});

it('says what a pull brought in, as an alert unless everything came', () => {
  expect(pullMessage({ status: 'completed', imported: 2, existing: 1, failed: 0 })).toEqual({ text: '2 dossier(s) récupéré(s), 1 déjà lié(s).', alert: false });
  expect(pullMessage({ status: 'partial', imported: 0, existing: 1, failed: 2 })).toEqual({ text: '0 dossier(s) récupéré(s), 1 déjà lié(s), 2 en échec.', alert: true });
  expect(pullMessage({ status: 'unavailable', imported: 0, existing: 0, failed: 0 })).toEqual({ text: 'Récupération indisponible.', alert: true });
});
