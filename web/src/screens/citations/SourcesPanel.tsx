// The Sources view: the citations of the session's answers, grouped by
// answer, each openable through the device when its address passes the
// legislation rule. One opening at a time.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { isDialogueFlow, type DialogueFlow, type DialogueFlowSnapshot } from '../../dialogue/dialogue-flow';
import { openSourceItem, sourcesOf, type SourceItem, type SourcesRuntime } from '../../citations/sources';
import { ActionButton } from '../../ui/ActionButton';
import * as texts from './sources-texts';
import './sources-panel.css';

export interface SourcesPanelProps {
  runtime: SourcesRuntime | null;
  /** A session is signed in. */
  connected: boolean;
}

const NO_FLOW = {
  subscribe: () => () => {},
  getSnapshot: (): DialogueFlowSnapshot | null => null,
};

function useFlowSnapshot(flow: DialogueFlow | null): DialogueFlowSnapshot | null {
  const store = flow ?? NO_FLOW;
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}

function Intro({ texts: [heading, text] }: { texts: readonly [string, string] }) {
  return (
    <>
      <h3 className="sources-panel__heading">{heading}</h3>
      <p className="sources-panel__text">{text}</p>
    </>
  );
}

function Preview() {
  return (
    <ul className="sources-panel__preview" aria-hidden="true">
      {texts.PREVIEW_CELLS.map(([label, example]) => (
        <li key={label} className="sources-panel__cell">
          <span className="sources-panel__cell-label">{label}</span>
          <span className="sources-panel__cell-example">{example}</span>
        </li>
      ))}
    </ul>
  );
}

export function SourcesPanel({ runtime, connected }: SourcesPanelProps) {
  const flow = runtime !== null && isDialogueFlow(runtime.flow) ? runtime.flow : null;
  const snapshot = useFlowSnapshot(flow);
  const [opening, setOpening] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const shown = useRef<{ runtime: SourcesRuntime | null; mounted: boolean }>({ runtime, mounted: true });
  shown.current.runtime = runtime;

  useEffect(() => {
    shown.current.mounted = true;
    return () => {
      shown.current.mounted = false;
    };
  }, []);
  // A new session starts with no opening and no notice.
  useEffect(() => {
    setOpening(null);
    setNotice(null);
  }, [runtime]);

  if (runtime === null || flow === null || snapshot === null) {
    return (
      <section className="sources-panel">
        <Preview />
        <Intro texts={connected ? texts.SOURCES_TEXTS.sessionOpen : texts.SOURCES_TEXTS.noSession} />
      </section>
    );
  }

  const model = sourcesOf(snapshot, runtime.sessionId);
  if (model.closed) {
    return (
      <section className="sources-panel">
        <Intro texts={texts.SOURCES_TEXTS.closed} />
      </section>
    );
  }

  function open(item: SourceItem): void {
    const asked = runtime;
    const askedFlow = flow;
    if (asked === null || askedFlow === null) return;
    setOpening(item.key);
    setNotice(null);
    // An answer that arrives once the view was left, the session changed or
    // the flow closed is dropped.
    const stillShown = () =>
      shown.current.mounted && shown.current.runtime === asked && askedFlow.getSnapshot().phase !== 'closed';
    openSourceItem(asked, item).then(
      () => {
        if (!stillShown()) return;
        setOpening(null);
        setNotice(texts.OPENED_NOTICE);
      },
      () => {
        if (!stillShown()) return;
        setOpening(null);
        setNotice(texts.OPEN_FAILED_NOTICE);
      },
    );
  }

  return (
    <section className="sources-panel">
      <Intro texts={texts.SOURCES_TEXTS.open} />
      {model.awaitingResult && <p className="sources-panel__text">{texts.AWAITING_TEXT}</p>}
      {model.total === 0 ? (
        <Intro texts={model.responseCount > 0 ? texts.SOURCES_TEXTS.answersWithout : texts.SOURCES_TEXTS.nothingYet} />
      ) : (
        <>
          <p className="sources-panel__summary">{texts.summaryText(model.total, model.responseCount)}</p>
          <p className="sources-panel__text message-room--sized" role="status" data-room={texts.OPENED_NOTICE}>
            <span>{notice ?? ''}</span>
          </p>
          {model.groups.map((group) => (
            <details key={group.key} className="sources-panel__group" open={group.current}>
              <summary>{texts.groupHeading(group.current, group.ordinal, group.citations.length)}</summary>
              {group.citations.length === 0 ? (
                <p className="sources-panel__text">{texts.GROUP_WITHOUT_CITATIONS}</p>
              ) : (
                <ul className="sources-panel__items">
                  {group.citations.map((item) => (
                    <li key={item.key} className="sources-panel__item">
                      <p className="sources-panel__title">{item.citation.title}</p>
                      <p className="sources-panel__text">{texts.UNVERIFIED}</p>
                      <dl>
                        <dt>{texts.RECEIVED_ID}</dt>
                        <dd>{item.citation.id}</dd>
                        {item.citation.canonicalReference !== null && (
                          <>
                            <dt>{texts.RECEIVED_REFERENCE}</dt>
                            <dd>{item.citation.canonicalReference}</dd>
                          </>
                        )}
                        <dt>{texts.RECEIVED_DESTINATION}</dt>
                        <dd>{item.citation.sourceUrl ?? texts.NO_DESTINATION}</dd>
                      </dl>
                      {item.citation.sourceUrl !== null && !item.canOpen && (
                        <p className="sources-panel__text">{texts.NOT_OPENABLE}</p>
                      )}
                      <div className="sources-panel__action">
                        {/* Off while an opening runs, keeping the focus of the one pressed. */}
                        <ActionButton className="button" disabled={!item.canOpen} waiting={opening !== null} onClick={() => open(item)}>
                          {texts.OPEN_ACTION}
                        </ActionButton>
                        {opening === item.key && <span className="sources-panel__text">{texts.OPENING}</span>}
                      </div>
                    </li>
                  ))}
                </ul>
              )}
            </details>
          ))}
        </>
      )}
    </section>
  );
}
