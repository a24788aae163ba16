import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { newDossier, type LocalDossier } from '../workspace/workspace-record';
import { Sidebar, type SidebarProps } from './Sidebar';

// Counts the folder icons drawn: one per dossier entry drawn.
const drawn = vi.hoisted(() => ({ folders: 0 }));
vi.mock('../ui/Icon', () => ({
  Icon: ({ name }: { name: string }) => {
    if (name === 'folder') drawn.folders += 1;
    return null;
  },
}));

afterEach(cleanup);

function props(dossiers: readonly LocalDossier[], extra: Partial<SidebarProps> = {}): SidebarProps {
  return {
    section: 'dossiers',
    account: false,
    dossiers,
    totalDossiers: dossiers.length,
    selectedDossierId: null,
    query: '',
    searchField: createRef<HTMLInputElement>(),
    pullEnabled: false,
    tessil: null,
    onSection: () => undefined,
    onNewDossier: () => undefined,
    onQuery: () => undefined,
    onSelectDossier: () => undefined,
    onPull: () => undefined,
    onOpenSettings: () => undefined,
    ...extra,
  };
}

const three = () => ['Bail Martin', 'Succession Roche', 'Prud’hommes Diallo'].map((title) => newDossier(title, null));

describe('Sidebar dossier list', () => {
  it('draws again only the entries whose title or state changed', () => {
    const dossiers = three();
    const view = render(<Sidebar {...props(dossiers)} />);
    expect(drawn.folders).toBe(3);

    // A key typed into the first dossier's notes: a new record, same titles.
    drawn.folders = 0;
    const typed = [{ ...dossiers[0]!, notes: 'le bailleur doit' }, dossiers[1]!, dossiers[2]!];
    view.rerender(<Sidebar {...props(typed, { onSelectDossier: () => undefined })} />);
    expect(drawn.folders).toBe(0);

    const renamed = [typed[0]!, { ...typed[1]!, title: 'Succession Roche-Petit' }, typed[2]!];
    view.rerender(<Sidebar {...props(renamed, { selectedDossierId: typed[2]!.id })} />);
    expect(drawn.folders).toBe(2);
    expect(screen.getByRole('button', { name: 'Succession Roche-Petit' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Prud’hommes Diallo' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('hands a click to the handler of the latest drawing', () => {
    const dossiers = three();
    const first = vi.fn();
    const latest = vi.fn();
    const view = render(<Sidebar {...props(dossiers, { onSelectDossier: first })} />);
    view.rerender(<Sidebar {...props(dossiers, { onSelectDossier: latest })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Succession Roche' }));
    expect(latest).toHaveBeenCalledWith(dossiers[1]!.id);
    expect(first).not.toHaveBeenCalled();
  });
});
