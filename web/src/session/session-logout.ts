// The sign-out: the session and any login attempt are dropped at once, the
// vault is cleared when it may hold a record of ours, and with revocation the
// refresh token (read back from the vault when only it holds it) or else the
// access token is revoked. The outcome says what was confirmed.
import { sessionError } from './session-controller-error';
import type { SessionContext } from './session-context';
import { drop } from './session-lifetime';
import { revokeRemote } from './session-revocation';
import { bounded } from './session-timing';
import type { LogoutOutcome } from './session-types';
import { clearVault, enqueue } from './session-vault-queue';
import { parseVaultRecord } from './session-vault-record';

export async function logout(ctx: SessionContext, request: { revoke?: boolean } = {}): Promise<LogoutOutcome> {
  const { state, readVault } = ctx;
  if (state.closed) throw sessionError('controller_closed');
  const revoke = request?.revoke === true;
  const accessToken = state.session?.accessToken.value;
  let refreshToken = state.session?.refreshToken;
  const callbackAccepted = state.attempt?.callbackAccepted ?? false;
  const mustReadVault = revoke && refreshToken === undefined && readVault !== null && state.mayHoldRecord;
  drop(ctx, 'login_cancelled');

  if (mustReadVault && readVault !== null) {
    const read = readVault;
    try {
      const text = await bounded(ctx, () => enqueue(ctx, () => read()));
      refreshToken = parseVaultRecord(text, ctx.registration)?.refreshToken ?? refreshToken;
    } catch {
      // Revocation then goes without the stored token.
    }
  }

  let vaultOutcome: LogoutOutcome['vault'] = 'not-selected';
  if (state.mayHoldRecord && ctx.vault !== undefined) {
    const clearing = clearVault(ctx);
    try {
      vaultOutcome = await bounded(ctx, () => clearing);
    } catch {
      vaultOutcome = 'unknown';
    }
  }

  const token = refreshToken ?? accessToken;
  let remote: LogoutOutcome['remote'] =
    (revoke && token !== undefined) || mustReadVault || (revoke && callbackAccepted) ? 'unknown' : 'not-requested';
  if (revoke && token !== undefined && !state.closed) {
    const confirmed =
      refreshToken !== undefined
        ? await revokeRemote(ctx, refreshToken, true)
        : await revokeRemote(ctx, accessToken as string, readVault !== null);
    if (confirmed) remote = 'confirmed';
  }
  return Object.freeze({ local: 'cleared', vault: vaultOutcome, remote });
}
