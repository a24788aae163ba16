// The Sources view's logic: the citations of one session grouped by the
// answer that brought them, each with a key that names its session, answer
// and place, and the opening of one item, which re-checks it against the
// dialogue as it stands now.
//
//   const model = sourcesOf(flow.getSnapshot(), runtime.sessionId);
//   await openSourceItem(runtime, model.groups[0].citations[0]);   // or SourcesPresentationError
import { isDialogueFlow, type DialogueFlowSnapshot } from '../dialogue/dialogue-flow';
import { CITATION_KEYS, type Citation } from '../dialogue/dialogue-records';
import { allowedLegislationAddress } from '../service/legislation-address';

export interface SourceItem {
  readonly key: string;
  readonly sessionId: string;
  readonly requestId: string;
  readonly citation: Citation;
  readonly canOpen: boolean;
}

export interface SourceGroup {
  readonly key: string;
  readonly requestId: string;
  readonly question: string;
  readonly current: boolean;
  readonly ordinal: number;
  readonly citations: readonly SourceItem[];
}

export interface SourcesModel {
  readonly sessionId: string;
  readonly closed: boolean;
  readonly awaitingResult: boolean;
  readonly responseCount: number;
  readonly total: number;
  readonly groups: readonly SourceGroup[];
}

/** What opening an item needs of the dialogue runtime. */
export interface SourcesRuntime {
  readonly sessionId: string;
  readonly flow: unknown;
  openCitation(citation: Citation): Promise<unknown>;
}

export class SourcesPresentationError extends Error {
  override readonly name = 'SourcesPresentationError';

  constructor() {
    super('L’ouverture de cette source n’a pas pu être confirmée.');
  }
}

const WAITING_PHASES = new Set(['reserving', 'reserved', 'dispatching', 'checking']);

export function sourcesOf(snapshot: DialogueFlowSnapshot, sessionId: string): SourcesModel {
  if (snapshot.phase === 'closed') {
    return Object.freeze({ sessionId, closed: true, awaitingResult: false, responseCount: 0, total: 0, groups: Object.freeze([]) });
  }
  const exchanges = snapshot.previous.map((exchange, index) => ({
    question: exchange.question,
    request: exchange.request,
    current: false,
    ordinal: index + 1,
  }));
  const { question, request } = snapshot;
  if (request?.result != null && question !== null) {
    exchanges.push({ question, request, current: true, ordinal: exchanges.length + 1 });
  }
  const groups: SourceGroup[] = [];
  for (const exchange of exchanges) {
    const result = exchange.request.result;
    if (result === null) continue;
    const key = `${sessionId}:${exchange.current ? 'current' : 'previous'}:${exchange.ordinal}:${exchange.request.id}`;
    const citations = result.citations.map((citation, index) =>
      Object.freeze({
        key: `${key}:${index}:${citation.id}`,
        sessionId,
        requestId: exchange.request.id,
        citation,
        canOpen: allowedLegislationAddress(citation.sourceUrl) !== null,
      }),
    );
    groups.push(
      Object.freeze({
        key,
        requestId: exchange.request.id,
        question: exchange.question,
        current: exchange.current,
        ordinal: exchange.ordinal,
        citations: Object.freeze(citations),
      }),
    );
  }
  const awaitingResult =
    snapshot.phase === 'uncertain' || (WAITING_PHASES.has(snapshot.phase) && snapshot.request?.result == null);
  return Object.freeze({
    sessionId,
    closed: false,
    awaitingResult,
    responseCount: groups.length,
    total: groups.reduce((sum, group) => sum + group.citations.length, 0),
    groups: Object.freeze(groups),
  });
}

function sameCitation(a: Citation, b: Citation): boolean {
  return CITATION_KEYS.every((field) => a[field] === b[field]);
}

/** The item as the dialogue holds it now: same answer, every field the same, and openable. */
function currentItem(runtime: SourcesRuntime, item: SourceItem): SourceItem {
  const flow = runtime.flow;
  if (!isDialogueFlow(flow)) throw new SourcesPresentationError();
  const model = sourcesOf(flow.getSnapshot(), runtime.sessionId);
  if (model.closed) throw new SourcesPresentationError();
  for (const group of model.groups) {
    for (const candidate of group.citations) {
      if (candidate.requestId === item.requestId && sameCitation(candidate.citation, item.citation) && candidate.canOpen) {
        return candidate;
      }
    }
  }
  throw new SourcesPresentationError();
}

export async function openSourceItem(runtime: SourcesRuntime, item: SourceItem): Promise<{ readonly status: 'system-request-accepted' }> {
  try {
    if (runtime.sessionId !== item.sessionId) throw new SourcesPresentationError();
    const found = currentItem(runtime, item);
    const result = (await runtime.openCitation(found.citation)) as { status?: unknown } | null;
    currentItem(runtime, item);
    if (result?.status !== 'system-request-accepted') throw new SourcesPresentationError();
    return Object.freeze({ status: 'system-request-accepted' });
  } catch {
    throw new SourcesPresentationError();
  }
}
