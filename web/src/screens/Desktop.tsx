// The desktop's markup: the toolbar, the sidebar and the content area with
// its messages and sections (the dossier shown or the empty state, the
// dialogue, the sources and the account dossiers). It holds no state: what it
// shows and what its controls do come from the frame.
import { useLayoutEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import type { ApplicationSnapshot } from '../application/application-controller';
import { PREPARATION_LABEL_NAME, preparationSheetText } from '../export/local-layouts';
import type { SyncSnapshot, SyncState } from '../sync/sync-state';
import type { WorkspaceController, WorkspaceSnapshot } from '../workspace/workspace-controller';
import type { LocalDossier } from '../workspace/workspace-record';
import { freePointer } from '../ui/reveal';
import { useKeptEnd } from '../ui/use-kept-end';
import { SourcesPanel } from './citations/SourcesPanel';
import { DialogueSection } from './DialogueSection';
import { AccountDossiersScreen, DossierDocumentsView } from './dossiers';
import { DossiersEmpty } from './DossiersEmpty';
import { Messages } from './Messages';
import { SOURCES_SECTION, SECTION_NAMES, SHEET_TITLE_MAX, TOOLBAR, type Section } from './screen-texts';
import type { ScreensEnvironment } from './screens-environment';
import { Sidebar } from './Sidebar';
import { Toolbar } from './Toolbar';

/** What the desktop shows of the application, from the owner's controller. */
export interface DesktopApplication {
  readonly connected: boolean;
  readonly configured: boolean;
  readonly runtime: NonNullable<ApplicationSnapshot>['runtime'] | null;
  readonly accountDossiers: AccountDossiersClient | null;
  readonly accountFiles: AccountFilesClient | null;
}

export interface DesktopProps {
  env: ScreensEnvironment;
  /** The welcome screen is over the desktop. */
  hidden: boolean;
  ws: WorkspaceSnapshot;
  controller: WorkspaceController;
  application: DesktopApplication;
  section: Section;
  profileLabel: string;
  /** The dossiers the search lists, and the one shown (null: none). */
  listed: readonly LocalDossier[];
  selected: LocalDossier | null;
  query: string;
  content: RefObject<HTMLElement | null>;
  profileButton: RefObject<HTMLButtonElement | null>;
  searchField: RefObject<HTMLInputElement | null>;
  questionField: RefObject<HTMLTextAreaElement | null>;
  sync: SyncState | null;
  syncSnapshot: SyncSnapshot;
  /** The sibling application's link; null outside the shell. */
  tessil: { readonly onOpen: () => void; readonly message: string } | null;
  /** A local text save is under way. */
  saving: boolean;
  /** The window open over the page: the messages show inside it, above it. */
  messagesHost: HTMLElement | null;
  /** The sibling application's invitation card, while it is offered. */
  invitation: ReactNode;
  /**
   * The height the invitation takes from the view while it shows (from its top to the
   * window's foot), else 0: on a narrow window, where it lies over the view, kept as room at
   * the end of what scrolls there.
   */
  invitationRoom: number;
  onSection: (section: Section) => void;
  onSelectDossier: (id: string) => void;
  onQuery: (query: string) => void;
  onCreate: (title: string) => void;
  onAskDelete: (dossierId: string) => void;
  onOpenSettings: () => void;
  exportText: (text: string, name: string) => void;
  onExportRaw: () => void;
  onInterruptSave: () => void;
}

// A new account dossiers client (one per session) gets a fresh screen.
const clientKeys = new WeakMap<object, number>();
let nextClientKey = 0;
function clientKey(client: object): number {
  let key = clientKeys.get(client);
  if (key === undefined) {
    nextClientKey += 1;
    key = nextClientKey;
    clientKeys.set(client, key);
  }
  return key;
}

function overViewRoom(height: number): CSSProperties | undefined {
  return height > 0 ? ({ '--over-view-room': `${height}px` } as CSSProperties) : undefined;
}

/** The boxes that scroll what the person reads, where the invitation's coming and going must move nothing. */
const READ_BOXES = '.sidebar, .content__scroll, .list-pane, .reading-pane';

function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}

