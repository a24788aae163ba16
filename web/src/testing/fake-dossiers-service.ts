// The account's dossiers as the service keeps them, in memory, for tests of
// the dossiers client and the synchronisation. Pass `handler` to
// handleService (fake-service.ts): it answers GET/POST /v1/app/dossiers and
// GET/PUT/DELETE /v1/app/dossiers/ID like the service does: version tags that
// change with every write, If-Match with 412 and the current record, and a
// change repeated under the same Idempotency-Key answered as the first time.
//
//   const dossiers = createFakeDossiersService();
//   handleService(fake, dossiers.handler);
//   dossiers.edit(id, { title: 'Changé sur le compte' });   // a change made elsewhere
//   dossiers.actThenAnswer('POST /v1/app/dossiers', { status: 503, json: ... });  // acted, answer lost
import type { NativeRequest } from '../native/native-request';
import type { ServiceAnswer, ServiceHandler } from './fake-service';

const CONTRACT = '0.1-dossiers-draft';
const FIELD_KEYS = ['title', 'question', 'notes', 'mode', 'status', 'tags', 'internalReference', 'dueAt'] as const;

export type FakeDossier = Record<string, unknown> & { id: string };

interface Stored {
  dossier: FakeDossier;
  etag: string;
}

interface Remembered {
  readonly method: string;
  readonly path: string;
  readonly body: string | undefined;
  readonly answer: ServiceAnswer;
}

export interface FakeDossiersService {
  readonly handler: ServiceHandler;
  /** The stored records, in creation order, as the service would list them. */
  records(): { dossier: FakeDossier; etag: string }[];
  record(id: string): { dossier: FakeDossier; etag: string } | undefined;
  /** Stores a dossier directly (fields given are merged over defaults); answers its id. */
  add(fields?: object): string;
  /** Changes a dossier on the service, as another device would: a new version tag. */
  edit(id: string, change: Record<string, unknown>): void;
  remove(id: string): void;
  /** The next request matching "METHOD path" is carried out, then answered with `answer` instead. */
  actThenAnswer(route: string, answer: ServiceAnswer): void;
  /** The next request matching "METHOD path" is answered with `answer` without being carried out. */
  answerInstead(route: string, answer: ServiceAnswer): void;
  /** Every request received, in order. */
  readonly received: NativeRequest[];
}

export function dossierError(code: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    contractVersion: CONTRACT,
    error: { code, message: 'Refusé.', requestId: crypto.randomUUID(), retryable: false },
    ...extra,
  };
}

function defaults(): Record<string, unknown> {
  return { title: 'Dossier', question: '', notes: '', mode: 'particulier', status: 'active', tags: [], internalReference: '', dueAt: null };
}

