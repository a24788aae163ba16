// The errors of the discovery and of the dialogue runtime. The discovery's
// codes say what went wrong; the runtime's are what the screens show.
import { CodedError, type MessageTable } from '../lib/coded-error';

export type DialogueDiscoveryErrorCode =
  | 'session_unavailable'
  | 'timeout'
  | 'cancelled'
  | 'invalid_configuration'
  | 'clock_unavailable'
  | 'invalid_response'
  | 'service_unavailable'
  | 'network_unavailable';

const DISCOVERY_MESSAGES: MessageTable<DialogueDiscoveryErrorCode> = Object.freeze({
  session_unavailable: 'La session n’est plus disponible.',
  timeout: 'La vérification du service a dépassé le délai prévu.',
  cancelled: 'La vérification du service a été interrompue.',
});
const DISCOVERY_UNCONFIRMED = 'Le service Dialogue compatible n’a pas pu être confirmé.';

export class DialogueDiscoveryError extends CodedError<DialogueDiscoveryErrorCode> {
  override readonly name = 'DialogueDiscoveryError';

  constructor(code: DialogueDiscoveryErrorCode) {
    super(code, DISCOVERY_MESSAGES, DISCOVERY_UNCONFIRMED);
  }
}

export type DialogueRuntimeErrorCode = 'service_unavailable' | 'session_unavailable' | 'invalid_configuration' | 'cancelled';

const RUNTIME_MESSAGES: MessageTable<DialogueRuntimeErrorCode> = Object.freeze({
  service_unavailable: 'Le service Dialogue compatible n’est pas disponible.',
});
const RUNTIME_UNAVAILABLE = 'Cette session de Dialogue n’est plus disponible.';

export class DialogueRuntimeError extends CodedError<DialogueRuntimeErrorCode> {
  override readonly name = 'DialogueRuntimeError';

  constructor(code: DialogueRuntimeErrorCode) {
    super(code, RUNTIME_MESSAGES, RUNTIME_UNAVAILABLE);
  }
}
