// The vault as the session controller drives it: operations run one after
// another on one queue, a write counts only once read back identical, and a
// clear asked while another is under way joins it.
import { sessionError } from './session-controller-error';
import type { SessionContext } from './session-context';
import { checkEpoch } from './session-lifetime';
import type { SessionVault } from './session-types';
import { serializeVaultRecord, type SessionVaultRecord } from './session-vault-record';

/** Runs vault work strictly after every earlier vault operation. */
export function enqueue<T>(ctx: SessionContext, work: () => Promise<T>): Promise<T> {
  const { state } = ctx;
  state.pending += 1;
  const run = state.queueTail.then(work).finally(() => {
    state.pending -= 1;
  });
  state.queueTail = run.then(
    () => {},
    () => {},
  );
  return run;
}

function requireReader(ctx: SessionContext): () => Promise<string | null> {
  if (ctx.readVault === null) throw sessionError('session_unavailable');
  return ctx.readVault;
}

/** Writes a record and reads it back; anything but the same text is not confirmed. */
export function storeVerified(ctx: SessionContext, record: SessionVaultRecord, expected: number): Promise<void> {
  const text = serializeVaultRecord(record);
  const read = requireReader(ctx);
  return enqueue(ctx, async () => {
    checkEpoch(ctx, expected);
    ctx.state.mayHoldRecord = true;
    await (ctx.vault as SessionVault).write({ value: text });
    checkEpoch(ctx, expected);
    if ((await read()) !== text) throw sessionError('storage_busy');
  });
}

/** Clears the vault after the operations queued before; "cleared" only once the vault confirmed it. */
export function clearVault(ctx: SessionContext): Promise<'cleared' | 'failed'> {
  const { state } = ctx;
  if (state.pendingClear === null) {
    const target = ctx.vault as SessionVault;
    state.vaultStatus = 'uncertain';
    const clearing = enqueue(ctx, () => target.clear()).then(
      () => {
        state.mayHoldRecord = false;
        state.vaultStatus = 'cleared';
        return 'cleared' as const;
      },
      () => {
        state.vaultStatus = 'failed';
        return 'failed' as const;
      },
    );
    state.pendingClear = clearing;
    void clearing.finally(() => {
      if (state.pendingClear === clearing) state.pendingClear = null;
    });
  }
  return state.pendingClear;
}
