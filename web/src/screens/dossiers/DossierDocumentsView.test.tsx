import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExtractDocument } from '../../documents/extraction/extractor';
import { loadPdfLibrary } from '../../documents/pdf/pdf-library';
import { PDF_TYPE } from '../../documents/records/limits';
import { LocalDocumentStore } from '../../documents/store';
import type { DossierField } from '../../workspace/workspace-controller';
import type { LocalDossier } from '../../workspace/workspace-record';
import { MemoryDocumentBackend } from '../../testing/memory-document-backend';
import { revealTop } from '../../ui/reveal';
import { DossierDocumentsView, type DocumentsViewSync, type DossierDocumentsViewProps } from './DossierDocumentsView';

// The preview draws with PDF.js; here it only has to be there.
vi.mock('../../documents/pdf/pdf-render', () => ({ openPdf: () => new Promise(() => {}) }));
vi.mock('../../documents/pdf/pdf-library', () => ({ loadPdfLibrary: vi.fn(() => Promise.resolve()) }));
// What is brought into view, and when; the scrolling itself is the reveal's own.
vi.mock('../../ui/reveal', () => ({ revealTop: vi.fn(), freePointer: vi.fn(), inView: () => true }));

const BAIL: LocalDossier = { id: 'dossier-bail', title: 'Bail Martin', notes: '', preparation: null, updatedAt: '2025-01-01T00:00:00.000Z' };
const AUTRE: LocalDossier = { id: 'dossier-autre', title: 'Autre', notes: 'Déjà des notes', preparation: null, updatedAt: '2025-01-01T00:00:00.000Z' };

/** An extractor that reads texts as they are and can hold every reading until released. */
function heldExtractor() {
  const waiting: Array<() => void> = [];
  let holding = false;
  const extract: ExtractDocument = async (bytes, type, signal) => {
    // As the real extractor does: a reading asked for after the batch stopped
    // (the stop came while the file was read or digested) ends at once, since
    // an abort already signalled is never signalled again.
    if (signal.aborted) throw new DOMException('Lecture annulée.', 'AbortError');
    if (holding) {
      await new Promise<void>((resolve, reject) => {
        waiting.push(resolve);
        const onAbort = () => {
          waiting.splice(waiting.indexOf(resolve), 1);
          reject(new DOMException('Lecture annulée.', 'AbortError'));
        };
        signal.addEventListener('abort', onAbort, { once: true });
      });
    }
    if (type.startsWith('image/')) return { text: '', state: 'image' };
    if (type === PDF_TYPE) return { text: 'Texte extrait du contrat de bail', state: 'ready' };
    return { text: new TextDecoder().decode(bytes), state: 'ready' };
  };
  return {
    extract,
    hold: () => (holding = true),
    releaseOne: () => waiting.shift()?.(),
    get waiting() {
      return waiting.length;
    },
  };
}

let extractor: ReturnType<typeof heldExtractor>;
let store: LocalDocumentStore;
let backend: MemoryDocumentBackend;

beforeEach(async () => {
  extractor = heldExtractor();
  backend = new MemoryDocumentBackend();
  let ids = 0;
  store = new LocalDocumentStore({
    backend: () => backend,
    loadExtract: async () => extractor.extract,
    now: () => new Date('2025-03-04T10:00:00.000Z'),
    randomId: () => `10000000-0000-4000-8000-${String((ids += 1)).padStart(12, '0')}`,
  });
  await store.configure([BAIL.id, AUTRE.id], 'session');
});

afterEach(cleanup);

interface Shown {
  edits: Array<[DossierField, string]>;
  exports: Array<[string, string]>;
  rerender(change: Partial<DossierDocumentsViewProps>): void;
}

