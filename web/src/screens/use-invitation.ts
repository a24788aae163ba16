// The sibling application's invitation and link: the invitation is offered
// once per page, 600 ms after the person is connected with no window over
// the desktop (unless postponed or hidden for good), and goes when they leave.
// Opening the application from the invitation hides it for good; a failed
// opening leaves a message under the link or the invitation.
import { useEffect, useState } from 'react';
import type { InvokeFunction } from '../native/invoke';
import { hideInvitationForGood, invitationAllowed, postponeInvitation } from '../workspace/invitation';
import type { ScreensEnvironment } from './screens-environment';
import { INVITATION_DELAY_MS, openTessilApp, TESSIL_OPEN_FAILED } from './tessil-app';

type InvitationPhase = 'waiting' | 'offered' | 'done';

export interface Invitation {
  /** The invitation is offered: it shows once its place is clear (use-clear-place.ts). */
  readonly offered: boolean;
  /** The failure of the last opening, or empty. */
  readonly message: string;
  /** Opens the application from the sidebar's link. */
  open(): void;
  /** Opens the application from the invitation. */
  openFromInvitation(): void;
  /** "Later": asks again another day. */
  later(): void;
  /** "Never": never asks again. */
  never(): void;
}

export function useInvitation(env: ScreensEnvironment, invoke: InvokeFunction | null, connected: boolean, covered: boolean): Invitation {
  const [message, setMessage] = useState('');
  const [phase, setPhase] = useState<InvitationPhase>('waiting');

  const due = connected && !covered && invoke !== null && phase === 'waiting';
  useEffect(() => {
    if (!due || !invitationAllowed(env.localStorage, env.clock.wallNow())) return undefined;
    return env.clock.schedule(INVITATION_DELAY_MS, () => setPhase('offered'));
  }, [env, due]);
  useEffect(() => {
    if (phase === 'offered' && !connected) setPhase('done');
  }, [phase, connected]);

  return {
    offered: phase === 'offered' && connected && !covered,
    message,
    open(): void {
      if (invoke === null) return;
      setMessage('');
      openTessilApp(invoke).catch(() => setMessage(TESSIL_OPEN_FAILED));
    },
    openFromInvitation(): void {
      if (invoke === null) return;
      setMessage('');
      openTessilApp(invoke).then(
        () => {
          hideInvitationForGood(env.localStorage);
          setPhase('done');
        },
        () => setMessage(TESSIL_OPEN_FAILED),
      );
    },
    later(): void {
      postponeInvitation(env.localStorage, env.clock.wallNow());
      setPhase('done');
    },
    never(): void {
      hideInvitationForGood(env.localStorage);
      setPhase('done');
    },
  };
}
