// The one error of the text exports, from building a text record to the
// native save. `fileEffect` says what may have reached the disk:
// "not-submitted" (nothing was handed to the native save) or "unknown" (the
// save dialog may have written a file, empty, partial or whole).
import { CodedError, type MessageTable } from '../lib/coded-error';

export type DialogueExportCode =
  | 'invalid_input'
  | 'too_large'
  | 'unavailable'
  | 'busy'
  | 'aborted'
  | 'timeout'
  | 'invalid_confirmation'
  | 'closed';

export type ExportFileEffect = 'not-submitted' | 'unknown';

export const DIALOGUE_EXPORT_CODES: readonly DialogueExportCode[] = Object.freeze([
  'invalid_input',
  'too_large',
  'unavailable',
  'busy',
  'aborted',
  'timeout',
  'invalid_confirmation',
  'closed',
]);

const MESSAGES: MessageTable<DialogueExportCode> = {
  too_large: 'Le document dépasse la taille admise pour cet export.',
  invalid_input: 'Cette réponse ne peut pas être exportée dans ce format.',
};
const UNCONFIRMED = 'L’enregistrement de ce document n’a pas pu être confirmé.';

export function isDialogueExportCode(value: unknown): value is DialogueExportCode {
  return typeof value === 'string' && (DIALOGUE_EXPORT_CODES as readonly string[]).includes(value);
}

export class DialogueExportError extends CodedError<DialogueExportCode> {
  override readonly name = 'DialogueExportError';
  readonly fileEffect: ExportFileEffect;

  constructor(code: DialogueExportCode, fileEffect: ExportFileEffect = 'not-submitted') {
    super(code, MESSAGES, UNCONFIRMED);
    this.fileEffect = fileEffect;
  }
}
