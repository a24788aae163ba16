// The errors of the discovery and of the dialogue runtime. The discovery's
// codes say what went wrong; the runtime's are what the screens show.
export type DialogueDiscoveryErrorCode =
  | 'session_unavailable'
  | 'timeout'
  | 'cancelled'
  | 'invalid_configuration'
  | 'clock_unavailable'
  | 'invalid_response'
  | 'service_unavailable'
  | 'network_unavailable';

function discoveryMessage(code: DialogueDiscoveryErrorCode): string {
  switch (code) {
    case 'session_unavailable':
      return 'La session n’est plus disponible.';
    case 'timeout':
      return 'La vérification du service a dépassé le délai prévu.';
    case 'cancelled':
      return 'La vérification du service a été interrompue.';
    default:
      return 'Le service Dialogue compatible n’a pas pu être confirmé.';
  }
}

export class DialogueDiscoveryError extends Error {
  override readonly name = 'DialogueDiscoveryError';
  readonly code: DialogueDiscoveryErrorCode;

  constructor(code: DialogueDiscoveryErrorCode) {
    super(discoveryMessage(code));
    this.code = code;
  }
}

export type DialogueRuntimeErrorCode = 'service_unavailable' | 'session_unavailable' | 'invalid_configuration' | 'cancelled';

export class DialogueRuntimeError extends Error {
  override readonly name = 'DialogueRuntimeError';
  readonly code: DialogueRuntimeErrorCode;

  constructor(code: DialogueRuntimeErrorCode) {
    super(
      code === 'service_unavailable'
        ? 'Le service Dialogue compatible n’est pas disponible.'
        : 'Cette session de Dialogue n’est plus disponible.',
    );
    this.code = code;
  }
}
