// The records of the dialogue exchange, as the service must send them under
// contract "0.2-draft". Every parser checks the exact key set and every value,
// returns a frozen copy, and throws ApiValidationError on any breach.
import { containsCredentialShape } from '../service/service-tokens';
import { ApiValidationError } from '../lib/api-validation-error';
import { exactRecord } from '../lib/records';
import { isLowerCaseUuid, isUuidV4 } from '../lib/uuid';
import { SERVICE_ERROR_CODES } from './dialogue-api-error';
import { allowedLegislationAddress } from '../service/legislation-address';

export const CONTRACT_VERSION = '0.2-draft';
export const QUESTION_MAX_CHARACTERS = 4000;

export type DialogueMode = 'avocat' | 'particulier';

export interface QuestionBody {
  readonly question: string;
  readonly mode: DialogueMode;
  readonly externalProcessingConsent: true;
}

export interface Quote {
  readonly kind: 'quote';
  readonly allowed: boolean;
  readonly maximumDebitMicroEur: number;
  readonly balanceMicroEur: number;
  readonly prepaidLimitMicroEur: number | null;
  readonly controlUnits: number;
  readonly fairUseRefusal: { readonly code: string } | null;
  readonly controlUnitsRefusal: {
    readonly code: string;
    readonly requestedControlUnits: number;
    readonly availableControlUnits: number;
  } | null;
}

export type CitationKind = 'legislation' | 'decision' | 'doctrine' | 'other';

export interface Citation {
  readonly id: string;
  readonly kind: CitationKind;
  readonly title: string;
  readonly sourceUrl: string | null;
  readonly canonicalReference: string | null;
  readonly sourceDate: null;
  readonly retrievedAt: null;
  readonly locator: null;
  readonly excerpt: null;
  readonly status: 'unverified';
}

export type RequestStatus = 'reserved' | 'dispatching' | 'unknown' | 'completed';

export interface DialogueRequest {
  readonly id: string;
  readonly conversationId: string;
  readonly status: RequestStatus;
  readonly effect: 'not_dispatched' | 'unconfirmed' | 'response_recorded';
  readonly createdAt: string;
  readonly expiresAt: string;
  readonly gatewayConversationId: string | null;
  readonly result: { readonly text: string; readonly citations: readonly Citation[] } | null;
}

export interface ServiceError {
  readonly code: string;
  readonly message: string;
  readonly requestId: string;
  readonly retryable: false;
}

// Each status comes with exactly one effect.
/** The keys of a citation, every one of them always present. */
export const CITATION_KEYS: readonly (keyof Citation)[] = Object.freeze([
  'id',
  'kind',
  'title',
  'sourceUrl',
  'canonicalReference',
  'sourceDate',
  'retrievedAt',
  'locator',
  'excerpt',
  'status',
]);

/** The keys of a request as the service sends it. */
export const REQUEST_KEYS: readonly (keyof DialogueRequest)[] = Object.freeze([
  'id',
  'conversationId',
  'status',
  'effect',
  'createdAt',
  'expiresAt',
  'gatewayConversationId',
  'result',
]);

const EFFECT_OF: Readonly<Record<RequestStatus, DialogueRequest['effect']>> = {
  reserved: 'not_dispatched',
  dispatching: 'unconfirmed',
  unknown: 'unconfirmed',
  completed: 'response_recorded',
};

const SERVICE_ID = /^[A-Za-z0-9_-]{1,128}$/;
const INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const MAX_ANSWER_CHARACTERS = 200_000;
const MAX_CITATIONS = 64;

function fail(): never {
  throw new ApiValidationError();
}

type Fields = Record<string, unknown>;

/** The value as a plain object with exactly `keys`, else a contract failure. */
function exactly(value: unknown, keys: readonly string[]): Fields {
  return exactRecord(value, keys) ?? fail();
}

/** A text with at least one character that is not white space. */
export function isNonBlank(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.length <= max && /\S/.test(value);
}

function text(value: unknown, max: number): string {
  return isNonBlank(value, max) ? value : fail();
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : fail();
}

function instant(value: unknown): string {
  if (typeof value !== 'string' || !INSTANT.test(value)) fail();
  const time = new Date(value);
  if (Number.isNaN(time.getTime()) || time.toISOString() !== value) fail();
  return value;
}

/** Refuses an answer holding anything shaped like a credential. */
function guard(value: unknown): void {
  if (containsCredentialShape(JSON.stringify(value))) fail();
}

/** The question as the user submits it, or null when it breaks a rule. */
export function checkQuestionBody(value: unknown): QuestionBody | null {
  try {
    const body = exactly(value, ['question', 'mode', 'externalProcessingConsent']);
    if (!isNonBlank(body.question, QUESTION_MAX_CHARACTERS)) return null;
    if (body.mode !== 'avocat' && body.mode !== 'particulier') return null;
    if (body.externalProcessingConsent !== true) return null;
    return Object.freeze({ question: body.question, mode: body.mode, externalProcessingConsent: true });
  } catch {
    return null;
  }
}

function refusalCode(value: unknown): { readonly code: string } | null {
  if (value === null) return null;
  const refusal = exactly(value, ['code']);
  return Object.freeze({ code: text(refusal.code, 100) });
}

