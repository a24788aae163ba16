// The desktop's sidebar: the sections, the local dossiers with their search,
// the pull of the account's dossiers, the sibling application and the count.
import { memo, useCallback, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import type { LocalDossier } from '../workspace/workspace-record';
import { ActionButton } from '../ui/ActionButton';
import { Icon, type IconName } from '../ui/Icon';
import { revealTop } from '../ui/reveal';
import { useKeptPlace } from '../ui/use-kept-place';
import { scrollingAncestors } from '../ui/use-kept-end';
import { dossierCount, SECTION_NAMES, SIDEBAR, type Section } from './screen-texts';
import { TessilLink } from './TessilLink';

export interface SidebarProps {
  section: Section;
  /** The account dossiers client exists. */
  account: boolean;
  /** A session may come (sign-in is configured): the account's entries keep their room before they come. */
  accountPossible?: boolean | undefined;
  dossiers: readonly LocalDossier[];
  totalDossiers: number;
  selectedDossierId: string | null;
  query: string;
  searchField: RefObject<HTMLInputElement | null>;
  pullEnabled: boolean;
  /** A pull (or a synchronisation) runs: the pull button waits, keeping the focus. */
  pulling?: boolean | undefined;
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

/**
 * Brings the dossiers that came since the last drawing (pulled, created) into view within the
 * list's own box, when that box holds no control the person holds (the focus); a search that
 * shows dossiers already listed brings nothing.
 */
function useNewEntriesShown(sidebar: RefObject<HTMLElement | null>, dossiers: readonly LocalDossier[]): void {
  const seen = useRef<Set<string> | null>(null);
  useLayoutEffect(() => {
    const known = seen.current;
    seen.current = new Set([...(known ?? []), ...dossiers.map((dossier) => dossier.id)]);
    if (known === null) return;
    const fresh = dossiers.map((dossier, index) => ({ id: dossier.id, index })).filter(({ id }) => !known.has(id));
    const entries = sidebar.current?.querySelectorAll<HTMLElement>('.sidebar__dossier');
    const first = fresh[0] === undefined ? undefined : entries?.[fresh[0].index];
    const last = fresh.at(-1) === undefined ? undefined : entries?.[fresh.at(-1)?.index ?? 0];
    const box = first === undefined ? null : (scrollingAncestors(first)[0] ?? null);
    const held = first?.ownerDocument.activeElement ?? null;
    if (first === undefined || last === undefined || box === null || (held !== null && box.contains(held))) return;
    revealTop(last, 0);
    revealTop(first, 0);
  }, [sidebar, dossiers]);
}

/** The room of an entry that has not come yet: the same drawing, unseen and unheard. */
function Room({ className, children }: { className: string; children: ReactNode }) {
  return (
    <div className={`${className} sidebar__room`} aria-hidden="true">
      {children}
    </div>
  );
}

export function Sidebar(props: SidebarProps) {
  // The same function for every drawing, calling the handler last drawn with.
  const onSelectDossier = useRef(props.onSelectDossier);
  useLayoutEffect(() => {
    onSelectDossier.current = props.onSelectDossier;
  });
  const selectDossier = useCallback((id: string) => onSelectDossier.current(id), []);
  const entries = props.account ? [...NAVIGATION, { section: 'account' as const, icon: 'account' as const }] : NAVIGATION;
  // The account's entry and pull come at sign-in, or a little after the start
  // when a kept session comes back: their room is kept from the start, so
  // that the dossiers under them do not move as they come.
  const room = !props.account && props.accountPossible === true;
  // The control with the focus (the pull pressed), else the dossier shown, keeps its place
  // while dossiers come in above it (a pull). The dossiers come into view as they come,
  // where that moves nothing the person holds: in the list's own box on a wide window.
  const sidebar = useRef<HTMLElement>(null);
  useKeptPlace(sidebar, [':focus', '.sidebar__dossier[aria-pressed="true"]']);
  useNewEntriesShown(sidebar, props.dossiers);
  return (
    <aside ref={sidebar} className="sidebar" aria-label={SIDEBAR.label}>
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
        {room ? (
          <Room className="sidebar__entry">
            <Icon name="account" />
            <span>{SIDEBAR.accountDossiers}</span>
          </Room>
        ) : null}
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
      {props.account ? (
        <ActionButton
          className="button sidebar__pull"
          disabled={!props.pullEnabled && props.pulling !== true}
          waiting={props.pulling}
          consequent
          onClick={props.onPull}
        >
          <Icon name="download" />
          <span>{SIDEBAR.pull}</span>
        </ActionButton>
      ) : room ? (
        <Room className="button sidebar__pull">
          <Icon name="download" />
          <span>{SIDEBAR.pull}</span>
        </Room>
      ) : null}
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
