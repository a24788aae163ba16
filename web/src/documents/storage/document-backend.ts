// What keeps the documents of the open dossiers between sessions.
import type { LocalDocument } from '../records/document';

export interface DocumentBackend {
  /** Whether documents may be stored (read then, before erasing anything). */
  hasStored(): boolean;
  /** Every stored document; rejects with the backend's message. */
  read(): Promise<LocalDocument[]>;
  /** Makes the stored set exactly `documents`, in one write. */
  replace(documents: readonly LocalDocument[]): Promise<void>;
  close(): Promise<void>;
}