export function createFakeDossiersService(options: { now?: () => number } = {}): FakeDossiersService {
  const now = options.now ?? (() => Date.now());
  const stored = new Map<string, Stored>();
  const byKey = new Map<string, Remembered>();
  const after = new Map<string, ServiceAnswer[]>();
  const instead = new Map<string, ServiceAnswer[]>();
  const received: NativeRequest[] = [];
  let version = 0;

  const stamp = () => new Date(now()).toISOString();
  const nextTag = () => `"qda1-${(version += 1).toString(16).padStart(64, '0')}"`;
  const view = (entry: Stored) => ({ dossier: { ...entry.dossier }, etag: entry.etag });

  function write(dossier: FakeDossier): Stored {
    const entry = { dossier, etag: nextTag() };
    stored.set(dossier.id, entry);
    return entry;
  }

  function fieldsOf(body: string | undefined): Record<string, unknown> | null {
    try {
      const value = JSON.parse(body ?? '') as Record<string, unknown>;
      const keys = Object.keys(value);
      if (keys.length !== FIELD_KEYS.length || !FIELD_KEYS.every((key) => keys.includes(key))) return null;
      return Object.fromEntries(FIELD_KEYS.map((key) => [key, value[key]]));
    } catch {
      return null;
    }
  }

  function recordAnswer(status: number, entry: Stored): ServiceAnswer {
    return { status, json: { contractVersion: CONTRACT, ...view(entry) } };
  }

  function precondition(request: NativeRequest, id: string, proposed: Record<string, unknown> | null): Stored | ServiceAnswer {
    const entry = stored.get(id);
    if (entry === undefined) return { status: 404, json: dossierError('not_found') };
    if (request.ifMatch === undefined) return { status: 428, json: dossierError('precondition_required') };
    if (request.ifMatch !== entry.etag) {
      return { status: 412, json: dossierError('precondition_failed', { conflict: { current: view(entry), proposed } }) };
    }
    return entry;
  }

  function act(request: NativeRequest): ServiceAnswer {
    const { method, path } = request;
    if (path === '/v1/app/dossiers' && method === 'GET') {
      return { status: 200, json: { contractVersion: CONTRACT, dossiers: [...stored.values()].map(view) } };
    }
    const id = path.startsWith('/v1/app/dossiers/') ? path.slice('/v1/app/dossiers/'.length) : null;
    if (method === 'GET' && id !== null) {
      const entry = stored.get(id);
      return entry === undefined ? { status: 404, json: dossierError('not_found') } : recordAnswer(200, entry);
    }
    const key = request.idempotencyKey;
    if (key === undefined) return { status: 400, json: dossierError('invalid_request') };
    const known = byKey.get(key);
    if (known !== undefined) {
      // The same intention again is answered as it was; another one under the key is refused.
      if (known.method !== method || known.path !== path || known.body !== request.body) {
        return { status: 409, json: dossierError('idempotency_conflict') };
      }
      return known.answer;
    }
    let answer: ServiceAnswer;
    if (method === 'POST' && id === null) {
      const fields = fieldsOf(request.body);
      if (fields === null) return { status: 400, json: dossierError('invalid_request') };
      const at = stamp();
      answer = recordAnswer(201, write({ id: crypto.randomUUID(), ...fields, createdAt: at, updatedAt: at }));
    } else if (method === 'PUT' && id !== null) {
      const fields = fieldsOf(request.body);
      if (fields === null) return { status: 400, json: dossierError('invalid_request') };
      const found = precondition(request, id, fields);
      if (!('dossier' in found)) return found;
      answer = recordAnswer(200, write({ ...found.dossier, ...fields, updatedAt: stamp() }));
    } else if (method === 'DELETE' && id !== null) {
      const found = precondition(request, id, null);
      if (!('dossier' in found)) return found;
      stored.delete(id);
      answer = { status: 200, json: { contractVersion: CONTRACT, deleted: true, id } };
    } else {
      return { status: 405, json: dossierError('invalid_request') };
    }
    byKey.set(key, { method, path, body: request.body, answer });
    return answer;
  }

  function scripted(map: Map<string, ServiceAnswer[]>, request: NativeRequest): ServiceAnswer | undefined {
    const queue = map.get(`${request.method} ${request.path}`);
    return queue?.shift();
  }

  const queue = (map: Map<string, ServiceAnswer[]>, route: string, answer: ServiceAnswer) => {
    map.set(route, [...(map.get(route) ?? []), answer]);
  };

  return {
    handler: (request) => {
      received.push(request);
      const replaced = scripted(instead, request);
      if (replaced !== undefined) return replaced;
      const answer = act(request);
      return scripted(after, request) ?? answer;
    },
    records: () => [...stored.values()].map(view),
    record: (id) => {
      const entry = stored.get(id);
      return entry === undefined ? undefined : view(entry);
    },
    add(fields = {}) {
      const at = stamp();
      return write({ id: crypto.randomUUID(), ...defaults(), ...fields, createdAt: at, updatedAt: at }).dossier.id;
    },
    edit(id, change) {
      const entry = stored.get(id);
      if (entry === undefined) throw new Error(`no dossier ${id}`);
      write({ ...entry.dossier, ...change, updatedAt: stamp() });
    },
    remove(id) {
      stored.delete(id);
    },
    actThenAnswer: (route, answer) => queue(after, route, answer),
    answerInstead: (route, answer) => queue(instead, route, answer),
    received,
  };
}
