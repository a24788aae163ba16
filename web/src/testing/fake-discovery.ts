// The service's discovery answers for tests: GET /capabilities and GET /me of
// one account, changed per test and answered through the fake command channel.
//
//   const discovery = createFakeDiscovery();
//   const oauth = installFakeOAuth(fake, { app: discovery.handler });
//   discovery.features = { dialogue: false, dossiers: false, conversations: false };
//   discovery.hold = true;              // answers wait until release()
import type { ServiceAnswer, ServiceHandler } from './fake-service';

export const TEST_SUBJECT_ID = '7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';

export interface FeatureSet {
  dialogue: boolean;
  dossiers: boolean;
  conversations: boolean;
}

/** A capabilities answer of the second draft, with changes. */
export function capabilitiesAnswer(change: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    apiVersion: 'v1',
    contractVersion: '0.2-draft',
    features: { dialogue: true, dossiers: true, conversations: false },
    limits: { questionCharacters: 4000 },
    idempotencyRetentionSeconds: 86400,
    minimumAppVersion: null,
    ...change,
  };
}

export interface FakeDiscovery {
  /** The features both answers state (the capabilities' contract follows `dialogue`). */
  features: FeatureSet;
  /** When set, /me states these instead (answers that disagree). */
  meFeatures: FeatureSet | null;
  /** While true, answers wait; `release()` lets them go. */
  hold: boolean;
  release(): void;
  /** Requests answered, by path. */
  readonly asked: string[];
  readonly handler: ServiceHandler;
}

export function createFakeDiscovery(): FakeDiscovery {
  const waiting: Array<() => void> = [];
  const discovery: FakeDiscovery = {
    features: { dialogue: true, dossiers: true, conversations: false },
    meFeatures: null,
    hold: false,
    asked: [],
    release() {
      discovery.hold = false;
      for (const go of waiting.splice(0)) go();
    },
    async handler(request): Promise<ServiceAnswer> {
      discovery.asked.push(request.path);
      if (discovery.hold) await new Promise<void>((go) => waiting.push(go));
      const features = discovery.features;
      if (request.path === '/v1/app/capabilities') {
        return {
          status: 200,
          json: capabilitiesAnswer({ contractVersion: features.dialogue ? '0.2-draft' : '0.1-draft', features }),
        };
      }
      if (request.path === '/v1/app/me') {
        return { status: 200, json: { id: TEST_SUBJECT_ID, capabilities: discovery.meFeatures ?? features } };
      }
      return { status: 404, json: { error: 'not_found' } };
    },
  };
  return discovery;
}
