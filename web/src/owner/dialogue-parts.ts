// The parts of a dialogue runtime made by this area and its neighbours: the
// flow over the runtime's dialogue client, the answer exporter over the
// shell's text save backend, and the citation opener over the composition's
// opener function, each bound to the runtime's one session.
//
//   createApplicationController({ ..., parts: { ...dialogueParts, ...accountParts } });
import type { DialogueParts, RuntimeContext } from '../application/dialogue-runtime';
import { createCitationOpener, type CitationOpenerFunction } from '../citations/citation-opener';
import { CitationOpeningError } from '../citations/citation-opening-error';
import type { CitationSession } from '../citations/native-citation-opener';
import { createAnswerExporter, type ExportableFlow } from '../export/answer-exporter';
import type { TextSaveBackend } from '../export/text-save-backend';
import { createDialogueFlow, isDialogueFlow } from '../dialogue/dialogue-flow';

/** The runtime's session as its parts check it: the runtime's own check first. */
function sessionOf(context: RuntimeContext): () => CitationSession {
  const session = Object.freeze({ sessionId: context.sessionId, expiresAt: context.expiresAt });
  return () => {
    context.getSessionSnapshot();
    return session;
  };
}

function saveBackendOf(value: unknown): TextSaveBackend | null {
  const backend = value as Partial<TextSaveBackend> | null;
  return typeof backend?.saveText === 'function' && typeof backend.cancelText === 'function' ? (backend as TextSaveBackend) : null;
}

/** Stands for a runtime without a flow: there is never an answer to save. */
const NO_ANSWER: ExportableFlow = Object.freeze({
  getSnapshot: () => ({ phase: 'closed', busy: false, question: null, request: null }),
});

const noOpener: CitationOpenerFunction = () => Promise.reject(new CitationOpeningError('invalid_configuration'));

export const dialogueParts: DialogueParts = Object.freeze({
  createFlow: (context: RuntimeContext) => createDialogueFlow({ client: context.api }),

  createExporter: (context: RuntimeContext & { readonly flow: unknown }) =>
    createAnswerExporter({
      flow: isDialogueFlow(context.flow) ? context.flow : NO_ANSWER,
      backend: saveBackendOf(context.saveBackend),
      session: { sessionId: context.sessionId, expiresAt: context.expiresAt },
      getSessionSnapshot: sessionOf(context),
      checkSession: context.checkSession,
      clock: context.clock,
    }),

  createCitationOpener: (context: RuntimeContext) =>
    createCitationOpener({
      session: { sessionId: context.sessionId, expiresAt: context.expiresAt },
      getSessionSnapshot: sessionOf(context),
      opener: context.openCitation ?? noOpener,
      clock: context.clock,
    }),
});
