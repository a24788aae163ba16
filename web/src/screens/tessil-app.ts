// The sibling application Les Tessil: its store page opens in the user's
// browser through the shell (the page passes no address), and the invitation
// to it is offered at most once per page, on the terms the stored invitation
// state allows.
import { tessilStorePage } from '../generated/build-constants';
import type { InvokeFunction } from '../native/invoke';
import { TESSIL } from './screen-texts';

export const TESSIL_APP_COMMAND = 'open_tessil_app';

/** The movement's web address, shown in capitals above the invitation's title. */
export const TESSIL_MOVEMENT_ADDRESS = 'lestessil.example';

/** What the page says when the store page did not open. */
export const TESSIL_OPEN_FAILED = `${TESSIL.failedPrefix}${tessilStorePage}`;

/** How long the conditions must hold before the invitation shows. */
export const INVITATION_DELAY_MS = 600;

/** Opens the store page; rejects unless the shell confirms it with `true`. */
export async function openTessilApp(invoke: InvokeFunction): Promise<void> {
  const answer = await invoke(TESSIL_APP_COMMAND, {});
  if (answer !== true) throw new Error('store page unavailable');
}
