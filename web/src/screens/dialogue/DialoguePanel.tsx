// The Dialogue panel: the quote of the draft question, the offer, the
// acceptance of the maximum, the wait, the answer with its cited sources and
// its export, and the previous answers of the session. Every action goes to
// the dialogue flow of the signed-in session; the panel only shows what the
// flow publishes.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Citation } from '../../dialogue/dialogue-records';
import { QUESTION_MAX_CHARACTERS } from '../../dialogue/dialogue-records';
import { isDialogueFlow, MAX_PREVIOUS_EXCHANGES, type DialogueFlow, type DialogueFlowSnapshot } from '../../dialogue/dialogue-flow';
import { formatMicroEur } from '../../dialogue/quote-amount';
import { isAnswerExporter } from '../../export/answer-exporter';
import { ActionButton } from '../../ui/ActionButton';
import { ActivityMark } from '../../ui/ActivityMark';
import { revealTop } from '../../ui/reveal';
import { AnswerExportPanel } from '../export/AnswerExportPanel';
import * as texts from './dialogue-panel-texts';
import './dialogue-panel.css';

/** What the panel uses of the session's dialogue runtime. */
export interface DialoguePanelRuntime {
  readonly sessionId: string;
  readonly flow: unknown;
  readonly exporter: unknown;
  openCitation(citation: Citation): Promise<unknown>;
}

export interface DialoguePanelProps {
  /** The local draft's question. */
  question: string;
  runtime: DialoguePanelRuntime | null;
  /** A sign-in registration is configured in this build. */
  configured: boolean;
}

/** The step of the exchange the panel shows last: the one a completed step brings into view. */
type Step = 'quote' | 'offer' | 'wait' | 'actions' | 'result';

function shownStep({ phase, busy, quote, request }: DialogueFlowSnapshot): Step | null {
  if (busy) return 'wait';
  if (request?.result != null) return 'result';
  if (phase === 'offer' && quote !== null) return 'offer';
  if (phase === 'uncertain' || phase === 'reserved') return 'actions';
  if (phase === 'idle' || phase === 'failed') return 'quote';
  return null;
}

const CLOSED_STORE = {
  subscribe: () => () => {},
  getSnapshot: (): DialogueFlowSnapshot | null => null,
};

function useFlowSnapshot(flow: DialogueFlow | null): DialogueFlowSnapshot | null {
  const store = flow ?? CLOSED_STORE;
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}

