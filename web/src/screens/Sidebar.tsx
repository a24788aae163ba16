// The desktop's sidebar: the sections, the local dossiers with their search,
// the pull of the account's dossiers, the sibling application and the count.
import { memo, useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import type { LocalDossier } from '../workspace/workspace-record';
import { Icon, type IconName } from '../ui/Icon';
import { dossierCount, SECTION_NAMES, SIDEBAR, type Section } from './screen-texts';
import { TessilLink } from './TessilLink';

export interface SidebarProps {
  section: Section;
  /** The account dossiers client exists. */
  account: boolean;
  dossiers: readonly LocalDossier[];
  totalDossiers: number;
  selectedDossierId: string | null;
  query: string;
  searchField: RefObject<HTMLInputElement | null>;
  pullEnabled: boolean;
  /** The shell's invoke function exists: the sibling application can be opened. */
  tessil: { readonly onOpen: () => void; readonly message: string } | null;
  onSection: (section: Section) => void;
  onNewDossier: () => void;
  onQuery: (query: string) => void;
  onSelectDossier: (id: string) => void;
  onPull: () => void;
  onOpenSettings: () => void;
}

const NAVIGATION: readonly { section: Section; icon: IconName }[] = [
  { section: 'dialogue', icon: 'dialogue' },
  { section: 'dossiers', icon: 'dossiers' },
  { section: 'sources', icon: 'sources' },
];

interface DossierEntryProps {
  id: string;
  title: string;
  pressed: boolean;
  onSelect: (id: string) => void;
}

// One dossier of the list. Typing into a dossier gives the workspace a new
// record at every key; the entries whose title and state did not change are
// not drawn again, so a long list costs nothing per key.
const DossierEntry = memo(function DossierEntry({ id, title, pressed, onSelect }: DossierEntryProps) {
  return (
    <li>
      <button type="button" className="sidebar__dossier" title={title} aria-pressed={pressed} onClick={() => onSelect(id)}>
        <Icon name="folder" />
        <span className="sidebar__dossier-title">{title}</span>
      </button>
    </li>
  );
});

export function Sidebar(props: SidebarProps) {
  // The same function for every drawing, calling the handler last drawn with.
  const onSelectDossier = useRef(props.onSelectDossier);
  useLayoutEffect(() => {
    onSelectDossier.current = props.onSelectDossier;
  });
  const selectDossier = useCallback((id: string) => onSelectDossier.current(id), []);
  const entries = props.account ? [...NAVIGATION, { section: 'account' as const, icon: 'account' as const }] : NAVIGATION;
  return (
    <aside className="sidebar" aria-label={SIDEBAR.label}>
      <nav className="sidebar__nav" aria-label={SIDEBAR.navigation}>
        {entries.map(({ section, icon }) => (
          <button
            key={section}
            type="button"
            className="sidebar__entry"
            aria-current={props.section === section ? 'page' : undefined}
            onClick={() => props.onSection(section)}
          >
            <Icon name={icon} />
            <span>{section === 'account' ? SIDEBAR.accountDossiers : SECTION_NAMES[section]}</span>
          </button>
        ))}
      </nav>
      <div className="sidebar__heading">
        <span className="kicker">{SIDEBAR.localDossiers}</span>
        <button
          type="button"
          className="icon-button"
          title={SIDEBAR.newDossierTitle}
          aria-label={SIDEBAR.newDossierName}
          onClick={props.onNewDossier}
        >
          <Icon name="plus" />
        </button>
      </div>
      <div className="sidebar__search">
        <label htmlFor="dossier-search" className="visually-hidden">
          {SIDEBAR.searchLabel}
        </label>
        <Icon name="search" />
        <input
          ref={props.searchField}
          id="dossier-search"
          type="search"
          placeholder={SIDEBAR.searchPlaceholder}
          value={props.query}
          onChange={(event) => props.onQuery(event.target.value)}
        />
      </div>
      {props.dossiers.length === 0 ? (
        <p className="sidebar__empty">{props.query.trim() !== '' ? SIDEBAR.noMatch : SIDEBAR.noDossier}</p>
      ) : (
        <ul className="sidebar__dossiers" aria-label={SIDEBAR.listLabel}>
          {props.dossiers.map((dossier) => (
            <DossierEntry
              key={dossier.id}
              id={dossier.id}
              title={dossier.title === '' ? SIDEBAR.untitled : dossier.title}
              pressed={props.section === 'dossiers' && props.selectedDossierId === dossier.id}
              onSelect={selectDossier}
            />
          ))}
        </ul>
      )}
      {props.account && (
        <button type="button" className="button sidebar__pull" disabled={!props.pullEnabled} onClick={props.onPull}>
          <Icon name="download" />
          <span>{SIDEBAR.pull}</span>
        </button>
      )}
      {props.tessil !== null && <TessilLink onOpen={props.tessil.onOpen} message={props.tessil.message} />}
      <div className="sidebar__foot">
        <span>{dossierCount(props.totalDossiers)}</span>
        <button type="button" className="button button--quiet" onClick={props.onOpenSettings}>
          {SIDEBAR.settings}
        </button>
      </div>
    </aside>
  );
}
