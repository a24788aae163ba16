// The citation port over the shell's two citation commands, and its capture
// for the native application. The port opens only an allowed legislation page
// and sends exactly the three arguments the command takes.
//
//   const port = captureNativeCitationBrowser(createMacCitationPort(invoke));
//   const { accepted } = await port.open({ url, requestId, expiresAt });
//   await port.cancel({ requestId });
import type { InvokeFunction } from '../native/invoke';
import { CitationOpeningError } from './citation-opening-error';
import { allowedLegislationAddress } from '../service/legislation-address';

export const OPEN_CITATION_COMMAND = 'open_zorvik_citation';
export const CANCEL_CITATION_COMMAND = 'cancel_zorvik_citation';

export interface CitationOpenArguments {
  readonly url: string;
  readonly requestId: string;
  readonly expiresAt: number;
}

export interface CitationPort {
  open(args: CitationOpenArguments): Promise<{ readonly accepted: boolean }>;
  cancel(args: { readonly requestId: string }): Promise<unknown>;
}

function failed(): CitationOpeningError {
  return new CitationOpeningError('opening_failed', 'unknown');
}

export function createMacCitationPort(invoke: InvokeFunction): CitationPort {
  if (typeof invoke !== 'function') throw new CitationOpeningError('invalid_configuration');
  return Object.freeze({
    async open(args: CitationOpenArguments) {
      if (
        typeof args !== 'object' ||
        args === null ||
        Object.keys(args).length !== 3 ||
        allowedLegislationAddress(args.url) !== args.url
      ) {
        throw new CitationOpeningError('destination_unavailable');
      }
      const { url, requestId, expiresAt } = args;
      let answer: unknown;
      try {
        answer = await invoke(OPEN_CITATION_COMMAND, { url, requestId, expiresAt });
      } catch {
        throw failed();
      }
      return Object.freeze({ accepted: answer === true });
    },
    async cancel(args: { readonly requestId: string }) {
      try {
        return await invoke(CANCEL_CITATION_COMMAND, { requestId: args.requestId });
      } catch {
        throw failed();
      }
    },
  });
}

/**
 * The port as the native application keeps it: its two operations captured
 * once, every rejection of either an "opening_failed" whose effect is unknown.
 */
export function captureNativeCitationBrowser(port: CitationPort): CitationPort {
  const open: unknown = port?.open;
  const cancel: unknown = port?.cancel;
  if (typeof open !== 'function' || typeof cancel !== 'function') {
    throw new CitationOpeningError('invalid_configuration');
  }
  return Object.freeze({
    async open(args: CitationOpenArguments) {
      try {
        return (await open.call(port, args)) as { readonly accepted: boolean };
      } catch {
        throw failed();
      }
    },
    async cancel(args: { readonly requestId: string }) {
      try {
        return (await cancel.call(port, args)) as unknown;
      } catch {
        throw failed();
      }
    },
  });
}
