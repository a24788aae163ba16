// The page's visible frame: the welcome screen with the profile choice, and
// the desktop (toolbar, sidebar, content area with its sections and
// messages), its windows, its keyboard shortcuts and the sibling
// application's invitation. The frame holds no rule of its own: every control
// calls the workspace controller, the stores and engines, or the controllers
// the native application owner hands over, and shows what they publish.
//
//   root.render(<Screens owner={owner} />);   // once, by the start sequence
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { AccountDossiersClient } from '../account/account-dossiers-client';
import type { AccountFilesClient } from '../account/account-files-client';
import { openAccountDeletionPage } from '../account/account-deletion';
import type { ApplicationSnapshot } from '../application/application-controller';
import { WORKSPACE_LABEL_NAME, workspaceText } from '../export/local-layouts';
import type { LocalExporter } from '../export/local-exporter';
import type { NativeApplicationOwner } from '../owner/native-application-owner';
import { PROTECTION_MESSAGES } from '../protection/protection-state';
import type { SyncSnapshot, SyncState } from '../sync/sync-state';
import type { Profile } from '../workspace/profile';
import { bindWorkspaceWindow, type DossierDetailsInput } from '../workspace/workspace-controller';
import { isDossierCategory, searchDossiers } from '../workspace/workspace-record';
import { ConfirmationModal } from './ConfirmationModal';
import { CreateDossierModal } from './CreateDossierModal';
import { Desktop } from './Desktop';
import type { DossierDetailField } from './dossiers';
import { ExportFallbackWindow } from './export/ExportFallbackWindow';
import { defaultCategory, PROFILE_VIEWS } from './profiles';
import { makeScreenParts, type ScreenParts } from './screen-parts';
import type { Confirmation, Section } from './screen-texts';
import { pageScreensEnvironment, type ScreensEnvironment } from './screens-environment';
import { ModalLayer } from '../ui/modal-layer';
import { watchPointer } from '../ui/pointer-watch';
import { freePointer, inView } from '../ui/reveal';
import { SessionPanel } from './session/SessionPanel';
import { SettingsModal } from './SettingsModal';
import { TessilInvitation } from './TessilInvitation';
import { useFrameShortcuts } from './use-frame-shortcuts';
import { useClearPlace } from './use-clear-place';
import { useInvitation } from './use-invitation';
import { useLocalExport } from './use-local-export';
import { WelcomeScreen } from './WelcomeScreen';
// The frame's style sheets in cascade order: the shared visual system, then
// each component's own sheet (kept beside it). They are imported here, after
// every component, rather than by each component, so that their order (and
// their place after the panels' own sheets) does not depend on the order in
// which the components are first imported.
import './screens.css';
import './messages.css';
import './welcome-screen.css';
import './profile-picker.css';
import './desktop.css';
import './toolbar.css';
import './sidebar.css';
import './tessil-link.css';
import './dialogue-section.css';
import './dossiers/dossier-panes.css';
import '../ui/modal.css';
import './settings-modal.css';
import './create-dossier-modal.css';
import './dossiers/dossier-details-fields.css';
import './tessil-invitation.css';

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

/** How long a notice stays. */
export const NOTICE_MS = 4_000;

const NO_SYNC: SyncSnapshot = Object.freeze({ ready: false, busy: false, message: null });

const NO_APPLICATION = {
  subscribe: () => () => {},
  getSnapshot: (): ApplicationSnapshot | null => null,
};

