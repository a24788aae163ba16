import { describe, expect, it } from 'vitest';
import { MemoryPiecesRegister } from '../documents/memory-pieces';
import { createFakeClock } from '../testing/fake-clock';
import { createFakeLocks } from '../testing/fake-locks';
import { createSharedStorage } from '../testing/fake-storage';
import { LocalWorkspaceStore } from '../workspace/local-workspace-store';
import { WorkspaceController } from '../workspace/workspace-controller';
import { defaultWorkspace, type LocalDossier } from '../workspace/workspace-record';
import { WORKSPACE_KEY, workspaceLock } from '../workspace/workspace-storage';
import { localView, type SharedView } from './shared-fields';
import { createWorkspaceSyncSide, type SyncDocumentsControl } from './workspace-side';

const ID = '3e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b';
const NEW_ID = '4e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b';
const SHEET = { question: 'Question locale', facts: 'Des faits.', goal: 'Un but.', documents: '', createdAt: '2025-06-01T08:00:00.000Z' };

class Documents implements SyncDocumentsControl {
  ready = false;
  configured: string[][] = [];
  /** Configurations that leave the documents not ready, before one succeeds. */
  failures = 0;
  async configure(ids: readonly string[]): Promise<void> {
    this.configured.push([...ids]);
    if (this.failures > 0) {
      this.failures -= 1;
      throw new Error('Le stockage des documents est indisponible.');
    }
    this.ready = true;
  }
  suspend(): void {
    this.ready = false;
  }
}

async function setup(dossier: Partial<LocalDossier> = {}) {
  const shared = createSharedStorage();
  const record = { ...defaultWorkspace(), version: 2, dossiers: [{ id: ID, title: 'Titre', notes: 'Notes.\n', preparation: SHEET, updatedAt: '2025-06-01T08:00:00.000Z', ...dossier }] };
  shared.set(WORKSPACE_KEY, JSON.stringify(record));
  const store = new LocalWorkspaceStore(shared.window('page').storage, workspaceLock(createFakeLocks().manager));
  const documents = new Documents();
  const controller = new WorkspaceController({ store, pieces: new MemoryPiecesRegister(store.workspace), documents, profileStorage: null, clock: createFakeClock() });
  await controller.documentsSettled();
  let mounted = true;
  const side = createWorkspaceSyncSide({ controller, documents, isMounted: () => mounted, now: () => Date.UTC(2025, 5, 20) });
  const unmount = () => (mounted = false);
  return { shared, controller, documents, side, unmount, local: () => controller.snapshot.record.dossiers.find((d) => d.id === ID) };
}

const storedRecord = (shared: ReturnType<typeof createSharedStorage>) => JSON.parse(shared.values.get(WORKSPACE_KEY) ?? 'null') as { dossiers: LocalDossier[] };

describe('applying a merged view', () => {
  it('stores, then shows the merged fields, keeping the sheet’s local fields and a text already equal once trimmed', async () => {
    const s = await setup();
    const expected = localView(s.local()!);
    const merged: SharedView = { ...expected, title: 'Titre du compte', question: 'Question du compte', related: 'Marie', category: 'client' };
    expect(await s.side.applyLocal(ID, expected, merged)).toBe(true);
    expect(s.local()).toMatchObject({
      title: 'Titre du compte',
      notes: 'Notes.\n',
      related: 'Marie',
      category: 'client',
      preparation: { ...SHEET, question: 'Question du compte' },
      updatedAt: '2025-06-20T00:00:00.000Z',
    });
    expect(s.local()).not.toHaveProperty('reference');
    expect(storedRecord(s.shared).dossiers[0]?.title).toBe('Titre du compte');
  });

  it('makes a sheet for a question only when there is one', async () => {
    const s = await setup({ preparation: null });
    const expected = localView(s.local()!);
    expect(await s.side.applyLocal(ID, expected, { ...expected, notes: 'Autre.' })).toBe(true);
    expect(s.local()?.preparation).toBeNull();
    expect(await s.side.applyLocal(ID, localView(s.local()!), { ...localView(s.local()!), question: 'Nouvelle' })).toBe(true);
    expect(s.local()?.preparation).toEqual({ question: 'Nouvelle', facts: '', goal: '', documents: '', createdAt: '2025-06-20T00:00:00.000Z' });
  });

  it('answers false, changing nothing, when the view moved, the work is not kept on the device or the screen is gone', async () => {
    const s = await setup();
    const expected = localView(s.local()!);
    const merged = { ...expected, title: 'Autre' };
    expect(await s.side.applyLocal(ID, { ...expected, notes: 'Ancienne' }, merged)).toBe(false);
    s.unmount();
    expect(await s.side.applyLocal(ID, expected, merged)).toBe(false);
    const session = await setup();
    await session.controller.setRetention('session');
    expect(await session.side.applyLocal(ID, localView(session.local()!), merged)).toBe(false);
    expect([s.local()?.title, session.local()?.title]).toEqual(['Titre', 'Titre']);
  });
});

describe('making a dossier and readying its documents', () => {
  const VIEW: SharedView = { title: 'Du compte', question: '', notes: 'Notes du compte.', reference: 'R', related: '', category: 'matiere' };

  it('puts the new dossier first, stored, under the given id; refuses an id in use or not a UUID', async () => {
    const s = await setup();
    expect(await s.side.createLocal(ID, VIEW)).toBe(false);
    expect(await s.side.createLocal('not-a-uuid', VIEW)).toBe(false);
    expect(await s.side.createLocal(NEW_ID, VIEW)).toBe(true);
    expect(s.controller.snapshot.record.dossiers[0]).toMatchObject({ id: NEW_ID, title: 'Du compte', notes: 'Notes du compte.', reference: 'R', category: 'matiere', preparation: null });
    expect(storedRecord(s.shared).dossiers.map((d) => d.id)).toEqual([NEW_ID, ID]);
  });

  it('configures the documents of every dossier, a second time when the first failed', async () => {
    const s = await setup();
    s.documents.ready = false;
    s.documents.failures = 1;
    s.documents.configured = [];
    expect(await s.side.ensureDocuments(ID)).toBe(true);
    expect(s.documents.configured).toEqual([[ID], [ID]]);
    expect(await s.side.ensureDocuments(NEW_ID)).toBe(false);
  });
});