/** The view over a dossier held like the workspace holds it: every edit replaces it. */
function show(change: Partial<DossierDocumentsViewProps> = {}): Shown {
  const edits: Array<[DossierField, string]> = [];
  const exports: Array<[string, string]> = [];
  let setExtra: (props: Partial<DossierDocumentsViewProps>) => void = () => {};
  function Host({ initial }: { initial: Partial<DossierDocumentsViewProps> }) {
    const [extra, setExtraState] = useState(initial);
    const [edited, setEdited] = useState<Record<string, LocalDossier>>({});
    setExtra = (next) => setExtraState((before) => ({ ...before, ...next }));
    const base = extra.dossier ?? BAIL;
    const dossier = edited[base.id] ?? base;
    return (
      <DossierDocumentsView
        workspace={{
          editDossier: (target, field, value) => {
            edits.push([field, value]);
            setEdited((before) => ({ ...before, [target.id]: { ...target, [field]: value } }));
            return true;
          },
        }}
        documents={store}
        sync={null}
        profile="lawyer"
        retention="device"
        documentsReady
        disabled={false}
        inShell
        exportText={(text, name) => exports.push([text, name])}
        askDelete={() => {}}
        {...extra}
        dossier={dossier}
      />
    );
  }
  render(<Host initial={change} />);
  return { edits, exports, rerender: (next) => act(() => setExtra(next)) };
}

const text = (value: string, name: string, type = '') => new File([value], name, { type });
const region = () => screen.getByRole('region', { name: 'Documents du dossier' });
const status = () => screen.getByRole('status').textContent;
const pieces = () => within(screen.getByRole('list', { name: 'Pièces du dossier' })).getAllByRole('button').map((b) => b.textContent);

function drop(files: File[]) {
  fireEvent.drop(region(), { dataTransfer: { files, types: ['Files'] } });
}

async function finished(summary: string) {
  await waitFor(() => expect(status()).toBe(summary));
}

