// The exchange of a linked dossier's documents, both ways: the eligible local
// documents (PDF and text, at most 10 MiB) the account lacks are uploaded, then
// the account's documents the device lacks are fetched and added. Documents
// are told apart by their digest. The exchange stops when the engine is
// disposed or the local dossier goes.
import type { AccountDocumentRecord } from '../account/account-document';
import { isEligibleForAccount } from '../documents/records/limits';
import type { SyncEngineContext } from './sync-engine-context';
import type { SyncResult } from './sync-engine-types';
import { NO_FILES, result, SYNC_MESSAGES } from './sync-results';

/** What the exchange uses of the engine. */
type ExchangeContext = Pick<SyncEngineContext, 'files' | 'documents' | 'getLocal' | 'runs'>;

export async function exchangeDocuments(ctx: ExchangeContext, remoteId: string, localId: string): Promise<SyncResult> {
  const { files, documents, runs } = ctx;
  if (files === null || documents === null) return result('partial', SYNC_MESSAGES.filesInaccessible);
  const counts = { uploaded: 0, downloaded: 0, localOnly: 0, failed: 0 };
  const stopped = () => runs.disposed || ctx.getLocal(localId) === null;
  const interrupted = () => result('partial', SYNC_MESSAGES.interrupted, { files: Object.freeze({ ...counts }) });

  let listed: readonly AccountDocumentRecord[];
  try {
    listed = await files.list(remoteId);
  } catch {
    return result('partial', SYNC_MESSAGES.filesNotListed, { files: Object.freeze({ ...NO_FILES, failed: 1 }) });
  }
  const onAccount = new Set(listed.map((record) => record.sha256));
  const uploaded: AccountDocumentRecord[] = [];
  for (const document of documents.list(localId)) {
    if (stopped()) return interrupted();
    if (!isEligibleForAccount(document)) {
      counts.localOnly += 1;
      continue;
    }
    if (onAccount.has(document.sha256)) continue;
    try {
      const sent = await files.upload(remoteId, document);
      onAccount.add(sent.file.sha256);
      uploaded.push(sent.file);
      if (!sent.duplicate) counts.uploaded += 1;
    } catch {
      counts.failed += 1;
    }
  }

  const onDevice = new Set(documents.list(localId).map((document) => document.sha256));
  for (const record of [...listed, ...uploaded]) {
    if (onDevice.has(record.sha256)) continue;
    if (stopped()) return interrupted();
    try {
      const file = await files.fetch(remoteId, record);
      if (stopped()) return interrupted();
      const added = await documents.add(localId, file, runs.stopping.signal);
      onDevice.add(added.document.sha256);
      if (!added.duplicate) counts.downloaded += 1;
    } catch {
      if (stopped()) return interrupted();
      counts.failed += 1;
    }
  }
  const filesCounts = Object.freeze({ ...counts });
  if (counts.failed > 0) return result('partial', SYNC_MESSAGES.filesFailed, { files: filesCounts });
  if (counts.localOnly > 0) return result('partial', SYNC_MESSAGES.filesLocalOnly, { files: filesCounts });
  return result('synchronized', undefined, { files: filesCounts });
}