export function Screens({ owner, environment }: ScreensProps) {
  const [env] = useState<ScreensEnvironment>(() => environment ?? pageScreensEnvironment());

  // What the controller does on the frame's behalf reaches the frame's
  // current setters through these.
  const questionField = useRef<HTMLTextAreaElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const content = useRef<HTMLElement>(null);
  const profileButton = useRef<HTMLButtonElement>(null);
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
  // The place a window open over the page keeps for the messages.
  const [modalLayer, setModalLayer] = useState<HTMLElement | null>(null);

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
  const invoke = env.invoke;

  // Where the pointer rests and when its presses began, for the reveals and
  // the buttons with consequences.
  useEffect(() => watchPointer(env.window), [env]);

  // The workspace follows the window: other windows' writes, page hide and show.
  useEffect(() => {
    mounted.current = true;
    const unbind = bindWorkspaceWindow(env.window, controller);
    return () => {
      mounted.current = false;
      unbind();
    };
  }, [env, controller]);

  const localExport = useLocalExport({ env, controller, exporter, mounted, onFallback: () => setSettingsOpen(false) });
  const { exportText, exportRaw } = localExport;
  const covered = welcome || settingsOpen || createOpen || confirmation !== null || localExport.fallback !== null;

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

  const invitation = useInvitation(env, invoke, connected, covered);
  // Offered, the card shows once the person's focus and pointer are clear of its place.
  const invitationCard = useRef<HTMLElement>(null);
  const invitationPlace = useClearPlace(invitationCard, invitation.offered, env.window);
  // The card gone from under the pointer that pressed one of its buttons, what lay under it
  // does not come there; gone with the focus on one of its buttons ("Plus tard", "Ne plus
  // proposer", an opening done), the focus goes to the sidebar's link to the same
  // application, or, where that lies out of view (a narrow sidebar scrolled), to the content
  // area: nothing scrolls for it.
  const wasOffered = useRef(false);
  useLayoutEffect(() => {
    const document = env.window.document;
    if (wasOffered.current && !invitation.offered) {
      freePointer(document);
      const link = document.querySelector<HTMLElement>('.tessil-link__button');
      if (document.activeElement === null || document.activeElement === document.body) {
        (link !== null && inView(link) ? link : content.current)?.focus({ preventScroll: true });
      }
    }
    wasOffered.current = invitation.offered;
  }, [env, invitation.offered]);

  // A window closed by a press (an answer, "Fermer"): what lay under it does not come under
  // the pointer where it rests.
  const windowOpen = settingsOpen || createOpen || confirmation !== null || localExport.fallback !== null;
  const hadWindow = useRef(false);
  useLayoutEffect(() => {
    if (hadWindow.current && !windowOpen) freePointer(env.window.document);
    hadWindow.current = windowOpen;
  }, [env, windowOpen]);

  function focusContent(): void {
    env.window.requestAnimationFrame(() => content.current?.focus());
  }

  function chooseSection(next: Section): void {
    setSection(next);
    controller.dismissNotice();
    focusContent();
  }

  // Back on the desktop, the focus is on the profile button, which names the profile now chosen.
  function leaveWelcome(): void {
    setWelcome(false);
    env.window.requestAnimationFrame(() => profileButton.current?.focus());
  }

  function chooseProfile(profile: Profile): void {
    controller.chooseProfile(profile);
    setDesktopMounted(true);
    leaveWelcome();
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
      // The new dossier is shown: the focus goes to the content area, where it is read.
      focusContent();
    } else {
      // The refusal is the window's own message: shown there once, not also
      // as a passing notice over it.
      setCreateMessage(controller.snapshot.notice);
      controller.dismissNotice();
    }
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

  useFrameShortcuts(env.window, {
    invitationShown: invitationPlace.shown,
    postponeInvitation: invitation.later,
    enabled: !covered && desktopMounted,
    newDossier: () => openCreate(''),
    search: section === 'dossiers' ? () => searchField.current?.focus() : null,
  });

  const protectionMessage = protection === null ? null : PROTECTION_MESSAGES[protection];
  const profileLabel = ws.profile === null ? '' : PROFILE_VIEWS[ws.profile].label;
  const deletionTarget =
    confirmation?.kind === 'dossier' ? record.dossiers.find((dossier) => dossier.id === confirmation.dossierId) ?? null : null;
  const openAccountDeletion = invoke === null ? undefined : () => openAccountDeletionPage(invoke);

  return (
    <ModalLayer.Provider value={setModalLayer}>
      {welcome && (
        <WelcomeScreen
          profile={ws.profile}
          onChoose={chooseProfile}
          onBack={leaveWelcome}
          protectionMessage={protectionMessage}
          error={ws.error}
          sessionConfigured={configured}
        />
      )}
      {desktopMounted && (
        <Desktop
          env={env}
          hidden={welcome}
          ws={ws}
          controller={controller}
          application={{ connected, configured, runtime, accountDossiers, accountFiles }}
          section={section}
          profileLabel={profileLabel}
          listed={listed}
          selected={selected}
          query={query}
          content={content}
          profileButton={profileButton}
          searchField={searchField}
          questionField={questionField}
          sync={sync}
          syncSnapshot={syncSnapshot}
          tessil={invoke === null ? null : { onOpen: invitation.open, message: invitation.message }}
          saving={localExport.saving}
          messagesHost={modalLayer}
          invitation={
            invitation.offered ? (
              <TessilInvitation
                ref={invitationCard}
                message={invitation.message}
                waiting={!invitationPlace.shown}
                onOpen={invitation.openFromInvitation}
                onLater={invitation.later}
                onNever={invitation.never}
              />
            ) : null
          }
          invitationRoom={invitationPlace.height}
          onSection={chooseSection}
          onSelectDossier={(id) => {
            controller.selectDossier(id);
            setSection('dossiers');
            controller.dismissNotice();
          }}
          onQuery={setQuery}
          onCreate={openCreate}
          onAskDelete={(dossierId) => setConfirmation({ kind: 'dossier', dossierId })}
          onOpenSettings={() => setSettingsOpen(true)}
          exportText={exportText}
          onExportRaw={exportRaw}
          onInterruptSave={() => exporter.current?.cancel()}
        />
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
      {localExport.fallback !== null && (
        <ExportFallbackWindow text={localExport.fallback.text} label={localExport.fallback.label} onClose={localExport.closeFallback} />
      )}
    </ModalLayer.Provider>
  );
}