describe('adding documents', () => {
  it('adds the files of a drop one by one, lists the refused one by name, and opens the first added', async () => {
    show();
    fireEvent.dragEnter(region(), { dataTransfer: { files: [], types: ['Files'] } });
    expect(screen.getByText('Déposer les documents dans ce dossier')).toBeTruthy();
    drop([text('Loyer impayé depuis mars', 'bail.txt'), text('PK', 'archive.zip'), text('Relevé', 'releve.md')]);
    await finished('2 documents ajoutés.');
    expect(screen.queryByText('Déposer les documents dans ce dossier')).toBeNull();
    expect(within(screen.getByRole('alert')).getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'archive.zip : Choisissez des fichiers PDF, Word (.docx), texte ou image (JPEG, PNG, WebP).',
    ]);
    expect(pieces()).toEqual(['bail.txt1 Kio · 4 mars 2025', 'releve.md1 Kio · 4 mars 2025']);
    // The first document obtained is shown, with its text.
    expect(screen.getByRole('heading', { level: 2, name: 'bail.txt' })).toBeTruthy();
    expect(screen.getByText('Loyer impayé depuis mars')).toBeTruthy();
    expect(screen.getByText('1 Kio · Texte consultable')).toBeTruthy();

    // The same bytes again count as already there; the errors of the last batch go.
    fireEvent.change(document.querySelector('input[type="file"]') as HTMLInputElement, {
      target: { files: [text('Loyer impayé depuis mars', 'copie.txt'), text('Quittance', 'quittance.txt')] },
    });
    await finished('1 document ajouté, 1 déjà présent.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(pieces()).toHaveLength(3);
  });

  it('says which file the page\'s last end cut short in the dossier, once, until the next batch', async () => {
    const note = (dossierId: string, name: string) => ({ id: `${dossierId}-${name}`, dossierId, name });
    let stored = [note(BAIL.id, 'Bail-annexes.pdf'), note(AUTRE.id, 'autre.pdf')];
    store = new LocalDocumentStore({
      backend: () => new MemoryDocumentBackend(),
      begun: () => ({ read: async () => stored, replace: async (notes) => void (stored = [...notes]) }),
      loadExtract: async () => extractor.extract,
    });
    await store.configure([BAIL.id, AUTRE.id], 'device');
    const view = show();
    const told = () => within(screen.getByRole('alert')).getAllByRole('listitem').map((item) => item.textContent);
    await waitFor(() => expect(told()).toEqual(['Bail-annexes.pdf : Ajout interrompu.']));
    expect(status()).toBe('');
    expect(stored.map((n) => n.name)).toEqual(['autre.pdf']);
    // A batch in the dossier ends the line, as it does the errors of the last batch.
    drop([text('Loyer', 'bail.txt')]);
    await finished('1 document ajouté.');
    expect(screen.queryByRole('alert')).toBeNull();
    // The other dossier says its own; back on the first, nothing is said again.
    view.rerender({ dossier: AUTRE });
    await waitFor(() => expect(told()).toEqual(['autre.pdf : Ajout interrompu.']));
    view.rerender({ dossier: BAIL });
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(stored).toEqual([]));
  });

  it('readies the reading of documents as the picker opens or files are dragged in', () => {
    const prepared = vi.spyOn(store, 'prepareAdding');
    vi.mocked(loadPdfLibrary).mockClear();
    show();
    const picker = document.querySelector('input[type="file"]') as HTMLInputElement;
    const clicked = vi.spyOn(picker, 'click').mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter des documents' }));
    expect([prepared.mock.calls.length, clicked.mock.calls.length]).toEqual([1, 1]);
    fireEvent.dragEnter(region(), { dataTransfer: { files: [], types: ['Files'] } });
    fireEvent.dragOver(region(), { dataTransfer: { files: [], types: ['Files'] } });
    expect(prepared).toHaveBeenCalledTimes(2);
    // With the library the preview of an added PDF draws with.
    expect(vi.mocked(loadPdfLibrary)).toHaveBeenCalledTimes(2);
  });

  it('stops a batch on "Interrompre", on another dossier, and when the view becomes disabled', async () => {
    const view = show();
    extractor.hold();
    drop([text('un', 'un.txt'), text('deux', 'deux.txt'), text('trois', 'trois.txt')]);
    await waitFor(() => expect(extractor.waiting).toBe(1));
    expect(status()).toBe('Ajout de un.txt (1/3)…');
    expect(screen.getByRole('status').querySelector('.activity-mark')).not.toBeNull();
    // The "+" waits, keeping its place in the focus order.
    expect(screen.getByRole('button', { name: 'Ajouter des documents' }).getAttribute('aria-disabled')).toBe('true');
    extractor.releaseOne();
    await waitFor(() => expect(status()).toBe('Ajout de deux.txt (2/3)…'));
    fireEvent.click(screen.getByRole('button', { name: 'Interrompre' }));
    await finished('1 document ajouté. Ajout interrompu.');
    expect(screen.getByRole('status').querySelector('.activity-mark')).toBeNull();
    expect(pieces()).toEqual([expect.stringContaining('un.txt')]);

    // Another dossier: the batch of the first one stops and the new view starts empty.
    drop([text('quatre', 'quatre.txt'), text('cinq', 'cinq.txt')]);
    await waitFor(() => expect(extractor.waiting).toBe(1));
    view.rerender({ dossier: AUTRE });
    expect(status()).toBe('');
    // Were the reading not aborted, releasing it would add the file.
    extractor.releaseOne();
    await act(async () => {});
    expect(extractor.waiting).toBe(0);
    expect(store.list(BAIL.id)).toHaveLength(1);
    expect(store.list(AUTRE.id)).toHaveLength(0);

    // Becoming disabled stops it as well.
    drop([text('six', 'six.txt')]);
    await waitFor(() => expect(extractor.waiting).toBe(1));
    view.rerender({ disabled: true });
    await finished('0 document ajouté. Ajout interrompu.');
    extractor.releaseOne();
    await act(async () => {});
    expect(store.list(AUTRE.id)).toHaveLength(0);
  });

  it('keeps the progress line of a picked batch in view from its start, as each file is listed above it', async () => {
    // The line sits at the foot of the list, below the pane's fold when the list is long.
    vi.mocked(revealTop).mockClear();
    const scrolled = () => vi.mocked(revealTop).mock.calls.filter(([element]) => element.getAttribute('role') === 'status');
    show();
    extractor.hold();
    fireEvent.change(document.querySelector('input[type="file"]') as HTMLInputElement, {
      target: { files: [text('un', 'un.txt'), text('deux', 'deux.txt')] },
    });
    await waitFor(() => expect(extractor.waiting).toBe(1));
    const line = screen.getByRole('status');
    expect(line.textContent).toBe('Ajout de un.txt (1/2)…');
    expect(line.querySelector('.activity-mark')).not.toBeNull();
    expect(scrolled()).toEqual([[line]]);
    extractor.releaseOne();
    await waitFor(() => expect(status()).toBe('Ajout de deux.txt (2/2)…'));
    await waitFor(() => expect(scrolled()).toHaveLength(2));
    extractor.releaseOne();
    await finished('2 documents ajoutés.');
    // The summary is not pulled into view: the batch has ended.
    expect(scrolled()).toHaveLength(2);
  });

  it('adds nothing while the view is disabled or the documents are not ready', async () => {
    const view = show({ disabled: true });
    drop([text('un', 'un.txt')]);
    view.rerender({ disabled: false, documentsReady: false });
    drop([text('un', 'un.txt')]);
    await act(async () => {});
    expect(status()).toBe('');
    expect(store.list(BAIL.id)).toEqual([]);
    expect(screen.getByText('Aucune pièce ajoutée.')).toBeTruthy();
  });

  it('opens the picker with Ctrl+O only without Alt or Shift and only when adding is possible', async () => {
    const view = show();
    const picker = document.querySelector('input[type="file"]') as HTMLInputElement;
    const click = vi.spyOn(picker, 'click').mockImplementation(() => {});
    const press = (init: KeyboardEventInit) => fireEvent.keyDown(window, { key: 'o', ...init });
    press({ ctrlKey: true, shiftKey: true });
    press({ ctrlKey: true, altKey: true });
    press({ key: 'p', ctrlKey: true });
    expect(click).not.toHaveBeenCalled();
    press({ ctrlKey: true });
    press({ metaKey: true });
    expect(click).toHaveBeenCalledTimes(2);
    view.rerender({ disabled: true });
    press({ ctrlKey: true });
    view.rerender({ disabled: false, shortcutActive: false });
    press({ ctrlKey: true });
    view.rerender({ shortcutActive: true });
    // Not under a hidden desktop nor behind a modal window.
    const desktop = region().parentElement as HTMLElement;
    desktop.hidden = true;
    press({ ctrlKey: true });
    desktop.hidden = false;
    const modal = document.body.appendChild(document.createElement('dialog'));
    modal.setAttribute('open', '');
    press({ ctrlKey: true });
    modal.remove();
    expect(click).toHaveBeenCalledTimes(2);
    press({ ctrlKey: true });
    expect(click).toHaveBeenCalledTimes(3);
  });
});

