// The two text records a save accepts: an answered dialogue exchange
// ("zorvik-dialogue-text-v1") and any local text ("zorvik-local-text-v1").
// Records are frozen and only the two builders below make them: the save
// controller refuses any other object, so no text reaches the disk without
// passing these checks.
//
//   const record = buildDialogueTextRecord({ question, request });
//   const local = buildLocalTextRecord(workspaceText(workspace));
import { answerText } from './answer-layout';
import { DialogueExportError } from './dialogue-export-error';
import { ApiValidationError } from '../lib/api-validation-error';
import { exactRecord, isPlainObject } from '../lib/records';
import { utf8LengthWithin } from '../lib/utf8';
import { isUuidV4, newUuidV4, type IdSource } from '../lib/uuid';
import {
  CITATION_KEYS,
  CONTRACT_VERSION,
  QUESTION_MAX_CHARACTERS,
  REQUEST_KEYS,
  isNonBlank,
  parseRequestEnvelope,
  type DialogueRequest,
} from '../dialogue/dialogue-records';

export const DIALOGUE_TEXT_FORMAT = 'zorvik-dialogue-text-v1';
export const LOCAL_TEXT_FORMAT = 'zorvik-local-text-v1';
export const TEXT_MIME_TYPE = 'text/plain;charset=utf-8';
/** The largest text a save carries, in UTF-16 units and in UTF-8 bytes. */
export const TEXT_LIMIT = 1_048_576;

export interface TextRecord {
  readonly format: typeof DIALOGUE_TEXT_FORMAT | typeof LOCAL_TEXT_FORMAT;
  readonly filename: string;
  readonly mimeType: typeof TEXT_MIME_TYPE;
  readonly text: string;
  readonly byteLength: number;
}

const made = new WeakSet<object>();

/** Whether `value` is a record made by one of the builders. */
export function isBuiltTextRecord(value: unknown): value is TextRecord {
  return typeof value === 'object' && value !== null && made.has(value);
}

function record(format: TextRecord['format'], filename: string, text: string, byteLength: number): TextRecord {
  const built: TextRecord = Object.freeze({ format, filename, mimeType: TEXT_MIME_TYPE, text, byteLength });
  made.add(built);
  return built;
}

function fail(code: 'invalid_input' | 'too_large' | 'unavailable'): never {
  throw new DialogueExportError(code);
}

function hasExactly(value: unknown, keys: readonly string[]): value is Record<string, unknown> {
  return exactRecord(value, keys) !== null;
}

/** A text field within its length, whose UTF-8 form is the text itself. Values of other types are left to the shape checks. */
function checkField(value: unknown, maxUnits: number): void {
  if (typeof value !== 'string') return;
  if (value.length > maxUnits) fail('too_large');
  if (utf8LengthWithin(value, Infinity) === null) fail('invalid_input');
}

const MAX_CITATIONS = 64;

function checkFieldLengths(input: Record<string, unknown>): void {
  checkField(input.question, QUESTION_MAX_CHARACTERS);
  const request = input.request;
  if (!isPlainObject(request)) return;
  for (const key of ['id', 'conversationId', 'createdAt', 'expiresAt', 'gatewayConversationId']) checkField(request[key], 128);
  const result = request.result;
  if (!isPlainObject(result)) return;
  checkField(result.text, 200_000);
  if (!Array.isArray(result.citations)) return;
  for (const citation of result.citations as unknown[]) {
    if (!isPlainObject(citation)) continue;
    checkField(citation.id, 128);
    checkField(citation.kind, 20);
    checkField(citation.title, 180);
    checkField(citation.status, 30);
    checkField(citation.sourceUrl, 2048);
    checkField(citation.canonicalReference, 100);
  }
}

/** The request as the service sent it for a completed exchange, checked in full again. */
function completedRequest(value: unknown): DialogueRequest & { result: NonNullable<DialogueRequest['result']> } {
  if (!hasExactly(value, REQUEST_KEYS) || value.status !== 'completed') fail('invalid_input');
  const result = value.result;
  if (!hasExactly(result, ['text', 'citations']) || !Array.isArray(result.citations)) fail('invalid_input');
  if (result.citations.length > MAX_CITATIONS) fail('invalid_input');
  for (const citation of result.citations as unknown[]) {
    if (!hasExactly(citation, CITATION_KEYS)) fail('invalid_input');
    if (citation.sourceDate !== null || citation.retrievedAt !== null || citation.locator !== null || citation.excerpt !== null) {
      fail('invalid_input');
    }
  }
  let request: DialogueRequest;
  try {
    request = parseRequestEnvelope({ contractVersion: CONTRACT_VERSION, request: value });
  } catch (error) {
    if (error instanceof ApiValidationError) fail('invalid_input');
    throw error;
  }
  if (request.result === null) fail('invalid_input');
  return request as DialogueRequest & { result: NonNullable<DialogueRequest['result']> };
}

/** The record of a completed exchange: its question and the request with the answer. */
export function buildDialogueTextRecord(input: unknown): TextRecord {
  try {
    if (!hasExactly(input, ['question', 'request'])) fail('invalid_input');
    checkFieldLengths(input);
    if (!isNonBlank(input.question, QUESTION_MAX_CHARACTERS)) fail('invalid_input');
    const request = completedRequest(input.request);
    const text = answerText(input.question, request);
    const byteLength = utf8LengthWithin(text, Infinity);
    if (byteLength === null) fail('invalid_input');
    if (byteLength > TEXT_LIMIT) fail('too_large');
    // The service's request ids are lower-case version-4 UUIDs, the only form
    // the native save accepts inside a file name.
    return record(DIALOGUE_TEXT_FORMAT, `zorvik-reponse-${request.id}.txt`, text, byteLength);
  } catch (error) {
    if (error instanceof DialogueExportError) throw error;
    throw new DialogueExportError('invalid_input');
  }
}

/** The record of a local text, under a fresh file name. */
export function buildLocalTextRecord(text: unknown, newId: IdSource = newUuidV4): TextRecord {
  if (typeof text !== 'string') fail('invalid_input');
  if (text.length > TEXT_LIMIT) fail('too_large');
  const byteLength = utf8LengthWithin(text, Infinity);
  if (byteLength === null || byteLength === 0) fail('invalid_input');
  if (byteLength > TEXT_LIMIT) fail('too_large');
  let id: unknown;
  try {
    id = newId();
  } catch {
    fail('unavailable');
  }
  if (!isUuidV4(id)) fail('unavailable');
  return record(LOCAL_TEXT_FORMAT, `zorvik-document-${id}.txt`, text, byteLength);
}
