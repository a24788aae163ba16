// Revoking tokens at the service: those of a logout, and those the service
// issued for a session or a sign-in dropped while it answered. Each
// revocation runs under the operation limit and is aborted on dispose.
import type { TokenResult } from '../signin/token-client';
import { tokenExchanger, type SessionContext } from './session-context';
import { bounded } from './session-timing';

/**
 * Revokes `token` through the token client, or else through the revoke
 * function given; true only when the service confirmed it before dispose.
 */
export async function revokeRemote(ctx: SessionContext, token: string, useTokenClient: boolean): Promise<boolean> {
  const controller = new AbortController();
  ctx.state.revocations.add(controller);
  try {
    const revokeFunction = ctx.revokeFunction;
    if (useTokenClient) {
      await bounded(ctx, () => tokenExchanger(ctx).revoke(ctx.registration, token, controller.signal));
    } else if (revokeFunction !== undefined) {
      await bounded(ctx, () => Promise.resolve(revokeFunction(token)));
    } else {
      return false;
    }
    return !controller.signal.aborted;
  } catch {
    return false;
  } finally {
    controller.abort();
    ctx.state.revocations.delete(controller);
  }
}

/** Revokes tokens the service issued for a session dropped meanwhile; the outcome is not awaited. */
export function discardTokens(ctx: SessionContext, tokens: TokenResult): void {
  void revokeRemote(ctx, tokens.refreshToken ?? tokens.accessToken.value, true);
}
