// The session part of the settings: the owner's section while no application
// is loaded, then the account panel of the loaded controller.
import { useLayoutEffect, useRef, useSyncExternalStore } from 'react';
import { AccountPanel } from '../account/AccountPanel';
import type { NativeApplicationOwner } from '../../owner/native-application-owner';
import { ownerSection, WINDING_DOWN_TEXT } from './owner-texts';
import '../account/account-panel.css';

// A new loaded controller gets a fresh account panel (its choice and notice
// belong to that controller).
const panelKeys = new WeakMap<object, number>();
let nextPanelKey = 0;
function panelKey(controller: object): number {
  let key = panelKeys.get(controller);
  if (key === undefined) {
    nextPanelKey += 1;
    key = nextPanelKey;
    panelKeys.set(controller, key);
  }
  return key;
}

export interface SessionPanelProps {
  owner: NativeApplicationOwner;
  /** Opens the account deletion page; given when the shell's commands are there. */
  openAccountDeletion?: (() => Promise<unknown>) | undefined;
}

export function SessionPanel({ owner, openAccountDeletion }: SessionPanelProps) {
  const snapshot = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  // The account panel gone with the focus ("Changer la connexion"), the focus comes to this
  // section's heading rather than the page's body.
  const heading = useRef<HTMLHeadingElement>(null);
  const loaded = snapshot.controller !== null;
  useLayoutEffect(() => {
    const document = heading.current?.ownerDocument;
    if (!loaded && document !== undefined && (document.activeElement === null || document.activeElement === document.body)) {
      heading.current?.focus({ preventScroll: true });
    }
  }, [loaded]);
  if (snapshot.controller !== null) {
    return (
      <AccountPanel
        key={panelKey(snapshot.controller)}
        controller={snapshot.controller}
        openAccountDeletion={openAccountDeletion}
        onChangeConnection={() => owner.resetConnection()}
      />
    );
  }
  const section = ownerSection(snapshot);
  if (section === null) return null;
  const slot = section.connectSlot;
  return (
    <section className="account-panel" aria-label={section.heading}>
      <h2 ref={heading} className="account-panel__heading" tabIndex={-1}>
        {section.heading}
      </h2>
      <p className="account-panel__status" role="status">
        {section.status}
      </p>
      {section.help !== null && <p className="account-panel__help">{section.help}</p>}
      {section.windingDown && <p className="account-panel__line">{WINDING_DOWN_TEXT}</p>}
      {(slot !== null || section.cancelOffered) && (
        <div className="account-panel__actions">
          {slot !== null && (
            <button type="button" className="button button--primary" disabled={section.connectDisabled} onClick={() => void owner.connect(slot)}>
              Se connecter
            </button>
          )}
          {section.cancelOffered && (
            <button type="button" className="button button--quiet" onClick={() => owner.cancelConnect()}>
              Annuler
            </button>
          )}
        </div>
      )}
    </section>
  );
}
