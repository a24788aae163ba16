// The account panel: what the application controller's snapshot says of the
// sign-in, with the actions the phase allows.
import { useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { ApplicationController } from '../../application/application-controller';
import type { LogoutOutcome } from '../../session/session-controller';
import {
  ACCOUNT_HEADING,
  DELETION_FAILED_TEXT,
  DELETION_HELP_TEXT,
  DELETION_OPENED_TEXT,
  LOGOUT_REJECTED_TEXT,
  errorText,
  logoutText,
  persistenceText,
  phaseText,
} from './account-panel-texts';
import './account-panel.css';

export type AccountPanelController = Pick<
  ApplicationController,
  'vaultAvailable' | 'subscribe' | 'getSnapshot' | 'login' | 'logout' | 'retryDiscovery' | 'cancelLogin'
>;

export interface AccountPanelProps {
  controller: AccountPanelController;
  /** Opens the account deletion page; given when the shell's commands are there. */
  openAccountDeletion?: (() => Promise<unknown>) | undefined;
  /** Returns the native application owner to its resting phase. */
  onChangeConnection?: (() => void) | undefined;
}

export function AccountPanel({ controller, openAccountDeletion, onChangeConnection }: AccountPanelProps) {
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const [keep, setKeep] = useState(controller.vaultAvailable);
  const [notice, setNotice] = useState<string | null>(null);
  const { phase, session, error } = snapshot;
  const busy = phase === 'connecting' || phase === 'discovering' || phase === 'closing';
  const closing = phase === 'closing';

  // Failures of these show in the snapshot; the panel only waits for them.
  const ignore = () => {};

  function logout(): void {
    setNotice(null);
    controller.logout().then(
      (outcome: LogoutOutcome | null) => {
        if (outcome !== null) setNotice(logoutText(outcome));
      },
      () => setNotice(LOGOUT_REJECTED_TEXT),
    );
  }

  function login(): void {
    setNotice(null);
    controller.login(keep && controller.vaultAvailable ? 'vault' : 'memory').catch(ignore);
  }

  function deleteAccount(): void {
    setNotice(null);
    openAccountDeletion?.().then(
      () => setNotice(DELETION_OPENED_TEXT),
      () => setNotice(DELETION_FAILED_TEXT),
    );
  }

  // Signed in or out, the buttons change: the focus, when it went with the one
  // pressed, comes to the panel's heading rather than the page's body.
  const heading = useRef<HTMLHeadingElement>(null);
  const signedIn = session !== null;
  useLayoutEffect(() => {
    const document = heading.current?.ownerDocument;
    if (document !== undefined && (document.activeElement === null || document.activeElement === document.body)) {
      heading.current?.focus({ preventScroll: true });
    }
  }, [signedIn]);

  const vaultToClear = snapshot.vault === 'failed' || snapshot.vault === 'uncertain' || error === 'storage_busy';

  // The error and the notice, after the buttons in either state, so that
  // neither moves a button as it comes and goes. Empty, they take no room.
  const lines = (
    <div className="account-panel__lines">
      <p className="account-panel__error" role="alert">
        {error !== null ? errorText(error) : ''}
      </p>
      <p className="account-panel__line" role="status">
        {notice ?? ''}
      </p>
    </div>
  );

  // Signed in, the deletion's help line comes before the buttons: signed
  // out, "Se connecter" then shows well above the place "Se déconnecter"
  // leaves, where a second click lands on no control.
  return (
    <section className="account-panel" aria-label={ACCOUNT_HEADING}>
      <h2 ref={heading} className="account-panel__heading" tabIndex={-1}>
        {ACCOUNT_HEADING}
      </h2>
      <p className="account-panel__status">{phaseText(phase)}</p>
      {session !== null ? (
        <>
          <p className="account-panel__line">{persistenceText(session.persistence)}</p>
          {openAccountDeletion !== undefined && <p className="account-panel__help">{DELETION_HELP_TEXT}</p>}
          <div className="account-panel__actions">
            {phase === 'unavailable' && (
              <button type="button" className="button" disabled={busy} onClick={() => controller.retryDiscovery().catch(ignore)}>
                Réessayer
              </button>
            )}
            <button type="button" className="button" disabled={closing} onClick={logout}>
              Se déconnecter
            </button>
            {openAccountDeletion !== undefined && (
              <button type="button" className="button button--danger" disabled={closing} onClick={deleteAccount}>
                Supprimer mon compte
              </button>
            )}
          </div>
          {lines}
        </>
      ) : phase !== 'closed' ? (
        <>
          <label className="account-panel__choice">
            <input
              type="checkbox"
              checked={keep && controller.vaultAvailable}
              disabled={busy || !controller.vaultAvailable}
              onChange={(event) => setKeep(event.target.checked)}
            />
            Conserver ma connexion sur cet appareil
          </label>
          <div className="account-panel__actions">
            <button type="button" className="button button--primary" disabled={busy || snapshot.storagePending} onClick={login}>
              Se connecter
            </button>
            {onChangeConnection !== undefined && (
              <button type="button" className="button button--quiet" disabled={busy} onClick={onChangeConnection}>
                Changer la connexion
              </button>
            )}
            {phase === 'connecting' && (
              <button type="button" className="button button--quiet" onClick={() => controller.cancelLogin()}>
                Annuler
              </button>
            )}
            {vaultToClear && (
              <button type="button" className="button" disabled={busy} onClick={logout}>
                Réessayer le nettoyage du coffre
              </button>
            )}
          </div>
          {lines}
        </>
      ) : (
        lines
      )}
    </section>
  );
}