function controlUnitsRefusal(value: unknown): Quote['controlUnitsRefusal'] {
  if (value === null) return null;
  const refusal = exactly(value, ['code', 'requestedControlUnits', 'availableControlUnits']);
  return Object.freeze({
    code: text(refusal.code, 100),
    requestedControlUnits: count(refusal.requestedControlUnits),
    availableControlUnits: count(refusal.availableControlUnits),
  });
}

/** The quote of a {contractVersion, quote} answer. */
export function parseQuoteEnvelope(value: unknown): Quote {
  const envelope = exactly(value, ['contractVersion', 'quote']);
  if (envelope.contractVersion !== CONTRACT_VERSION) fail();
  const quote = exactly(envelope.quote, [
    'kind',
    'allowed',
    'maximumDebitMicroEur',
    'balanceMicroEur',
    'prepaidLimitMicroEur',
    'controlUnits',
    'fairUseRefusal',
    'controlUnitsRefusal',
  ]);
  if (quote.kind !== 'quote' || typeof quote.allowed !== 'boolean') fail();
  const parsed: Quote = Object.freeze({
    kind: 'quote',
    allowed: quote.allowed,
    maximumDebitMicroEur: count(quote.maximumDebitMicroEur),
    balanceMicroEur: count(quote.balanceMicroEur),
    prepaidLimitMicroEur: quote.prepaidLimitMicroEur === null ? null : count(quote.prepaidLimitMicroEur),
    controlUnits: count(quote.controlUnits),
    fairUseRefusal: refusalCode(quote.fairUseRefusal),
    controlUnitsRefusal: controlUnitsRefusal(quote.controlUnitsRefusal),
  });
  guard(envelope);
  return parsed;
}

function citation(value: unknown): Citation {
  const c = exactly(value, CITATION_KEYS);
  if (typeof c.id !== 'string' || !SERVICE_ID.test(c.id)) fail();
  if (c.kind !== 'legislation' && c.kind !== 'decision' && c.kind !== 'doctrine' && c.kind !== 'other') fail();
  let sourceUrl: string | null = null;
  if (c.sourceUrl !== null) {
    sourceUrl = allowedLegislationAddress(c.sourceUrl) ?? fail();
  }
  if (c.sourceDate !== null || c.retrievedAt !== null || c.locator !== null || c.excerpt !== null) fail();
  if (c.status !== 'unverified') fail();
  return Object.freeze({
    id: c.id,
    kind: c.kind,
    title: text(c.title, 180),
    sourceUrl,
    canonicalReference: c.canonicalReference === null ? null : text(c.canonicalReference, 100),
    sourceDate: null,
    retrievedAt: null,
    locator: null,
    excerpt: null,
    status: 'unverified',
  });
}

function result(value: unknown): NonNullable<DialogueRequest['result']> {
  const r = exactly(value, ['text', 'citations']);
  if (!Array.isArray(r.citations) || r.citations.length > MAX_CITATIONS) fail();
  const citations = r.citations.map(citation);
  if (new Set(citations.map((c) => c.id)).size !== citations.length) fail();
  return Object.freeze({ text: text(r.text, MAX_ANSWER_CHARACTERS), citations: Object.freeze(citations) });
}

/** The request of a {contractVersion, request} answer. */
export function parseRequestEnvelope(value: unknown): DialogueRequest {
  const envelope = exactly(value, ['contractVersion', 'request']);
  if (envelope.contractVersion !== CONTRACT_VERSION) fail();
  const r = exactly(envelope.request, REQUEST_KEYS);
  if (!isUuidV4(r.id) || !isUuidV4(r.conversationId)) fail();
  const status = r.status as RequestStatus;
  if (typeof r.status !== 'string' || !Object.hasOwn(EFFECT_OF, r.status) || r.effect !== EFFECT_OF[status]) fail();
  const createdAt = instant(r.createdAt);
  const expiresAt = instant(r.expiresAt);
  if (Date.parse(expiresAt) <= Date.parse(createdAt)) fail();
  const completed = status === 'completed';
  if (completed ? !isLowerCaseUuid(r.gatewayConversationId) : r.gatewayConversationId !== null) fail();
  if (!completed && r.result !== null) fail();
  const parsed: DialogueRequest = Object.freeze({
    id: r.id,
    conversationId: r.conversationId,
    status,
    effect: EFFECT_OF[status],
    createdAt,
    expiresAt,
    gatewayConversationId: completed ? (r.gatewayConversationId as string) : null,
    result: completed ? result(r.result) : null,
  });
  guard(envelope);
  return parsed;
}

/** The error of a {contractVersion, error} answer, with a code allowed for `status`. */
export function parseErrorEnvelope(value: unknown, status: number): ServiceError {
  const envelope = exactly(value, ['contractVersion', 'error']);
  if (envelope.contractVersion !== CONTRACT_VERSION) fail();
  const e = exactly(envelope.error, ['code', 'message', 'requestId', 'retryable']);
  if (typeof e.code !== 'string' || !(SERVICE_ERROR_CODES.get(status) ?? []).includes(e.code)) fail();
  if (typeof e.requestId !== 'string' || !SERVICE_ID.test(e.requestId) || e.retryable !== false) fail();
  return Object.freeze({ code: e.code, message: text(e.message, 1000), requestId: e.requestId, retryable: false });
}
