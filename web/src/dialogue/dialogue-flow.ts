// The state machine of one dialogue exchange at a time over the dialogue
// client: quote, offer, acceptance of the maximum, reservation, dispatch,
// answer. A step that may have reached the service without a confirmation
// leaves the exchange "uncertain": the user looks the request up before
// anything else is sent. Up to 64 completed exchanges of the session are
// kept beside the current one.
//
//   const flow = createDialogueFlow({ client });
//   flow.subscribe(() => render(flow.getSnapshot()));
//   await flow.requestQuote({ question, mode: 'particulier', externalProcessingConsent: true });
//   await flow.acceptMaximum(flow.getSnapshot().quote.maximumDebitMicroEur);
//   flow.getSnapshot().request?.result;          // the answer and its citations
//
// Every action resolves once it has ended; its failures show in the
// snapshot. An action that is not allowed now rejects with DialogueFlowError.
import { newUuidV4, type IdSource } from '../lib/uuid';
import type { AcceptedReservation, DialogueApiClient, PreparedQuestion } from './dialogue-api-client';
import type { DialogueMode, DialogueRequest, QuestionBody, Quote } from './dialogue-records';

export type FlowPhase =
  | 'idle'
  | 'quoting'
  | 'offer'
  | 'reserving'
  | 'dispatching'
  | 'reserved'
  | 'checking'
  | 'completed'
  | 'uncertain'
  | 'failed'
  | 'closed';

export interface PreviousExchange {
  readonly question: string;
  readonly mode: DialogueMode;
  readonly request: DialogueRequest;
}

export interface DialogueFlowSnapshot {
  readonly phase: FlowPhase;
  readonly busy: boolean;
  readonly question: string | null;
  readonly mode: DialogueMode | null;
  readonly quote: Quote | null;
  readonly request: DialogueRequest | null;
  readonly message: string | null;
  readonly previous: readonly PreviousExchange[];
}

export interface DialogueFlow {
  getSnapshot(): DialogueFlowSnapshot;
  subscribe(listener: () => void): () => void;
  requestQuote(body: QuestionBody): Promise<void>;
  acceptMaximum(amountMicroEur: number): Promise<void>;
  findReservation(): Promise<void>;
  startReserved(): Promise<void>;
  checkRequest(recover?: boolean): Promise<void>;
  newQuestion(): Promise<void>;
  cancelWaiting(): void;
  dispose(): void;
}

export type FlowClient = Pick<
  DialogueApiClient,
  'prepareQuestion' | 'quote' | 'acceptQuote' | 'reserve' | 'dispatch' | 'read' | 'recover' | 'dispose'
>;

export interface DialogueFlowOptions {
  client: FlowClient;
  /** Idempotency keys of new questions (fresh version-4 UUIDs). */
  newKey?: IdSource;
}

export const MAX_PREVIOUS_EXCHANGES = 64;
export const QUOTE_UNCONFIRMED = 'Le devis n’a pas pu être confirmé.';
export const RESERVATION_UNCONFIRMED = 'L’enregistrement n’a pas été confirmé. Consultez cette demande pour retrouver son état.';
export const EXECUTION_UNCONFIRMED =
  'L’exécution et son résultat ne sont pas confirmés. Consultez cette demande avant toute nouvelle analyse.';

export class DialogueFlowError extends Error {
  override readonly name = 'DialogueFlowError';

  constructor() {
    super('Cette action n’est pas disponible dans l’état courant.');
  }
}

/** Ends a run that a newer action or the flow's closing has overtaken. */
class Superseded extends Error {}

const flows = new WeakSet<object>();

/** Whether `value` is a flow made here (the runtime hands its parts over untyped). */
export function isDialogueFlow(value: unknown): value is DialogueFlow {
  return typeof value === 'object' && value !== null && flows.has(value);
}

const EMPTY: DialogueFlowSnapshot = Object.freeze({
  phase: 'idle',
  busy: false,
  question: null,
  mode: null,
  quote: null,
  request: null,
  message: null,
  previous: Object.freeze([]),
});

