// The page's visible frame: the welcome screen with the profile choice, and
// the desktop (toolbar, sidebar, content area with its sections and
// messages), its windows, its keyboard shortcuts and the sibling
// application's invitation. The frame holds no rule of its own: every control
// calls the workspace controller, the stores and engines, or the controllers
// the native application owner hands over, and shows what they publish.
//
//   root.render(<Screens owner={owner} />);   // once, by the start sequence
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type RefObject } from 'react';
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import { openAccountDeletionPage } from '../account/account-deletion';
import type { ApplicationSnapshot } from '../application/application-controller';
import { SourcesPanel } from './citations/SourcesPanel';
import { LOCAL_FAILED_TEXT, localExportNotice } from './export/answer-export-texts';
import { ExportFallbackWindow } from './export/ExportFallbackWindow';
import {
  fileLabel,
  PREPARATION_LABEL_NAME,
  preparationSheetText,
  RAW_COPY_LABEL_NAME,
  WORKSPACE_LABEL_NAME,
  workspaceText,
} from '../export/local-layouts';
import type { LocalExporter } from '../export/local-exporter';
import type { NativeApplicationOwner } from '../owner/native-application-owner';
import { SessionPanel } from './session/SessionPanel';
import { PROTECTION_MESSAGES } from '../protection/protection-state';
import type { SyncLocalSide } from '../sync/dossier-sync-engine';
import type { SyncSnapshot, SyncState } from '../sync/sync-state';
import { createWorkspaceSyncSide } from '../sync/workspace-side';
import { hideInvitationForGood, invitationAllowed, postponeInvitation } from '../workspace/invitation';
import type { Profile } from '../workspace/profile';
import { bindWorkspaceWindow, type DossierDetailsInput, type WorkspaceSnapshot } from '../workspace/workspace-controller';
import { isDossierCategory, searchDossiers } from '../workspace/workspace-record';
import { ConfirmationModal } from './ConfirmationModal';
import { CreateDossierModal } from './CreateDossierModal';
import { DialogueSection } from './DialogueSection';
import { DossiersEmpty } from './DossiersEmpty';
import { Messages } from './Messages';
import { AccountDossiersScreen, DossierDocumentsView, type DossierDetailField } from './dossiers';
import { defaultCategory, PROFILE_VIEWS } from './profiles';
import { SOURCES_SECTION, SECTION_NAMES, SHEET_TITLE_MAX, TOOLBAR, type Confirmation, type Section } from './screen-texts';
import { createWorkspaceParts, pageScreensEnvironment, type ScreensEnvironment, type WorkspaceParts } from './screens-environment';
import { SettingsModal } from './SettingsModal';
import { shortcutOf } from './shortcuts';
import { Sidebar } from './Sidebar';
import { INVITATION_DELAY_MS, openTessilApp, TESSIL_OPEN_FAILED } from './tessil-app';
import { TessilInvitation } from './TessilInvitation';
import { Toolbar } from './Toolbar';
import { WelcomeScreen } from './WelcomeScreen';
import './screens.css';

export interface ScreensProps {
  owner: NativeApplicationOwner;
  /** What the frame stands on; the page's own by default. */
  environment?: ScreensEnvironment;
}

interface PendingConfirmation {
  readonly kind: Confirmation;
  /** The dossier to delete ("dossier" only). */
  readonly dossierId: string | null;
}

interface Fallback {
  readonly text: string;
  readonly label: string;
}

type InvitationPhase = 'waiting' | 'shown' | 'done';

/** How long a notice stays. */
export const NOTICE_MS = 4_000;

const NO_SYNC: SyncSnapshot = Object.freeze({ ready: false, busy: false, message: null });

const NO_APPLICATION = {
  subscribe: () => () => {},
  getSnapshot: (): ApplicationSnapshot | null => null,
};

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

interface ScreenParts extends WorkspaceParts {
  readonly side: SyncLocalSide;
  readonly subscribeWorkspace: (listener: () => void) => () => void;
  readonly workspaceSnapshot: () => WorkspaceSnapshot;
}