describe('list pane', () => {
  it('searches the documents by name and text, with an excerpt, and hides the dossier items meanwhile', async () => {
    show({ dossier: { ...BAIL, preparation: { question: 'Puis-je récupérer le dépôt ?', facts: '', goal: '', documents: '', createdAt: '2025-01-01T00:00:00.000Z' } } });
    expect(screen.getByRole('button', { name: /Notes/ }).textContent).toBe('NotesAjouter des notes');
    expect(screen.getByRole('button', { name: /Fiche de préparation/ }).textContent).toBe('Fiche de préparationFiche jointe');
    drop([text('Le préavis est de trois mois.', 'bail.txt'), text('Quittance de loyer', 'quittance.txt')]);
    await finished('2 documents ajoutés.');
    const search = screen.getByLabelText('Rechercher dans les documents');
    expect((search as HTMLInputElement).placeholder).toBe('Rechercher dans les pièces');
    fireEvent.change(search, { target: { value: 'preavis' } });
    expect(screen.queryByRole('button', { name: /Notes/ })).toBeNull();
    expect(pieces()).toEqual(['bail.txt1 Kio · 4 mars 2025Le préavis est de trois mois.']);
    expect(screen.getByText('PIÈCES 2')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'introuvable' } });
    expect(screen.getByText('Aucun résultat.')).toBeTruthy();
    // Spaces alone are no search.
    fireEvent.change(search, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: /Notes/ })).toBeTruthy();
    expect(pieces()).toEqual(['bail.txt1 Kio · 4 mars 2025', 'quittance.txt1 Kio · 4 mars 2025']);
  });

  it('reads "Ouverture des documents…" while the store is not ready', () => {
    store.suspend();
    show();
    expect(screen.getByText('Ouverture des documents…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Ajouter des documents' }) as HTMLButtonElement).title).toBe('Ajouter des documents (Ctrl+O)');
    expect((screen.getByRole('button', { name: 'Ajouter des documents' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('renaming', () => {
  it('applies a trimmed, changed, non-empty title on Enter or on leaving the field, and nothing on Escape', () => {
    const view = show();
    const rename = (typed: string, end: (field: HTMLElement) => void) => {
      fireEvent.click(screen.getByTitle('Renommer le dossier'));
      const field = screen.getByRole('textbox', { name: 'Nom du dossier' }) as HTMLInputElement;
      expect(document.activeElement).toBe(field);
      expect(field.maxLength).toBe(200);
      fireEvent.change(field, { target: { value: typed } });
      end(field);
      expect(screen.queryByRole('textbox', { name: 'Nom du dossier' })).toBeNull();
    };
    const enter = (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Enter' });
    const escape = (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Escape' });
    const leave = (field: HTMLElement) => fireEvent.blur(field);

    rename('  Bail Martin 2025  ', enter);
    rename('Ignoré', escape);
    rename('   ', leave);
    rename('Bail Martin 2025', leave);
    rename('Bail Durand', leave);
    expect(view.edits).toEqual([
      ['title', 'Bail Martin 2025'],
      ['title', 'Bail Durand'],
    ]);
    expect(screen.getByTitle('Renommer le dossier').textContent).toBe('Bail Durand');
  });

  it('shows "Dossier sans titre" for an empty title', () => {
    show({ dossier: { ...BAIL, title: '' } });
    expect(screen.getByTitle('Renommer le dossier').textContent).toBe('Dossier sans titre');
  });
});

describe('reading pane', () => {
  it('edits the notes and the details, exports the dossier and asks for its deletion', () => {
    const askDelete = vi.fn();
    const view = show({ askDelete, retention: 'session' });
    expect(screen.getByRole('heading', { name: 'Votre dossier est prêt' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Notes/ }));
    expect(screen.getByText('Conservées pour cette ouverture')).toBeTruthy();
    const notes = screen.getByLabelText('Notes du dossier') as HTMLTextAreaElement;
    expect([notes.id, notes.maxLength, notes.placeholder]).toEqual(['notes-dossier-bail', 100_000, 'Écrire une note…']);
    fireEvent.change(notes, { target: { value: 'Appeler le bailleur' } });
    expect(screen.getByRole('button', { name: /Notes/ }).textContent).toBe('NotesNotes du dossier');

    fireEvent.click(screen.getByRole('button', { name: 'Informations du dossier' }));
    const card = screen.getByRole('region', { name: 'Informations du dossier' });
    expect(within(card).getByText('Conservé pendant cette ouverture')).toBeTruthy();
    fireEvent.change(within(card).getByLabelText('Type de dossier Facultatif'), { target: { value: 'affaire' } });
    fireEvent.change(within(card).getByLabelText('Client ou personne concernée Facultatif'), { target: { value: 'M. Martin' } });
    fireEvent.click(within(card).getByRole('button', { name: 'Supprimer le dossier' }));
    expect(askDelete).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Exporter les notes du dossier' }));
    expect(view.edits).toEqual([
      ['notes', 'Appeler le bailleur'],
      ['category', 'affaire'],
      ['related', 'M. Martin'],
    ]);
    const [exported] = view.exports;
    expect(exported?.[1]).toBe('Bail Martin');
    expect(exported?.[0]).toContain('ZORVIK - Dossier personnel\nBail Martin\n\nType de dossier\nAffaire');
    expect(exported?.[0]).toContain('Vos notes\nAppeler le bailleur');
  });

  it('toggles a PDF with text between preview and text, and removes a document after confirmation', async () => {
    await store.configure([BAIL.id, AUTRE.id], 'device');
    show();
    drop([new File(['%PDF-1.7'], 'contrat.pdf', { type: PDF_TYPE })]);
    await finished('1 document ajouté.');
    expect(screen.getByRole('img', { name: 'Page 1 du document PDF' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Texte' }));
    expect(screen.getByText('Texte extrait du contrat de bail')).toBeTruthy();
    expect(screen.queryByRole('img', { name: 'Page 1 du document PDF' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Aperçu' }));
    expect(screen.getByRole('img', { name: 'Page 1 du document PDF' })).toBeTruthy();
    // Inside the shell the original is not offered for download.
    expect(screen.queryByRole('button', { name: 'Enregistrer l’original' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Retirer la pièce' }));
    const confirm = screen.getByRole('group', { name: 'Retirer cette pièce du dossier ?' });
    fireEvent.click(within(confirm).getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('group')).toBeNull();
    backend.failNextReplace(new Error(''));
    fireEvent.click(screen.getByRole('button', { name: 'Retirer la pièce' }));
    fireEvent.click(screen.getByRole('button', { name: 'Retirer' }));
    await waitFor(() => expect(status()).toBe('Le document n’a pas pu être retiré.'));
    expect(store.list(BAIL.id)).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Retirer la pièce' }));
    fireEvent.click(screen.getByRole('button', { name: 'Retirer' }));
    await waitFor(() => expect(status()).toBe('Document retiré du dossier.'));
    expect(store.list(BAIL.id)).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Votre dossier est prêt' })).toBeTruthy();
  });

  it('keeps the item the user chose while a removal ran', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    // The store as it is, but a removal that waits until released.
    const documents = new Proxy(store, {
      get(target, key) {
        if (key === 'remove') return async (dossierId: string, id: string) => (await held, target.remove(dossierId, id));
        const value: unknown = Reflect.get(target, key, target);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
    show({ documents });
    drop([text('un', 'un.txt'), text('deux', 'deux.txt')]);
    await finished('2 documents ajoutés.');
    fireEvent.click(screen.getByRole('button', { name: 'Retirer la pièce' }));
    fireEvent.click(screen.getByRole('button', { name: 'Retirer' }));
    fireEvent.click(screen.getByRole('button', { name: /deux\.txt/ }));
    await act(async () => release());
    await waitFor(() => expect(status()).toBe('Document retiré du dossier.'));
    expect(pieces()).toEqual([expect.stringContaining('deux.txt')]);
    expect(screen.getByRole('heading', { level: 2, name: 'deux.txt' })).toBeTruthy();
  });

  it('shows a picture through an object address it revokes, and offers the original outside the shell', async () => {
    const made: string[] = [];
    const revoked: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
      made.push(`blob:zorvik/${made.length}`);
      return made.at(-1) as string;
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      show({ inShell: false });
      drop([new File([new Uint8Array([0xff, 0xd8, 0xff])], 'photo.jpg'), text('note', 'note.txt')]);
      await vi.waitFor(() => expect(status()).toBe('2 documents ajoutés.'));
      const picture = (await vi.waitFor(() => screen.getByRole('img', { name: 'photo.jpg' }))) as HTMLImageElement;
      expect(picture.getAttribute('src')).toBe('blob:zorvik/0');
      expect(screen.getByText('1 Kio · Image conservée')).toBeTruthy();

      const link = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
      fireEvent.click(screen.getByRole('button', { name: 'Enregistrer l’original' }));
      expect(link).toHaveBeenCalledTimes(1);
      expect(status()).toBe('L’enregistrement de l’original a été demandé.');
      expect(revoked).toEqual([]);
      vi.advanceTimersByTime(60_000);
      expect(revoked).toEqual(['blob:zorvik/1']);

      fireEvent.click(screen.getByRole('button', { name: /note\.txt/ }));
      expect(revoked).toEqual(['blob:zorvik/1', 'blob:zorvik/0']);
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });
});

describe('synchronisation button', () => {
  function fakeSync(ready: boolean): DocumentsViewSync & { calls: string[]; set(change: { ready?: boolean; busy?: boolean }): void } {
    const listeners = new Set<() => void>();
    const sync = {
      snapshot: { ready, busy: false },
      calls: [] as string[],
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      async synchronize(id: string) {
        sync.calls.push(id);
      },
      set(change: { ready?: boolean; busy?: boolean }) {
        sync.snapshot = { ...sync.snapshot, ...change };
        for (const listener of listeners) listener();
      },
    };
    return sync;
  }

  it('shows only with an engine and ready documents, and reads "Synchronisation…" while one runs', () => {
    const sync = fakeSync(false);
    const view = show({ sync });
    expect(screen.queryByRole('button', { name: /Synchroni/ })).toBeNull();
    act(() => sync.set({ ready: true }));
    const button = screen.getByRole('button', { name: 'Synchroniser' }) as HTMLButtonElement;
    expect(button.title).toBe('Synchroniser la fiche et les PDF/TXT admissibles avec le compte');
    fireEvent.click(button);
    expect(sync.calls).toEqual(['dossier-bail']);
    expect(button.querySelector('.activity-mark')).toBeNull();
    act(() => sync.set({ busy: true }));
    const running = screen.getByRole('button', { name: 'Synchronisation…' }) as HTMLButtonElement;
    expect(running.disabled).toBe(true);
    expect(running.querySelector('.activity-mark')).not.toBeNull();
    view.rerender({ documentsReady: false });
    expect(screen.queryByRole('button', { name: /Synchroni/ })).toBeNull();
  });
});
