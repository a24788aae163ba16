// The additions begun and not ended, as the page keeps them on the device so
// that the start after an end that cut one short can say which file was not
// added. An addition is noted as it begins, in retention "device" only, and
// the note goes as it ends on its own (added, refused, or interrupted by the
// person); only an end of the page leaves it. Nothing is left stored once
// every note has gone.
//
// The notes sit in the page's local storage beside the documents, in the
// form the documents have: sealed with the local data key in protected mode
// (a SealedText bound to its own label), plain JSON otherwise. The stored
// text is {"version": 1, "additions": [{"id", "dossierId", "name"}, ...]},
// `id` being the identifier the document gets once added: a note whose
// document is stored belongs to an addition that ended.
//
//   const record = begunAdditionsForSlot(slot);
//   await record.replace([{ id, dossierId, name }]);   // as an addition begins
//   const left = await record.read();                   // at the next start
import { openText, sealText } from '../../protection/sealed-text';
import { isUsableFileName } from '../records/limits';
import type { DocumentBackendSlot } from './backend';

export const BEGUN_ADDITIONS_KEY = 'zorvik.documents.v1.adding';
export const SEALED_BEGUN_ADDITIONS_KEY = 'zorvik.documents.adding.encrypted.v1';
export const BEGUN_ADDITIONS_ADDITIONAL_DATA = 'zorvik.documents.adding.v1';

/** More notes than one per document of a full dossier is no record of this page's. */
const MAX_BEGUN_ADDITIONS = 200;
/** As long as a stored document's identifier may be. */
const MAX_ID_CHARACTERS = 200;
const MAX_DOSSIER_ID_CHARACTERS = 100_000;

export interface BegunAddition {
  /** The identifier the document gets once added. */
  readonly id: string;
  readonly dossierId: string;
  /** The file's name. */
  readonly name: string;
}

export interface BegunAdditionsRecord {
  /** The stored notes; rejects when they cannot be trusted. */
  read(): Promise<BegunAddition[]>;
  /** Makes the stored notes exactly these (none: nothing left stored); rejects when they are not kept. */
  replace(additions: readonly BegunAddition[]): Promise<void>;
}

type NoteStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function isText(value: unknown, most: number): value is string {
  return typeof value === 'string' && value.length > 0 && value.length <= most;
}

function isBegunAddition(value: unknown): value is BegunAddition {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const { id, dossierId, name } = value as Record<string, unknown>;
  return (
    Object.keys(value).length === 3 &&
    isText(id, MAX_ID_CHARACTERS) &&
    isText(dossierId, MAX_DOSSIER_ID_CHARACTERS) &&
    typeof name === 'string' &&
    isUsableFileName(name)
  );
}

/** The notes of a stored text; throws on anything but the record's exact form. */
export function parseBegunAdditions(text: string): BegunAddition[] {
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('not a record');
  const { version, additions } = parsed as Record<string, unknown>;
  if (Object.keys(parsed).length !== 2 || version !== 1 || !Array.isArray(additions)) throw new Error('not a record');
  if (additions.length > MAX_BEGUN_ADDITIONS || !additions.every(isBegunAddition)) throw new Error('not a note');
  return additions.map(({ id, dossierId, name }) => ({ id, dossierId, name }));
}

function recordText(additions: readonly BegunAddition[]): string {
  const kept = additions.slice(-MAX_BEGUN_ADDITIONS).map(({ id, dossierId, name }) => ({ id, dossierId, name }));
  return JSON.stringify({ version: 1, additions: kept });
}

/** The notes in `storage()` under `name`, sealed with `key` when there is one. */
export function begunAdditionsRecord(storage: () => NoteStorage, key: CryptoKey | null): BegunAdditionsRecord {
  const name = key === null ? BEGUN_ADDITIONS_KEY : SEALED_BEGUN_ADDITIONS_KEY;
  return {
    async read() {
      const stored = storage().getItem(name);
      if (stored === null) return [];
      return parseBegunAdditions(key === null ? stored : await openText(key, stored, BEGUN_ADDITIONS_ADDITIONAL_DATA));
    },
    async replace(additions) {
      const place = storage();
      if (additions.length === 0) {
        place.removeItem(name);
        if (place.getItem(name) !== null) throw new Error('the notes were not removed');
        return;
      }
      const text = recordText(additions);
      const stored = key === null ? text : await sealText(key, text, BEGUN_ADDITIONS_ADDITIONAL_DATA);
      place.setItem(name, stored);
      if (place.getItem(name) !== stored) throw new Error('the notes were not kept');
    },
  };
}

const NO_RECORD: BegunAdditionsRecord = Object.freeze({
  read: () => Promise.reject(new Error('no local data key')),
  replace: () => Promise.reject(new Error('no local data key')),
});

/**
 * The record beside the documents of a slot (see backend.ts): plain in plain
 * mode, sealed with the key in protected mode, none without a key.
 */
export function begunAdditionsForSlot(
  slot: DocumentBackendSlot,
  storage: () => NoteStorage = () => globalThis.localStorage,
): BegunAdditionsRecord {
  switch (slot.kind) {
    case 'unset':
      return begunAdditionsRecord(storage, null);
    case 'none':
      return NO_RECORD;
    case 'encrypted':
      return begunAdditionsRecord(storage, slot.key);
  }
}