export function Desktop(props: DesktopProps) {
  const { env, ws, controller, application, section, selected, sync, syncSnapshot, content } = props;
  const { accountDossiers, accountFiles, runtime, connected, configured } = application;
  const { record, protection } = ws;
  // Another section or dossier is read from its top, not from where the last one was left.
  // Shown by a press (a dossier just created), it leaves no control under the pointer.
  const scroll = useRef<HTMLDivElement>(null);
  const shownId = selected?.id ?? null;
  useLayoutEffect(() => {
    if (scroll.current === null) return;
    scroll.current.scrollTop = 0;
    freePointer(scroll.current.ownerDocument);
  }, [section, shownId]);
  // The foot under the section drawing in (the invitation's room given back as it goes or steps
  // aside, a message gone, as a notice does after four seconds), what was read stays where it
  // was: scrolled to its end, the section would otherwise slide down under the pointer.
  const desktop = useRef<HTMLDivElement>(null);
  const footShows = JSON.stringify([
    props.invitationRoom,
    props.messagesHost === null,
    ws.error,
    protection,
    ws.rawCopy !== null,
    ws.notice,
    ws.documentsError,
    syncSnapshot.message,
    syncSnapshot.busy,
    props.saving,
  ]);
  useKeptEnd(() => desktop.current?.querySelectorAll<HTMLElement>(READ_BOXES) ?? [], footShows);
  const messages = (
    <Messages
      overWindow={props.messagesHost !== null}
      error={ws.error}
      protection={protection}
      rawCopy={ws.rawCopy}
      notice={ws.notice}
      documentsError={ws.documentsError}
      sync={syncSnapshot.message}
      syncBusy={syncSnapshot.busy}
      saving={props.saving}
      onExportRaw={props.onExportRaw}
      onDismissNotice={() => controller.dismissNotice()}
      onDismissSync={() => sync?.dismiss()}
      onInterruptSave={props.onInterruptSave}
    />
  );
  return (
    <div ref={desktop} className={env.inShell ? 'desktop desktop--in-shell' : 'desktop'} hidden={props.hidden} style={overViewRoom(props.invitationRoom)}>
      <button type="button" className="skip-link" onClick={() => content.current?.focus()}>
        {TOOLBAR.skip}
      </button>
      <Toolbar
        section={section}
        pendingWrites={ws.pendingWrites}
        retention={ws.retention}
        connected={connected}
        profileLabel={props.profileLabel}
        onOpenSettings={props.onOpenSettings}
        profileButton={props.profileButton}
      />
      <div className="shell">
        <Sidebar
          section={section}
          account={accountDossiers !== null}
          accountPossible={configured}
          dossiers={props.listed}
          totalDossiers={record.dossiers.length}
          selectedDossierId={ws.selectedDossierId}
          query={props.query}
          searchField={props.searchField}
          pullEnabled={sync !== null && syncSnapshot.ready && sync.canPull(ws.documentsReady)}
          pulling={syncSnapshot.busy}
          tessil={props.tessil}
          onSection={props.onSection}
          onNewDossier={() => props.onCreate('')}
          onQuery={props.onQuery}
          onSelectDossier={props.onSelectDossier}
          onPull={() => void sync?.pull()}
          onOpenSettings={props.onOpenSettings}
        />
        <main
          ref={content}
          id="content"
          className={`content content--${section}`}
          tabIndex={-1}
          aria-label={SECTION_NAMES[section]}
        >
          <div className="content__view">
            <div ref={scroll} className="content__scroll">
              {section === 'dossiers' &&
                (selected !== null ? (
                  <DossierDocumentsView
                    key={selected.id}
                    dossier={selected}
                    workspace={controller}
                    documents={env.documents}
                    sync={sync}
                    profile={ws.profile}
                    retention={ws.retention}
                    documentsReady={ws.documentsReady}
                    disabled={protection !== null || ws.clearing}
                    inShell={env.inShell}
                    exportText={props.exportText}
                    askDelete={() => props.onAskDelete(selected.id)}
                  />
                ) : (
                  <DossiersEmpty hasDossiers={record.dossiers.length > 0} onCreate={() => props.onCreate('')} />
                ))}
              <div className="sections" hidden={section === 'dossiers' || section === 'account'}>
                <section className="section" hidden={section !== 'dialogue'}>
                  <DialogueSection
                    profile={ws.profile}
                    draft={record.draft}
                    sheet={record.preparation}
                    sheetExpanded={ws.sheetExpanded}
                    runtime={runtime}
                    configured={configured}
                    questionField={props.questionField}
                    onEdit={(field, text) => controller.editDraft(field, text)}
                    onPrepare={() => controller.prepare()}
                    onToggleSheet={() => controller.setSheetExpanded(!controller.snapshot.sheetExpanded)}
                    onExportSheet={() => {
                      const sheet = controller.snapshot.record.preparation;
                      if (sheet !== null) props.exportText(preparationSheetText(sheet), PREPARATION_LABEL_NAME);
                    }}
                    onCreateFromSheet={() => {
                      const sheet = controller.snapshot.record.preparation;
                      if (sheet !== null) props.onCreate(firstCharacters(sheet.question, SHEET_TITLE_MAX));
                    }}
                  />
                </section>
                <section className="section" hidden={section !== 'sources'}>
                  <div className="column">
                    <header className="section-head">
                      <img className="section-head__emblem" src="./alveole/sources.svg" alt="" width={56} height={64} />
                      <p className="kicker">{SOURCES_SECTION.kicker}</p>
                      <h1>{SOURCES_SECTION.heading}</h1>
                    </header>
                    <SourcesPanel runtime={runtime} connected={connected} />
                  </div>
                </section>
              </div>
              {accountDossiers !== null && (
                <div className="account-section" hidden={section !== 'account'}>
                  <AccountDossiersScreen
                    key={clientKey(accountDossiers)}
                    client={accountDossiers}
                    files={accountFiles}
                    localDossier={selected}
                  />
                </div>
              )}
            </div>
          </div>
          {/* Under the section, the room of the invitation (at its left) and of the messages,
              which come and go. */}
          <div className="content__foot">
            {props.invitation}
            {props.messagesHost === null ? messages : null}
          </div>
          {props.messagesHost !== null ? createPortal(messages, props.messagesHost) : null}
        </main>
      </div>
    </div>
  );
}
