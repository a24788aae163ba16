import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTestAccountClients, type TestAccountClients } from '../../testing/account-clients';
import { dossierError } from '../../testing/fake-dossiers-service';
import type { LocalDossier } from '../../workspace/workspace-record';
import { AccountDossiersScreen } from './AccountDossiersScreen';

vi.mock('../../documents/pdf/pdf-render', () => ({ openPdf: () => new Promise(() => {}) }));

let account: TestAccountClients;

beforeEach(() => {
  account = createTestAccountClients();
});

afterEach(cleanup);

const LOCAL: LocalDossier = {
  id: 'local-1',
  title: '  Bail Martin ',
  notes: 'Appeler le bailleur.\n',
  preparation: { question: 'Le dépôt de garantie est-il dû ?', facts: '', goal: '', documents: '', createdAt: '2025-01-01T00:00:00.000Z' },
  updatedAt: '2025-01-01T00:00:00.000Z',
};

function show(localDossier: LocalDossier | null = null, files = true) {
  return render(<AccountDossiersScreen client={account.dossiers} files={files ? account.filesClient : null} localDossier={localDossier} />);
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const click = (name: string | RegExp) => fireEvent.click(button(name));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const confirmation = () => screen.queryByRole('group', { name: /\?$/ });
const notice = async (text: string) => waitFor(() => expect(screen.getByRole('status').textContent).toBe(text));
const posts = () => account.sent().filter((request) => request.method === 'POST');

describe('account dossiers', () => {
  it('loads the list, opens a record in the detail and says what was loaded', async () => {
    const first = account.service.add({ title: 'Bail commercial', question: 'Le loyer peut-il augmenter ?', internalReference: 'R-12' });
    account.service.add({ title: 'Succession' });
    show();
    expect(screen.getByText('Chargez les dossiers de votre compte.')).toBeTruthy();
    click('Charger');
    await notice('2 dossier(s) chargé(s).');
    expect(button('Actualiser')).toBeTruthy();
    const list = screen.getByRole('list', { name: 'Dossiers du compte' });
    expect(within(list).getAllByRole('button').map((b) => b.textContent)).toEqual(['Bail commercial', 'Succession']);

    fireEvent.click(within(list).getByRole('button', { name: 'Bail commercial' }));
    await waitFor(() => expect(screen.getByRole('heading', { level: 3, name: 'Bail commercial' })).toBeTruthy());
    expect(screen.getAllByRole('status').map((status) => status.textContent)).toEqual(['']);
    expect(screen.getByText('Le loyer peut-il augmenter ?')).toBeTruthy();
    expect(screen.getByText('Référence : R-12')).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Notes' })).toBeNull();
    expect(within(list).getByRole('button', { name: 'Bail commercial' }).getAttribute('aria-pressed')).toBe('true');
    expect(account.sent().map((request) => `${request.method} ${request.path}`)).toEqual(['GET /v1/app/dossiers', `GET /v1/app/dossiers/${first}`]);
  });

  it('still works after React takes it down and puts it back, as the page’s strict mode does', async () => {
    account.service.add({ title: 'Bail commercial' });
    render(
      <StrictMode>
        <AccountDossiersScreen client={account.dossiers} files={null} localDossier={null} />
      </StrictMode>,
    );
    click('Charger');
    await notice('1 dossier(s) chargé(s).');
    click('Nouveau');
    type('Titre', 'Succession');
    click('Vérifier avant envoi');
    click('Confirmer');
    await notice('Dossier du compte confirmé. Les dossiers locaux sont inchangés.');
    expect(account.service.records()).toHaveLength(2);
  });

  it('replays an uncertain create under the same idempotency key, and ignores form edits meanwhile', async () => {
    show();
    click('Charger');
    await notice('0 dossier(s) chargé(s).');
    expect(screen.getByText('Aucun dossier.')).toBeTruthy();
    click('Nouveau');
    expect(screen.getByRole('heading', { name: 'Nouveau dossier du compte' })).toBeTruthy();
    type('Titre', 'Bail commercial');
    type('Notes', 'Relire la clause 4.');
    click('Vérifier avant envoi');
    expect(within(confirmation() as HTMLElement).getByRole('heading').textContent).toBe('Créer ce dossier du compte ?');
    expect(screen.getByText('particulier · Actif')).toBeTruthy();
    expect(button('Nouveau').disabled).toBe(true);

    // The service creates the dossier but its answer is lost behind a 503.
    account.service.actThenAnswer('POST /v1/app/dossiers', { status: 503, json: dossierError('temporarily_unavailable') });
    click('Confirmer');
    await waitFor(() => expect(button('Reprendre la demande')).toBeTruthy());
    expect(screen.getByRole('alert').textContent).toBe('La demande de dossier n’a pas pu être confirmée.');
    expect(screen.getByText('La réponse du serveur est incertaine. La même demande peut être reprise sans créer une nouvelle intention.')).toBeTruthy();
    expect(button('Abandonner le suivi')).toBeTruthy();
    expect([button('Actualiser').disabled, button('Nouveau').disabled, button('Vérifier avant envoi').disabled]).toEqual([true, true, true]);
    type('Titre', 'Autre chose');
    expect(field('Titre').value).toBe('Bail commercial');

    click('Reprendre la demande');
    await notice('Dossier du compte confirmé. Les dossiers locaux sont inchangés.');
    expect(posts()).toHaveLength(2);
    expect(posts()[1]?.idempotencyKey).toBe(posts()[0]?.idempotencyKey);
    expect(posts()[1]?.body).toBe(posts()[0]?.body);
    expect(account.service.records()).toHaveLength(1);
    // The answered record is first in the list and shown; the form is closed.
    expect(within(screen.getByRole('list', { name: 'Dossiers du compte' })).getAllByRole('button').map((b) => b.textContent)).toEqual(['Bail commercial']);
    expect(screen.getByRole('heading', { level: 3, name: 'Bail commercial' })).toBeTruthy();
    expect(screen.queryByRole('form')).toBeNull();
    expect(confirmation()).toBeNull();
  });

  it('abandons an uncertain submission only on the user’s word, with its notice', async () => {
    show();
    click('Nouveau');
    type('Titre', 'Bail');
    click('Vérifier avant envoi');
    account.service.answerInstead('POST /v1/app/dossiers', { status: 504, json: dossierError('request_timeout') });
    click('Confirmer');
    await waitFor(() => expect(button('Abandonner le suivi')).toBeTruthy());
    click('Abandonner le suivi');
    await notice('Suivi local abandonné. Consultez le compte avant toute nouvelle demande.');
    expect(confirmation()).toBeNull();
    expect(button('Nouveau').disabled).toBe(false);
    // A new check is a new intention, with a new key.
    click('Vérifier avant envoi');
    click('Confirmer');
    await notice('Dossier du compte confirmé. Les dossiers locaux sont inchangés.');
    expect(new Set(posts().map((request) => request.idempotencyKey)).size).toBe(2);
  });

  it('drops the proposal on any form edit, and shows why a preparation is refused', () => {
    show();
    click('Nouveau');
    type('Titre', 'Bail');
    click('Vérifier avant envoi');
    expect(confirmation()).not.toBeNull();
    type('Question', 'Le loyer est-il dû ?');
    expect(confirmation()).toBeNull();
    click('Vérifier avant envoi');
    expect(confirmation()).not.toBeNull();
    fireEvent.click(screen.getByText('Autres renseignements'));
    click('Ajouter une étiquette');
    expect(confirmation()).toBeNull();

    type('Étiquette 1', 'bail');
    type('Échéance (AAAA-MM-JJ)', '2025-02-30');
    // The refusal comes and goes beside the head's buttons (in a kept room on
    // a narrow window): the form under it, whose field is being typed in,
    // never moves.
    const section = screen.getByRole('region', { name: 'Dossiers du compte' });
    const parts = () => [...section.children];
    const before = parts();
    click('Vérifier avant envoi');
    expect(confirmation()).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Vérifiez les huit champs du dossier, sans troncature.');
    expect(parts()).toEqual(before);
    expect(screen.getByRole('alert').parentElement?.classList.contains('zv-account__lines')).toBe(true);
    type('Échéance (AAAA-MM-JJ)', '2025-02-28');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(parts()).toEqual(before);
    type('Mode', 'avocat');
    type('Statut', 'archived');
    type('Référence', 'R-7');
    click('Vérifier avant envoi');
    expect(screen.getByText('avocat · Archivé · R-7 · 2025-02-28 · bail')).toBeTruthy();
    click('Annuler');
    expect(confirmation()).toBeNull();
    expect(account.sent()).toEqual([]);
  });

  it('keeps at most twelve tags and removes the one asked', () => {
    show();
    click('Nouveau');
    fireEvent.click(screen.getByText('Autres renseignements'));
    for (let i = 0; i < 12; i += 1) click('Ajouter une étiquette');
    expect(button('Ajouter une étiquette').disabled).toBe(true);
    type('Étiquette 2', 'deux');
    type('Étiquette 3', 'trois');
    fireEvent.click(screen.getAllByRole('button', { name: 'Retirer' })[1] as HTMLElement);
    expect([field('Étiquette 2').value, screen.queryByLabelText('Étiquette 12')]).toEqual(['trois', null]);
    expect(button('Ajouter une étiquette').disabled).toBe(false);
  });

  it('copies the local dossier’s title, notes and sheet question only when asked', () => {
    show(LOCAL);
    click('Nouveau');
    expect(field('Titre').value).toBe('');
    fireEvent.click(screen.getByText('Copier depuis le dossier local'));
    click('Copier explicitement le titre');
    click('Copier explicitement les notes');
    click('Copier explicitement la question');
    expect([field('Titre').value, field('Notes').value, field('Question').value]).toEqual([
      'Bail Martin',
      'Appeler le bailleur.',
      'Le dépôt de garantie est-il dû ?',
    ]);
    cleanup();
    show({ ...LOCAL, preparation: null });
    click('Nouveau');
    expect(screen.queryByRole('button', { name: 'Copier explicitement la question' })).toBeNull();
  });

  it('shows a 412 conflict with the account’s version, which the user can take into the form', async () => {
    const id = account.service.add({ title: 'Bail', notes: 'Première version.' });
    show();
    click('Charger');
    await notice('1 dossier(s) chargé(s).');
    fireEvent.click(within(screen.getByRole('list', { name: 'Dossiers du compte' })).getByRole('button', { name: 'Bail' }));
    await waitFor(() => expect(button('Modifier')).toBeTruthy());
    click('Modifier');
    expect(screen.getByRole('heading', { name: 'Modifier le dossier' })).toBeTruthy();
    expect(field('Notes').value).toBe('Première version.');
    type('Notes', 'Ma version.');
    click('Vérifier avant envoi');
    expect(within(confirmation() as HTMLElement).getByRole('heading').textContent).toBe('Enregistrer les modifications ?');

    account.service.edit(id, { title: 'Bail renouvelé', notes: 'Version du compte.' });
    click('Confirmer');
    const box = await screen.findByText('Le dossier du compte a changé. Votre proposition reste dans le formulaire.');
    const conflict = box.parentElement as HTMLElement;
    expect(within(conflict).getByText('Bail renouvelé')).toBeTruthy();
    expect(within(conflict).getByText('Version du compte.')).toBeTruthy();
    expect(confirmation()).toBeNull();
    expect(field('Notes').value).toBe('Ma version.');
    expect(screen.getAllByRole('alert').map((alert) => alert.textContent)).toContain('Le dossier a changé. Votre proposition reste disponible.');

    click('Reprendre la version du compte');
    expect([field('Titre').value, field('Notes').value]).toEqual(['Bail renouvelé', 'Version du compte.']);
    expect(screen.queryByText('Le dossier du compte a changé. Votre proposition reste dans le formulaire.')).toBeNull();
    type('Notes', 'Version du compte, complétée.');
    click('Vérifier avant envoi');
    click('Confirmer');
    await notice('Dossier du compte confirmé. Les dossiers locaux sont inchangés.');
    expect(account.service.record(id)?.dossier.notes).toBe('Version du compte, complétée.');
  });

  it('deletes the shown dossier after its confirmation', async () => {
    const id = account.service.add({ title: 'Ancien dossier' });
    account.service.add({ title: 'Gardé' });
    show();
    click('Charger');
    await notice('2 dossier(s) chargé(s).');
    fireEvent.click(screen.getByRole('button', { name: 'Ancien dossier' }));
    await waitFor(() => expect(screen.getByRole('heading', { level: 3, name: 'Ancien dossier' })).toBeTruthy());
    click('Supprimer');
    const asked = confirmation() as HTMLElement;
    expect(within(asked).getByRole('heading').textContent).toBe('Supprimer ce dossier du compte ?');
    fireEvent.click(within(asked).getByRole('button', { name: 'Supprimer' }));
    await notice('Suppression confirmée pour le dossier du compte. Les dossiers locaux sont inchangés.');
    expect(account.service.record(id)).toBeUndefined();
    expect(within(screen.getByRole('list', { name: 'Dossiers du compte' })).getAllByRole('button').map((b) => b.textContent)).toEqual(['Gardé']);
    expect(screen.queryByRole('heading', { level: 3 })).toBeNull();
  });
});

describe('account files panel', () => {
  async function openDetail(): Promise<string> {
    const id = account.service.add({ title: 'Bail' });
    show();
    click('Charger');
    await notice('1 dossier(s) chargé(s).');
    fireEvent.click(screen.getByRole('button', { name: 'Bail' }));
    await waitFor(() => expect(screen.getByText('Pièces du compte')).toBeTruthy());
    return id;
  }

  const unfold = () => act(() => {
    const fold = screen.getByText('Pièces du compte').parentElement as HTMLDetailsElement;
    fold.open = !fold.open;
    fireEvent(fold, new Event('toggle'));
  });
  const panel = () => screen.getByRole('region', { name: 'Pièces du dossier du compte' });

  it('reads an empty list, lists the files, opens a text file and a PDF, and says when it fails', async () => {
    const id = await openDetail();
    unfold();
    expect(within(panel()).getByText('Les pièces du compte s’ouvrent dans l’application.')).toBeTruthy();
    fireEvent.click(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }));
    await waitFor(() => expect(within(panel()).getByText('Aucune pièce dans cette liste reçue.')).toBeTruthy());
    expect(within(panel()).getByRole('status').textContent).toBe('0 pièce(s) chargée(s).');
    await account.files.store(id, 'quittance.txt', 'text/plain', new TextEncoder().encode('Quittance de janvier'));
    await account.files.store(id, 'bail.pdf', 'application/pdf', new TextEncoder().encode('%PDF-1.4\n%%EOF\n'));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }));
    await waitFor(() => expect(within(panel()).getByRole('status').textContent).toBe('2 pièce(s) chargée(s).'));
    fireEvent.click(within(panel()).getAllByRole('button', { name: 'Ouvrir' })[0] as HTMLElement);
    await waitFor(() => expect(within(panel()).getByText('Quittance de janvier')).toBeTruthy());
    fireEvent.click(within(panel()).getAllByRole('button', { name: 'Ouvrir' })[1] as HTMLElement);
    await waitFor(() => expect(within(panel()).getByRole('img', { name: 'Page 1 du document PDF' })).toBeTruthy());
    fireEvent.click(within(panel()).getByRole('button', { name: 'Fermer' }));
    expect(within(panel()).queryByRole('img')).toBeNull();

    // A failed opening: the failure takes the notice's kept room, the
    // files' buttons under it stay in place, and go back as they were.
    const parts = [...panel().children];
    account.fake.rejectOnce('request_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED');
    fireEvent.click(within(panel()).getAllByRole('button', { name: 'Ouvrir' })[0] as HTMLElement);
    await waitFor(() => expect(within(panel()).getByRole('alert').textContent).toBe('La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée.'));
    expect([...panel().children]).toEqual(parts);
    fireEvent.click(within(panel()).getAllByRole('button', { name: 'Ouvrir' })[0] as HTMLElement);
    await waitFor(() => expect(within(panel()).getByText('Quittance de janvier')).toBeTruthy());
    expect(within(panel()).queryByRole('alert')).toBeNull();
    expect([...panel().children].slice(0, parts.length)).toEqual(parts);

    account.fake.rejectOnce('request_zorvik_files', 'DOSSIER_FILES_UNCONFIRMED');
    fireEvent.click(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }));
    await waitFor(() => expect(within(panel()).getByRole('alert').textContent).toBe('La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée.'));
  });

  it('allows one action at a time, cancels it on request, and cancels it when the panel is left', async () => {
    const id = await openDetail();
    await account.files.store(id, 'quittance.txt', 'text/plain', new TextEncoder().encode('Quittance'));
    unfold();
    fireEvent.click(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }));
    await waitFor(() => expect(within(panel()).getAllByRole('button', { name: 'Ouvrir' })).toHaveLength(1));

    account.fake.hold('request_zorvik_files');
    fireEvent.click(within(panel()).getByRole('button', { name: 'Ouvrir' }));
    await waitFor(() => expect(account.fake.pending('request_zorvik_files')).toHaveLength(1));
    // Both wait, keeping the focus: a press on either asks nothing more.
    expect(within(panel()).getByRole('button', { name: 'Ouvrir' }).getAttribute('aria-disabled')).toBe('true');
    expect(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(within(panel()).getByRole('button', { name: 'Ouvrir' }));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Lire les pièces de ce dossier' }));
    expect(account.fake.pending('request_zorvik_files')).toHaveLength(1);
    fireEvent.click(within(panel()).getByRole('button', { name: 'Annuler la demande en cours' }));
    await waitFor(() => expect(within(panel()).getByRole('alert')).toBeTruthy());
    expect(account.fake.callsTo('cancel_zorvik_files')).toHaveLength(1);

    // The port waits for the held command to settle before taking another.
    account.fake.pending('request_zorvik_files')[0]?.reject('DOSSIER_FILES_UNCONFIRMED');
    await act(async () => {});
    fireEvent.click(within(panel()).getByRole('button', { name: 'Ouvrir' }));
    await waitFor(() => expect(account.fake.pending('request_zorvik_files')).toHaveLength(1));
    const held = account.fake.pending('request_zorvik_files')[0];
    unfold();
    expect(screen.queryByRole('region', { name: 'Pièces du dossier du compte' })).toBeNull();
    expect(account.fake.callsTo('cancel_zorvik_files').map((call) => call.args.requestId)).toEqual([
      expect.any(String),
      (held?.args.input as { requestId: string }).requestId,
    ]);
  });

  it('is not offered without a files client', async () => {
    account.service.add({ title: 'Bail' });
    show(null, false);
    click('Charger');
    await notice('1 dossier(s) chargé(s).');
    fireEvent.click(screen.getByRole('button', { name: 'Bail' }));
    await waitFor(() => expect(button('Modifier')).toBeTruthy());
    expect(screen.queryByText('Pièces du compte')).toBeNull();
  });
});