export function createDialogueFlow(options: DialogueFlowOptions): DialogueFlow {
  const { client } = options;
  const newKey = options.newKey ?? newUuidV4;
  let snapshot = EMPTY;
  const listeners = new Set<() => void>();
  let closed = false;
  let generation = 0;
  let controller: AbortController | null = null;
  let prepared: PreparedQuestion | null = null;
  let accepted: AcceptedReservation | null = null;

  function publish(change: Partial<DialogueFlowSnapshot>): void {
    snapshot = Object.freeze({ ...snapshot, ...change });
    for (const listener of Array.from(listeners)) {
      try {
        listener();
      } catch {
        // A subscriber's failure is its own.
      }
    }
  }

  function refuse(): Promise<never> {
    return Promise.reject(new DialogueFlowError());
  }

  function allowed(phases: readonly FlowPhase[]): boolean {
    return !closed && !snapshot.busy && phases.includes(snapshot.phase);
  }

  /**
   * Runs one action: a new generation with its own abort controller, busy
   * until it ends. `onFailure` gives the snapshot a failure leaves; a closed
   * flow or a newer generation ends the run without a word.
   */
  async function run(
    start: Partial<DialogueFlowSnapshot>,
    body: (signal: AbortSignal, step: () => void) => Promise<void>,
    onFailure: () => Partial<DialogueFlowSnapshot>,
  ): Promise<void> {
    generation += 1;
    const mine = generation;
    const abort = new AbortController();
    controller = abort;
    const current = () => mine === generation && !closed;
    // Between two steps: stop for a newer run, fail for a stop the user asked.
    const step = () => {
      if (!current()) throw new Superseded();
      if (abort.signal.aborted) throw new Error('the wait was interrupted');
    };
    publish({ ...start, busy: true, message: null });
    try {
      await body(abort.signal, step);
    } catch {
      if (!current()) return;
      publish(onFailure());
    } finally {
      if (current()) {
        controller = null;
        publish({ busy: false });
      }
    }
  }

  /** The snapshot an answer about the request gives. */
  function applied(request: DialogueRequest, keepUncertain: boolean): Partial<DialogueFlowSnapshot> {
    switch (request.status) {
      case 'completed':
        return { request, phase: 'completed' };
      case 'reserved':
        return keepUncertain
          ? { request, phase: 'uncertain', message: EXECUTION_UNCONFIRMED }
          : { request, phase: 'reserved' };
      default:
        return { request, phase: 'uncertain', message: EXECUTION_UNCONFIRMED };
    }
  }

  const reservationFailed = (): Partial<DialogueFlowSnapshot> => ({
    phase: 'uncertain',
    message: snapshot.request === null ? RESERVATION_UNCONFIRMED : EXECUTION_UNCONFIRMED,
  });

  /** Dispatches a reserved request and applies the answer. */
  async function dispatch(reservation: AcceptedReservation, signal: AbortSignal, step: () => void): Promise<void> {
    step();
    publish({ phase: 'dispatching' });
    const answer = await client.dispatch(reservation, { signal });
    step();
    publish(applied(answer, false));
  }

  const flow: DialogueFlow = Object.freeze({
    getSnapshot: () => snapshot,

    subscribe(listener: () => void) {
      if (closed) return () => {};
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    requestQuote(body: QuestionBody): Promise<void> {
      if (!allowed(['idle', 'failed', 'offer']) || accepted !== null) return refuse();
      let question: PreparedQuestion;
      try {
        question = client.prepareQuestion(body, newKey());
      } catch (error) {
        return Promise.reject(error);
      }
      prepared = question;
      return run(
        { phase: 'quoting', question: body.question, mode: body.mode, quote: null, request: null },
        async (signal, step) => {
          const quote = await client.quote(question, { signal });
          step();
          publish({ phase: 'offer', quote });
        },
        () => ({ phase: 'failed', message: QUOTE_UNCONFIRMED }),
      );
    },

    acceptMaximum(amountMicroEur: number): Promise<void> {
      const { quote } = snapshot;
      if (!allowed(['offer']) || prepared === null || quote === null || accepted !== null) return refuse();
      let reservation: AcceptedReservation;
      try {
        reservation = client.acceptQuote(prepared, quote, amountMicroEur);
      } catch (error) {
        return Promise.reject(error);
      }
      accepted = reservation;
      return run(
        { phase: 'reserving' },
        async (signal, step) => {
          const reserved = await client.reserve(reservation, { signal });
          step();
          publish(applied(reserved, false));
          if (reserved.status === 'reserved') await dispatch(reservation, signal, step);
        },
        reservationFailed,
      );
    },

    findReservation(): Promise<void> {
      const reservation = accepted;
      if (!allowed(['uncertain']) || reservation === null || snapshot.request !== null) return refuse();
      return run(
        { phase: 'checking' },
        async (signal, step) => {
          // The same key and body: the service answers with the request it holds.
          const found = await client.reserve(reservation, { signal });
          step();
          publish(applied(found, false));
        },
        reservationFailed,
      );
    },

    startReserved(): Promise<void> {
      const reservation = accepted;
      if (!allowed(['reserved']) || reservation === null || snapshot.request?.status !== 'reserved') return refuse();
      return run({}, (signal, step) => dispatch(reservation, signal, step), reservationFailed);
    },

    checkRequest(recover = false): Promise<void> {
      const reservation = accepted;
      if (!allowed(['uncertain', 'reserved', 'completed']) || reservation === null || snapshot.request === null) {
        return refuse();
      }
      // A reservation found while the exchange is uncertain stays uncertain:
      // a dispatch may be under way that this page cannot see.
      const keepUncertain = snapshot.phase === 'uncertain';
      return run(
        { phase: 'checking' },
        async (signal, step) => {
          const answer = recover ? await client.recover(reservation, { signal }) : await client.read(reservation, { signal });
          step();
          publish(applied(answer, keepUncertain));
        },
        reservationFailed,
      );
    },

    newQuestion(): Promise<void> {
      const { question, mode, request, previous } = snapshot;
      if (
        !allowed(['completed']) ||
        question === null ||
        mode === null ||
        request?.result === null ||
        request === null ||
        previous.length >= MAX_PREVIOUS_EXCHANGES
      ) {
        return refuse();
      }
      generation += 1;
      prepared = null;
      accepted = null;
      publish({
        ...EMPTY,
        previous: Object.freeze([...previous, Object.freeze({ question, mode, request })]),
      });
      return Promise.resolve();
    },

    cancelWaiting(): void {
      controller?.abort();
    },

    dispose(): void {
      if (closed) return;
      closed = true;
      generation += 1;
      controller?.abort();
      controller = null;
      prepared = null;
      accepted = null;
      try {
        client.dispose();
      } catch {
        // The flow closes whatever its client does.
      }
      publish({ ...EMPTY, phase: 'closed' });
      listeners.clear();
    },
  });
  flows.add(flow);
  return flow;
}