export function DialoguePanel({ question, runtime, configured }: DialoguePanelProps) {
  const flow = runtime !== null && isDialogueFlow(runtime.flow) ? runtime.flow : null;
  const exporter = runtime !== null && isAnswerExporter(runtime.exporter) ? runtime.exporter : null;
  const snapshot = useFlowSnapshot(flow);
  // This build offers no professional mode: every question is a personal one.
  const mode = 'particulier' as const;
  const [consent, setConsent] = useState(false);
  const [actionFailed, setActionFailed] = useState(false);
  const [opening, setOpening] = useState<string | null>(null);
  const [openingNotice, setOpeningNotice] = useState<string | null>(null);
  const current = useRef(runtime);
  current.current = runtime;
  const stepElements = useRef<Partial<Record<Step, HTMLElement | null>>>({});
  const stepRef = (step: Step) => (element: HTMLElement | null) => {
    stepElements.current[step] = element;
  };

  // When the flow moves on to a new step (the quote shown, the wait, the
  // answer), its content comes into view and takes the focus: the new content
  // may lie below the fold. It is brought with the least scrolling, leaving
  // no control under the pointer where the person pressed, before it is
  // painted. A new session or the first showing moves nothing.
  const step = snapshot === null ? null : shownStep(snapshot);
  const lastStep = useRef({ step, runtime });
  useLayoutEffect(() => {
    const before = lastStep.current;
    lastStep.current = { step, runtime };
    if (before.runtime !== runtime || step === null || step === before.step) return;
    const element = stepElements.current[step];
    if (element == null) return;
    element.focus({ preventScroll: true });
    revealTop(element);
  }, [step, runtime]);

  // While an action runs, the steps shown when it began stay where they were,
  // their buttons off: the wait comes under them, and nothing moves under the
  // pointer that pressed. Read at every drawing while nothing runs.
  const held = useRef({ quote: false, offer: false });

  useEffect(() => setConsent(false), [question, mode]);
  useEffect(() => {
    setOpening(null);
    setOpeningNotice(null);
    setActionFailed(false);
  }, [runtime]);

  if (runtime === null || flow === null || snapshot === null) {
    return (
      <section className="dialogue-panel" aria-labelledby="dialogue-panel-heading">
        <h2 id="dialogue-panel-heading">{texts.PANEL_HEADING}</h2>
        <p>{configured ? texts.SIGN_IN_HINT : texts.OFFLINE_HINT}</p>
      </section>
    );
  }

  const { phase, busy, quote, request } = snapshot;
  const characters = question.length;
  const questionReady = /\S/.test(question) && characters <= QUESTION_MAX_CHARACTERS;
  const quotable = !busy && (phase === 'idle' || phase === 'failed' || phase === 'offer');
  const offered = !busy && phase === 'offer' && quote !== null;
  if (!busy) held.current = { quote: quotable, offer: offered };
  const showQuote = quotable || (busy && held.current.quote);
  const showOffer = quote !== null && (offered || (busy && held.current.offer));
  const unchanged = snapshot.question === question && snapshot.mode === mode;

  function act(action: () => Promise<void>): void {
    setActionFailed(false);
    action().catch(() => setActionFailed(true));
  }

  function openSource(citation: Citation, key: string): void {
    const asked = runtime;
    if (asked === null) return;
    setOpening(key);
    setOpeningNotice(null);
    asked.openCitation(citation).then(
      () => {
        if (current.current !== asked) return;
        setOpening(null);
        setOpeningNotice(texts.OPENING_REQUESTED);
      },
      () => {
        if (current.current !== asked) return;
        setOpening(null);
        setOpeningNotice(texts.OPENING_UNCONFIRMED);
      },
    );
  }

  return (
    <section className="dialogue-panel" aria-labelledby="dialogue-panel-heading">
      <h2 id="dialogue-panel-heading">{texts.PANEL_HEADING}</h2>

      {showQuote && (
        <div className="dialogue-panel__quote" ref={stepRef('quote')} tabIndex={-1}>
          <p>{texts.QUOTE_NOTICE}</p>
          <label className="dialogue-panel__consent">
            <input type="checkbox" checked={consent} onChange={(event) => setConsent(event.target.checked)} />
            {texts.CONSENT_LABEL}
          </label>
          {characters > QUESTION_MAX_CHARACTERS && (
            <p className="dialogue-panel__warning" role="alert">
              {texts.tooLongText(characters)}
            </p>
          )}
          <ActionButton
            className="button button--primary"
            disabled={!consent || !questionReady}
            waiting={busy}
            consequent
            onClick={() => act(() => flow.requestQuote({ question, mode, externalProcessingConsent: true }))}
          >
            {texts.QUOTE_ACTION}
          </ActionButton>
        </div>
      )}

      {showOffer && quote !== null && (
        <div className="dialogue-panel__offer" ref={stepRef('offer')} tabIndex={-1}>
          <p>{texts.quoteCeilingText(formatMicroEur(quote.maximumDebitMicroEur))}</p>
          {!unchanged ? (
            <p>{texts.QUOTE_OUTDATED}</p>
          ) : quote.allowed ? (
            <ActionButton
              className="button button--primary"
              disabled={!consent}
              waiting={busy}
              consequent
              onClick={() => act(() => flow.acceptMaximum(quote.maximumDebitMicroEur))}
            >
              {texts.ACCEPT_ACTION}
            </ActionButton>
          ) : (
            <p>{texts.QUOTE_NOT_ALLOWED}</p>
          )}
        </div>
      )}

      {busy && (
        <div className="dialogue-panel__wait" ref={stepRef('wait')} tabIndex={-1}>
          <p role="status">
            <ActivityMark />
            {texts.waitingText(phase)}
          </p>
          <button type="button" className="button button--quiet" onClick={() => flow.cancelWaiting()}>
            {texts.CANCEL_WAIT_ACTION}
          </button>
          <p className="dialogue-panel__note">{texts.CANCEL_WAIT_NOTE}</p>
        </div>
      )}

      {phase === 'uncertain' && !busy && (
        <div className="dialogue-panel__actions" ref={stepRef('actions')} tabIndex={-1}>
          {request !== null ? (
            <>
              <ActionButton className="button button--primary" consequent onClick={() => act(() => flow.checkRequest())}>
                {texts.CHECK_ACTION}
              </ActionButton>
              <ActionButton className="button" consequent onClick={() => act(() => flow.checkRequest(true))}>
                {texts.RECOVER_ACTION}
              </ActionButton>
            </>
          ) : (
            <ActionButton className="button button--primary" consequent onClick={() => act(() => flow.findReservation())}>
              {texts.FIND_ACTION}
            </ActionButton>
          )}
        </div>
      )}

      {phase === 'reserved' && !busy && (
        <div className="dialogue-panel__actions" ref={stepRef('actions')} tabIndex={-1}>
          <p>{texts.RESERVED_TEXT}</p>
          <ActionButton className="button button--primary" consequent onClick={() => act(() => flow.startReserved())}>
            {texts.START_ACTION}
          </ActionButton>
        </div>
      )}

      {request?.result != null && (
        <article className="dialogue-panel__result" aria-labelledby="dialogue-result-heading" ref={stepRef('result')} tabIndex={-1}>
          <h3 id="dialogue-result-heading">{texts.RESULT_HEADING}</h3>
          <p className="dialogue-panel__label">{texts.SENT_QUESTION_LABEL}</p>
          <p className="dialogue-panel__text">{snapshot.question}</p>
          <p className="dialogue-panel__text">{request.result.text}</p>
          <h4>{texts.CITED_SOURCES_HEADING}</h4>
          <ul className="dialogue-panel__sources">
            {request.result.citations.map((citation, index) => {
              const key = `${request.id}:${index}:${citation.id}`;
              return (
                <li key={key}>
                  <span className="dialogue-panel__source-title">{citation.title}</span>
                  <span className="dialogue-panel__note">{texts.REFERENCE_TO_CHECK}</span>
                  <ActionButton
                    className="button"
                    disabled={citation.sourceUrl === null}
                    waiting={opening !== null}
                    consequent
                    onClick={() => openSource(citation, key)}
                  >
                    {texts.OPEN_SOURCE_ACTION}
                  </ActionButton>
                </li>
              );
            })}
          </ul>
          {/* The room of the longest notice at this width, kept while none shows. */}
          <p className="message-room--sized" role="status" data-room={texts.OPENING_REQUESTED}>
            <span>{openingNotice ?? ''}</span>
          </p>
          {exporter !== null && <AnswerExportPanel exporter={exporter} answerReady={phase === 'completed' && !busy} />}
        </article>
      )}

      {phase === 'completed' && !busy && (
        <div className="dialogue-panel__actions">
          <ActionButton
            className="button"
            disabled={snapshot.previous.length >= MAX_PREVIOUS_EXCHANGES}
            consequent
            onClick={() => {
              setConsent(false);
              act(() => flow.newQuestion());
            }}
          >
            {texts.NEW_QUESTION_ACTION}
          </ActionButton>
          {snapshot.previous.length >= MAX_PREVIOUS_EXCHANGES && <p>{texts.PREVIOUS_LIMIT_TEXT}</p>}
        </div>
      )}

      {snapshot.previous.length > 0 && (
        <details className="dialogue-panel__previous">
          <summary>{texts.previousHeading(snapshot.previous.length)}</summary>
          <ol>
            {snapshot.previous.map((exchange, index) => (
              <li key={`${index}:${exchange.request.id}`}>
                <p className="dialogue-panel__label">{texts.SENT_QUESTION_LABEL}</p>
                <p className="dialogue-panel__text">{exchange.question}</p>
                <p className="dialogue-panel__text">{exchange.request.result?.text}</p>
              </li>
            ))}
          </ol>
        </details>
      )}

      {/* The flow's message and a refused action come last, after every
          control, so their coming and going moves none of them. */}
      {snapshot.message !== null && (
        <p className="dialogue-panel__message" role="status">
          {snapshot.message}
        </p>
      )}

      {actionFailed && (
        <p className="dialogue-panel__warning" role="alert">
          {texts.ACTION_UNAVAILABLE}
        </p>
      )}
    </section>
  );
}
