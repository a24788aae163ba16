// The account deletion page, opened in the user's browser by the shell. The
// page passes no address: the command carries its own.
import { serviceOrigin } from '../generated/build-constants';
import type { InvokeFunction } from '../native/invoke';

export const ACCOUNT_DELETION_COMMAND = 'open_zorvik_account_deletion';

/** The page's address as the user can type it: no scheme. */
export const ACCOUNT_DELETION_ADDRESS = `${new URL(serviceOrigin).host}/compte/supprimer`;

/** Opens the account deletion page; rejects unless the shell confirms it with `true`. */
export async function openAccountDeletionPage(invoke: InvokeFunction): Promise<void> {
  const answer = await invoke(ACCOUNT_DELETION_COMMAND, {});
  if (answer !== true) throw new Error('account page unavailable');
}