interface ScreenPartsHooks {
  showDossiers(): void;
  focusQuestion(): void;
  cancelTextSave(): void;
  isMounted(): boolean;
  /** Receives the first local exporter. */
  exporter: RefObject<LocalExporter | null>;
}

function makeScreenParts(env: ScreensEnvironment, hooks: ScreenPartsHooks): ScreenParts {
  hooks.exporter.current = env.createExporter();
  const workspace = createWorkspaceParts(
    env,
    { showDossiers: hooks.showDossiers, focusQuestion: hooks.focusQuestion },
    hooks.cancelTextSave,
  );
  const side = createWorkspaceSyncSide({
    controller: workspace.controller,
    documents: env.documents,
    isMounted: hooks.isMounted,
    now: () => env.clock.wallNow(),
  });
  return {
    ...workspace,
    side,
    subscribeWorkspace: workspace.controller.subscribe.bind(workspace.controller),
    workspaceSnapshot: () => workspace.controller.snapshot,
  };
}

function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}

export function Screens({ owner, environment }: ScreensProps) {
  const [env] = useState<ScreensEnvironment>(() => environment ?? pageScreensEnvironment());

  // What the controller does on the frame's behalf reaches the frame's
  // current setters through these.
  const questionField = useRef<HTMLTextAreaElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const content = useRef<HTMLElement>(null);
  const showDossiersRef = useRef<() => void>(() => {});
  const exporter = useRef<LocalExporter | null>(null);
  const mounted = useRef(true);

  // The workspace parts and the first exporter are made once per mounted
  // frame. A lazily filled ref, not a state initializer: strict mode calls
  // an initializer twice, which would make a second controller whose
  // documents run and storage writes nobody sees.
  const made = useRef<ScreenParts | null>(null);
  made.current ??= makeScreenParts(env, {
    showDossiers: () => showDossiersRef.current(),
    focusQuestion: () => questionField.current?.focus(),
    cancelTextSave: () => exporter.current?.cancel(),
    isMounted: () => mounted.current,
    exporter,
  });
  const parts = made.current;
  const { controller } = parts;

  // The synchronisation is made and disposed by the same effect, so a mount
  // that React takes down and puts back (strict mode) gets a live one.
  const [sync, setSync] = useState<SyncState | null>(null);
  useEffect(() => {
    const current = env.createSync();
    setSync(current);
    return () => current.dispose();
  }, [env]);
  const subscribeSync = useCallback((listener: () => void) => (sync === null ? () => {} : sync.subscribe(listener)), [sync]);
  const ws = useSyncExternalStore(parts.subscribeWorkspace, parts.workspaceSnapshot);
  const syncSnapshot = useSyncExternalStore(subscribeSync, () => sync?.snapshot ?? NO_SYNC);
  const ownerSnapshot = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  const application = ownerSnapshot.controller ?? NO_APPLICATION;
  const app = useSyncExternalStore(application.subscribe, application.getSnapshot);

  const [welcome, setWelcome] = useState(ws.profile === null);
  const [desktopMounted, setDesktopMounted] = useState(ws.profile !== null);
  const [section, setSection] = useState<Section>('dossiers');
  const [query, setQuery] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [createTitle, setCreateTitle] = useState('');
  const [createDetails, setCreateDetails] = useState<DossierDetailsInput>({ category: '', related: '', reference: '' });
  const [createMessage, setCreateMessage] = useState('');
  const [confirmation, setConfirmation] = useState<PendingConfirmation | null>(null);
  const [fallback, setFallback] = useState<Fallback | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const [tessilMessage, setTessilMessage] = useState('');
  const [invitation, setInvitation] = useState<InvitationPhase>('waiting');

  showDossiersRef.current = () => {
    setSection('dossiers');
    setQuery('');
  };

  const accountDossiers = (app?.accountDossiers ?? null) as AccountDossiersClient | null;
  const accountFiles = (app?.accountFiles ?? null) as AccountFilesClient | null;
  const runtime = app?.runtime ?? null;
  const connected = app !== null && app.session !== null;
  const configured = ownerSnapshot.configured;
  const { record, protection } = ws;
  const selected = record.dossiers.find((dossier) => dossier.id === ws.selectedDossierId) ?? null;
  const listed = useMemo(() => searchDossiers(record.dossiers, query), [record.dossiers, query]);
  const covered = welcome || settingsOpen || createOpen || confirmation !== null || fallback !== null;
  const invoke = env.invoke;

  // The workspace follows the window: other windows' writes, page hide and show.
  useEffect(() => {
    mounted.current = true;
    const unbind = bindWorkspaceWindow(env.window, controller);
    const onHide = () => {
      exporter.current?.dispose();
      setFallback(null);
    };
    const onShow = (event: Event) => {
      if ((event as PageTransitionEvent).persisted === true) exporter.current = env.createExporter();
    };
    env.window.addEventListener('pagehide', onHide);
    env.window.addEventListener('pageshow', onShow);
    return () => {
      mounted.current = false;
      unbind();
      env.window.removeEventListener('pagehide', onHide);
      env.window.removeEventListener('pageshow', onShow);
    };
  }, [env, controller]);

  // A notice goes after four seconds; a newer one starts the delay again.
  useEffect(() => {
    if (ws.notice === '') return undefined;
    return env.clock.schedule(NOTICE_MS, () => controller.dismissNotice());
  }, [env, controller, ws.notice, ws.noticeId]);

  // One synchronisation engine for what it stands on now.
  useEffect(() => {
    void sync?.configure({
      client: accountDossiers,
      files: accountFiles,
      documents: env.documents,
      side: parts.side,
      retention: ws.retention,
      protection: ws.protection,
      inShell: env.inShell,
    });
  }, [sync, parts.side, env, accountDossiers, accountFiles, ws.retention, ws.protection]);

  // Without its client the account section has nothing to show.
  useEffect(() => {
    if (accountDossiers === null && section === 'account') setSection('dossiers');
  }, [accountDossiers, section]);

  // The invitation: once per page, 600 ms after the conditions hold.
  const invitationDue = connected && !covered && invoke !== null && invitation === 'waiting';
  useEffect(() => {
    if (!invitationDue || !invitationAllowed(env.localStorage, env.clock.wallNow())) return undefined;
    return env.clock.schedule(INVITATION_DELAY_MS, () => setInvitation('shown'));
  }, [env, invitationDue]);
  useEffect(() => {
    if (invitation === 'shown' && !connected) setInvitation('done');
  }, [invitation, connected]);
  const invitationShown = invitation === 'shown' && connected && !covered;

  function focusContent(): void {
    env.window.requestAnimationFrame(() => content.current?.focus());
  }

  function chooseSection(next: Section): void {
    setSection(next);
    controller.dismissNotice();
    focusContent();
  }

  function chooseProfile(profile: Profile): void {
    controller.chooseProfile(profile);
    setDesktopMounted(true);
    setWelcome(false);
    controller.dismissNotice();
  }

  function openCreate(title: string): void {
    setCreateTitle(title);
    setCreateDetails({ category: defaultCategory(controller.snapshot.profile), related: '', reference: '' });
    setCreateMessage('');
    setCreateOpen(true);
  }

  function submitCreate(): void {
    const withSheet = section === 'dialogue' && controller.snapshot.record.preparation !== null;
    const category = isDossierCategory(createDetails.category) ? createDetails.category : '';
    if (controller.createDossier(createTitle, withSheet, { ...createDetails, category })) {
      setCreateOpen(false);
    } else {
      setCreateMessage(controller.snapshot.notice);
    }
  }

  function exportText(text: string, name: string): void {
    const current = exporter.current;
    if (current === null || savingRef.current || controller.snapshot.clearing) return;
    savingRef.current = true;
    setSaving(true);
    current.save(text).then(
      (result) => {
        if (exporter.current === current) controller.showNotice(localExportNotice(result));
      },
      () => {
        // A page hide ended the save: nothing to copy any more.
        if (exporter.current !== current || !mounted.current) return;
        controller.showNotice(LOCAL_FAILED_TEXT);
        setSettingsOpen(false);
        setFallback({ text, label: fileLabel(name) });
      },
    ).finally(() => {
      savingRef.current = false;
      setSaving(false);
    });
  }

  function exportRaw(): void {
    const raw = controller.snapshot.rawCopy;
    if (raw !== null) exportText(raw, RAW_COPY_LABEL_NAME);
  }

  async function confirmDeletion(): Promise<void> {
    if (confirmation === null || controller.snapshot.clearing) return;
    if (confirmation.kind === 'all') {
      await controller.clearAll();
    } else {
      const dossier = controller.snapshot.record.dossiers.find((entry) => entry.id === confirmation.dossierId);
      if (dossier !== undefined) await controller.deleteDossier(dossier);
    }
    setConfirmation(null);
  }

  function openTessil(): void {
    if (invoke === null) return;
    setTessilMessage('');
    openTessilApp(invoke).catch(() => setTessilMessage(TESSIL_OPEN_FAILED));
  }

  function openTessilFromInvitation(): void {
    if (invoke === null) return;
    setTessilMessage('');
    openTessilApp(invoke).then(
      () => {
        hideInvitationForGood(env.localStorage);
        setInvitation('done');
      },
      () => setTessilMessage(TESSIL_OPEN_FAILED),
    );
  }

  // Keyboard shortcuts; the handler reads the frame's latest state.
  const keys = useRef<(event: KeyboardEvent) => void>(() => {});
  keys.current = (event: KeyboardEvent) => {
    if (invitationShown && event.key === 'Escape' && !event.ctrlKey && !event.metaKey && !event.altKey) {
      postponeInvitation(env.localStorage, env.clock.wallNow());
      setInvitation('done');
      return;
    }
    const shortcut = shortcutOf(event);
    if (shortcut === null || covered || !desktopMounted) return;
    if (shortcut === 'new-dossier') {
      event.preventDefault();
      openCreate('');
    } else if (shortcut === 'search' && section === 'dossiers') {
      event.preventDefault();
      searchField.current?.focus();
    }
  };
  useEffect(() => {
    const onKey = (event: Event) => keys.current(event as KeyboardEvent);
    env.window.addEventListener('keydown', onKey);
    return () => env.window.removeEventListener('keydown', onKey);
  }, [env]);

  const protectionMessage = protection === null ? null : PROTECTION_MESSAGES[protection];
  const profileLabel = ws.profile === null ? '' : PROFILE_VIEWS[ws.profile].label;
  const deletionTarget =
    confirmation?.kind === 'dossier' ? record.dossiers.find((dossier) => dossier.id === confirmation.dossierId) ?? null : null;
  const openAccountDeletion = invoke === null ? undefined : () => openAccountDeletionPage(invoke);

  return (
    <>
      {welcome && (
        <WelcomeScreen
          profile={ws.profile}
          onChoose={chooseProfile}
          onBack={() => setWelcome(false)}
          protectionMessage={protectionMessage}
          error={ws.error}
          sessionConfigured={configured}
        />
      )}
      {desktopMounted && (
        <div className={env.inShell ? 'desktop desktop--in-shell' : 'desktop'} hidden={welcome}>
          <button type="button" className="skip-link" onClick={() => content.current?.focus()}>
            {TOOLBAR.skip}
          </button>
          <Toolbar
            section={section}
            pendingWrites={ws.pendingWrites}
            retention={ws.retention}
            connected={connected}
            profileLabel={profileLabel}
            onOpenSettings={() => setSettingsOpen(true)}
          />
          <div className="shell">
            <Sidebar
              section={section}
              account={accountDossiers !== null}
              dossiers={listed}
              totalDossiers={record.dossiers.length}
              selectedDossierId={ws.selectedDossierId}
              query={query}
              searchField={searchField}
              pullEnabled={sync !== null && syncSnapshot.ready && sync.canPull(ws.documentsReady)}
              tessil={invoke === null ? null : { onOpen: openTessil, message: tessilMessage }}
              onSection={chooseSection}
              onNewDossier={() => openCreate('')}
              onQuery={setQuery}
              onSelectDossier={(id) => {
                controller.selectDossier(id);
                setSection('dossiers');
                controller.dismissNotice();
              }}
              onPull={() => void sync?.pull()}
              onOpenSettings={() => setSettingsOpen(true)}
            />
            <main
              ref={content}
              id="content"
              className={`content content--${section}`}
              tabIndex={-1}
              aria-label={SECTION_NAMES[section]}
            >
              <Messages
                error={ws.error}
                protection={protection}
                rawCopy={ws.rawCopy}
                notice={ws.notice}
                documentsError={ws.documentsError}
                sync={syncSnapshot.message}
                saving={saving}
                onExportRaw={exportRaw}
                onDismissNotice={() => controller.dismissNotice()}
                onDismissSync={() => sync?.dismiss()}
                onInterruptSave={() => exporter.current?.cancel()}
              />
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
                    exportText={exportText}
                    askDelete={() => setConfirmation({ kind: 'dossier', dossierId: selected.id })}
                  />
                ) : (
                  <DossiersEmpty hasDossiers={record.dossiers.length > 0} onCreate={() => openCreate('')} />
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
                    questionField={questionField}
                    onEdit={(field, text) => controller.editDraft(field, text)}
                    onPrepare={() => controller.prepare()}
                    onToggleSheet={() => controller.setSheetExpanded(!controller.snapshot.sheetExpanded)}
                    onExportSheet={() => {
                      const sheet = controller.snapshot.record.preparation;
                      if (sheet !== null) exportText(preparationSheetText(sheet), PREPARATION_LABEL_NAME);
                    }}
                    onCreateFromSheet={() => {
                      const sheet = controller.snapshot.record.preparation;
                      if (sheet !== null) openCreate(firstCharacters(sheet.question, SHEET_TITLE_MAX));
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
            </main>
          </div>
        </div>
      )}
      {settingsOpen && (
        <SettingsModal
          session={<SessionPanel owner={owner} openAccountDeletion={openAccountDeletion} />}
          profile={ws.profile}
          retention={ws.retention}
          protection={protection}
          rawCopy={ws.rawCopy}
          pendingWrites={ws.pendingWrites}
          inShell={env.inShell}
          notice={ws.notice}
          error={ws.error}
          onClose={() => setSettingsOpen(false)}
          onChangeProfile={() => {
            setSettingsOpen(false);
            setWelcome(true);
          }}
          onRetention={(retention) => void controller.setRetention(retention)}
          onExportAll={() => exportText(workspaceText(controller.snapshot.record), WORKSPACE_LABEL_NAME)}
          onExportRaw={exportRaw}
          onClearAll={() => {
            setSettingsOpen(false);
            setConfirmation({ kind: 'all', dossierId: null });
          }}
        />
      )}
      {createOpen && (
        <CreateDossierModal
          title={createTitle}
          details={createDetails}
          profile={ws.profile}
          withSheet={section === 'dialogue' && record.preparation !== null}
          message={createMessage}
          onTitle={setCreateTitle}
          onDetail={(field: DossierDetailField, value: string) => setCreateDetails((details) => ({ ...details, [field]: value }))}
          onSubmit={submitCreate}
          onClose={() => setCreateOpen(false)}
        />
      )}
      {confirmation !== null && (
        <ConfirmationModal
          kind={confirmation.kind}
          dossierTitle={deletionTarget?.title ?? ''}
          protectedCopy={protection !== null}
          busy={ws.clearing}
          onConfirm={() => void confirmDeletion()}
          onClose={() => setConfirmation(null)}
        />
      )}
      {fallback !== null && <ExportFallbackWindow text={fallback.text} label={fallback.label} onClose={() => setFallback(null)} />}
      {invitationShown && (
        <TessilInvitation
          message={tessilMessage}
          onOpen={openTessilFromInvitation}
          onLater={() => {
            postponeInvitation(env.localStorage, env.clock.wallNow());
            setInvitation('done');
          }}
          onNever={() => {
            hideInvitationForGood(env.localStorage);
            setInvitation('done');
          }}
        />
      )}
    </>
  );
}
