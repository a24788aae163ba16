// The journal as the engine holds it: the entries of its last verified write,
// looked up by local or account dossier, and replaced only once a new write
// was verified, so the engine never acts on an entry the storage lacks; and
// the counts of refused creations, which every write carries.
import type { SyncEngineContext } from './sync-engine-context';
import { JOURNAL_MAX_ENTRIES, type JournalEntry } from './sync-journal';

/** Writes the journal with `next` entries and the refusals counted; only a verified write makes them current. */
export async function persist(ctx: SyncEngineContext, next: readonly JournalEntry[]): Promise<void> {
  const refusals = [...ctx.state.refusedCreations].map(([localId, count]) => ({ localId, count }));
  await ctx.journal.replace({ version: 1, entries: next, ...(refusals.length > 0 ? { refusals } : {}) });
  ctx.state.entries = Object.freeze([...next]);
}

/** Counts a refused creation of the dossier, written with the next journal write; beyond the journal's bound the oldest counts give way. */
export function countRefusal(ctx: SyncEngineContext, localId: string): void {
  const refused = ctx.state.refusedCreations;
  const count = (refused.get(localId) ?? 0) + 1;
  refused.delete(localId);
  refused.set(localId, count);
  for (const oldest of refused.keys()) {
    if (refused.size <= JOURNAL_MAX_ENTRIES) break;
    refused.delete(oldest);
  }
}

export function entryOf(ctx: SyncEngineContext, localId: string): JournalEntry | undefined {
  return ctx.state.entries.find((entry) => entry.localId === localId);
}

/** The link of this account to the account dossier `remoteId`. */
export function linkOf(ctx: SyncEngineContext, remoteId: string): JournalEntry | undefined {
  return ctx.state.entries.find((entry) => entry.subjectId === ctx.subjectId && entry.remoteId === remoteId);
}

/** The entries with `entry` in place of the one of its local dossier. */
export function withEntry(ctx: SyncEngineContext, entry: JournalEntry): JournalEntry[] {
  return ctx.state.entries.map((known) => (known.localId === entry.localId ? entry : known));
}

export function without(ctx: SyncEngineContext, localId: string): JournalEntry[] {
  return ctx.state.entries.filter((known) => known.localId !== localId);
}

export function isFull(ctx: SyncEngineContext): boolean {
  return ctx.state.entries.length >= JOURNAL_MAX_ENTRIES;
}

/**
 * Whether the journal has room for one more link. A full journal first drops
 * this account's links whose local dossier was deleted with nothing in flight.
 */
export async function makeRoom(ctx: SyncEngineContext): Promise<boolean> {
  if (!isFull(ctx)) return true;
  const { entries } = ctx.state;
  const kept = entries.filter((entry) => entry.subjectId !== ctx.subjectId || entry.pending !== null || ctx.getLocal(entry.localId) !== null);
  if (kept.length < entries.length) await persist(ctx, kept);
  return !isFull(ctx);
}
