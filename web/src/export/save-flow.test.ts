import { describe, expect, it } from 'vitest';
import { createFakeClock, settle, settleUntil, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import type { DialogueRequest } from '../dialogue/dialogue-records';
import { createAnswerExporter, type ExportableFlow } from './answer-exporter';
import { DialogueExportError } from './dialogue-export-error';
import { createLocalExporter } from './local-exporter';
import { createNativeDialogueSavePort, type SaveSession } from './native-save-port';
import { createSaveController } from './save-controller';
import { buildLocalTextRecord } from './text-records';
import { createMacTextSaveBackend, type TextSaveBackend } from './text-save-backend';

const SAVE = 'save_zorvik_text';
const CANCEL = 'cancel_zorvik_text';
const SESSION_ID = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';
const IDS = ['0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f', '1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d', '2b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e'];
const TEXT = 'Réponse ✓ 𝄞';
const BYTES = new TextEncoder().encode(TEXT).length;

function ids(): () => string {
  let next = 0;
  return () => IDS[next++ % IDS.length] as string;
}

async function failure(promise: Promise<unknown>): Promise<{ code: string; fileEffect: string }> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof DialogueExportError) return { code: error.code, fileEffect: error.fileEffect };
    throw error;
  }
  throw new Error('expected a failure');
}

interface Setup {
  fake: FakeInvoke;
  clock: FakeClock;
  backend: TextSaveBackend;
  session: SaveSession;
  current: { value: SaveSession | null };
}

function setup(leftMs = 3_600_000): Setup {
  const fake = createFakeInvoke();
  const clock = createFakeClock();
  const session = { sessionId: SESSION_ID, expiresAt: clock.wallNow() + leftMs };
  return { fake, clock, backend: createMacTextSaveBackend(fake.invoke), session, current: { value: session } };
}

function controllerOf(s: Setup, timeoutMs?: number) {
  const port = createNativeDialogueSavePort({
    backend: s.backend,
    session: s.session,
    getSessionSnapshot: () => s.current.value,
    clock: s.clock,
  });
  return createSaveController({ port, clock: s.clock, newRequestId: ids(), ...(timeoutMs !== undefined ? { timeoutMs } : {}) });
}

const record = () => buildLocalTextRecord(TEXT, () => IDS[2] as string);

describe('save controller over the native save port', () => {
  it.each([
    ['an hour left in the session', 3_600_000, 120_000],
    ['30,000 ms left in the session', 30_000, 30_000],
  ])('with %s sends the seven fields with an expiry the session outlives', async (_, leftMs, ahead) => {
    const s = setup(leftMs);
    s.fake.resolveOnce(SAVE, { status: 'saved', bytesWritten: BYTES });
    expect(await controllerOf(s).save(record())).toEqual({ status: 'saved', bytesWritten: BYTES });
    expect(s.fake.calls.map((call) => [call.cmd, call.args])).toEqual([
      [
        SAVE,
        {
          input: {
            requestId: IDS[0],
            filename: `zorvik-document-${IDS[2]}.txt`,
            mimeType: 'text/plain;charset=utf-8',
            encoding: 'utf-8',
            text: TEXT,
            byteLength: BYTES,
            expiresAt: s.clock.wallNow() + ahead,
          },
        },
      ],
    ]);
  });

  it('gives a dismissed save dialog as cancelled, with nothing to cancel', async () => {
    const s = setup();
    s.fake.resolveOnce(SAVE, { status: 'cancelled' });
    expect(await controllerOf(s).save(record())).toEqual({ status: 'cancelled' });
    expect(s.fake.callsTo(CANCEL)).toHaveLength(0);
  });

  it.each([
    ['bytesWritten one short', { status: 'saved', bytesWritten: BYTES - 1 }],
    ['a third key', { status: 'cancelled', bytesWritten: 0 }],
    ['a boolean', true],
  ])('refuses an answer with %s: one cancel with the same id, and the file may exist', async (_, answer) => {
    const s = setup();
    s.fake.resolveOnce(SAVE, answer);
    s.fake.handle(CANCEL, () => null);
    expect(await failure(controllerOf(s).save(record()))).toEqual({ code: 'unavailable', fileEffect: 'unknown' });
    expect(s.fake.callsTo(CANCEL).map((call) => call.args)).toEqual([{ requestId: IDS[0] }]);
  });

  it('cancels once when the caller stops waiting after the hand-over, and sends nothing before', async () => {
    const s = setup();
    s.fake.hold(SAVE);
    s.fake.handle(CANCEL, () => null);
    const saves = controllerOf(s);
    const controller = new AbortController();
    const saving = failure(saves.save(record(), { signal: controller.signal }));
    await settle();
    controller.abort();
    expect(await saving).toEqual({ code: 'aborted', fileEffect: 'unknown' });
    expect(s.fake.callsTo(CANCEL).map((call) => call.args)).toEqual([{ requestId: IDS[0] }]);

    // The backend stays taken until its command settles.
    expect(await failure(saves.save(record()))).toEqual({ code: 'busy', fileEffect: 'not-submitted' });
    s.fake.pending(SAVE)[0]?.reject('TEXT_EXPORT_UNCONFIRMED');
    await settle();

    const before = new AbortController();
    before.abort();
    expect(await failure(saves.save(record(), { signal: before.signal }))).toEqual({ code: 'aborted', fileEffect: 'not-submitted' });
    expect(s.fake.callsTo(SAVE)).toHaveLength(1);
    expect(s.fake.callsTo(CANCEL)).toHaveLength(1);
  });

  it.each([
    ['its own time limit', 3_600_000, 1_000, 1_000, 'timeout'],
    ['the session expiry', 30_000, undefined, 30_000, 'unavailable'],
  ])('stops at %s and cancels the native save', async (_, leftMs, limit, at, code) => {
    const s = setup(leftMs);
    s.fake.hold(SAVE);
    s.fake.handle(CANCEL, () => null);
    let outcome: unknown = null;
    controllerOf(s, limit)
      .save(record())
      .catch((error: DialogueExportError) => (outcome = { code: error.code, fileEffect: error.fileEffect }));
    await s.clock.advance(at - 1);
    expect([outcome, s.fake.callsTo(CANCEL).length]).toEqual([null, 0]);
    await s.clock.advance(1);
    expect(outcome).toEqual({ code, fileEffect: 'unknown' });
    expect(s.fake.callsTo(CANCEL)).toHaveLength(1);
  });

  it('refuses what it must not send', async () => {
    const s = setup();
    const saves = controllerOf(s);
    expect(await failure(saves.save({ ...record() }))).toEqual({ code: 'invalid_input', fileEffect: 'not-submitted' });
    s.current.value = null;
    expect(await failure(saves.save(record()))).toEqual({ code: 'unavailable', fileEffect: 'not-submitted' });
    s.fake.rejectOnce(SAVE, 'TEXT_EXPORT_UNCONFIRMED');
    s.current.value = s.session;
    expect(await failure(saves.save(record()))).toEqual({ code: 'unavailable', fileEffect: 'unknown' });
    saves.dispose();
    expect(await failure(saves.save(record()))).toEqual({ code: 'closed', fileEffect: 'not-submitted' });
    expect(s.fake.callsTo(SAVE)).toHaveLength(1);
  });
});

const REQUEST: DialogueRequest = Object.freeze({
  id: '5b1d7e0a-8c3f-4a2b-9e6d-1f0a2b3c4d5e',
  conversationId: '0c9e8d7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f',
  status: 'completed',
  effect: 'response_recorded',
  createdAt: '2025-03-01T10:00:00.000Z',
  expiresAt: '2025-03-02T10:00:00.000Z',
  gatewayConversationId: '7d6c5b4a-3f2e-1d0c-9b8a-7f6e5d4c3b2a',
  result: Object.freeze({ text: 'Oui.', citations: Object.freeze([]) }),
});

function exporterOf(s: Setup, flowState: Partial<ReturnType<ExportableFlow['getSnapshot']>> = {}, backend: TextSaveBackend | null = s.backend) {
  const flow: ExportableFlow = {
    getSnapshot: () => ({ phase: 'completed', busy: false, question: 'Bail ?', request: REQUEST, ...flowState }),
  };
  const exporter = createAnswerExporter({
    flow,
    backend,
    session: s.session,
    getSessionSnapshot: () => s.current.value,
    checkSession: () => {
      if (s.current.value === null) throw new Error('session gone');
    },
    clock: s.clock,
    newRequestId: ids(),
  });
  const seen: string[] = [];
  exporter.subscribe(() => {
    const { phase, error, fileEffect } = exporter.getSnapshot();
    seen.push(`${phase}/${error ?? '-'}/${fileEffect}`);
  });
  return { exporter, seen };
}

describe('answer exporter', () => {
  it.each([
    ['saved', { status: 'saved', bytesWritten: -1 }, ['saving/-/not-submitted', 'saved/-/saved']],
    ['cancelled', { status: 'cancelled' }, ['saving/-/not-submitted', 'cancelled/-/writer-not-started']],
    ['bytesWritten one short', { status: 'saved', bytesWritten: -2 }, ['saving/-/not-submitted', 'failed/unavailable/unknown']],
  ])('shows a save answered %s', async (_, answer, states) => {
    const s = setup();
    s.fake.handle(CANCEL, () => null);
    s.fake.answerOnce(SAVE, (args) => {
      const input = args.input as { byteLength: number; filename: string };
      expect(input.filename).toBe(`zorvik-reponse-${REQUEST.id}.txt`);
      return 'bytesWritten' in answer ? { ...answer, bytesWritten: input.byteLength + 1 + (answer.bytesWritten as number) } : answer;
    });
    const { exporter, seen } = exporterOf(s);
    await exporter.saveCurrent().catch(() => {});
    expect(seen).toEqual(states);
    expect(s.fake.callsTo(CANCEL)).toHaveLength(states[1]?.startsWith('failed') === true ? 1 : 0);
  });

  it('refuses an exchange that is not completed, a second save, and a device without save', async () => {
    const s = setup();
    const { exporter: waiting, seen } = exporterOf(s, { phase: 'checking', busy: true });
    expect(await failure(waiting.saveCurrent())).toEqual({ code: 'invalid_input', fileEffect: 'not-submitted' });
    expect(seen).toEqual(['failed/invalid_input/not-submitted']);

    s.fake.hold(SAVE);
    const { exporter } = exporterOf(s);
    const first = exporter.saveCurrent();
    expect(await failure(exporter.saveCurrent())).toEqual({ code: 'busy', fileEffect: 'not-submitted' });
    expect(exporter.getSnapshot().phase).toBe('saving');
    s.fake.pending(SAVE)[0]?.resolve({ status: 'cancelled' });
    expect(await first).toEqual({ status: 'cancelled' });

    const { exporter: none } = exporterOf(s, {}, null);
    expect(none.getSnapshot()).toEqual({ phase: 'idle', available: false, error: null, fileEffect: 'not-submitted' });
    expect(await failure(none.saveCurrent())).toEqual({ code: 'unavailable', fileEffect: 'not-submitted' });
  });

  it('stops waiting on cancel: one native cancel, a failure whose file may exist, and a save may follow', async () => {
    const s = setup();
    s.fake.hold(SAVE);
    s.fake.handle(CANCEL, () => null);
    const { exporter, seen } = exporterOf(s);
    const saving = failure(exporter.saveCurrent());
    await settle();
    exporter.cancel();
    expect(await saving).toEqual({ code: 'aborted', fileEffect: 'unknown' });
    expect(seen).toEqual(['saving/-/not-submitted', 'failed/aborted/unknown']);
    expect(s.fake.callsTo(CANCEL).map((call) => call.args)).toEqual([{ requestId: IDS[0] }]);

    s.fake.pending(SAVE)[0]?.resolve({ status: 'cancelled' });
    await settle();
    s.fake.resolveOnce(SAVE, { status: 'cancelled' });
    expect(await exporter.saveCurrent()).toEqual({ status: 'cancelled' });
  });

  it('closes with an unknown file when disposed during a save', async () => {
    const s = setup();
    s.fake.hold(SAVE);
    s.fake.handle(CANCEL, () => null);
    const { exporter, seen } = exporterOf(s);
    const saving = failure(exporter.saveCurrent());
    await settle();
    exporter.dispose();
    expect(await saving).toEqual({ code: 'closed', fileEffect: 'unknown' });
    expect(seen).toEqual(['saving/-/not-submitted', 'closed/-/unknown']);
    expect(exporter.getSnapshot().phase).toBe('closed');
    expect(s.fake.callsTo(CANCEL)).toHaveLength(1);
  });
});

describe('local exporter', () => {
  it('saves a local text under a session of its own', async () => {
    const s = setup();
    s.fake.resolveOnce(SAVE, { status: 'saved', bytesWritten: BYTES });
    const exporter = createLocalExporter({ loadBackend: () => s.backend, clock: s.clock, newId: ids() });
    expect(await exporter.save(TEXT)).toEqual({ status: 'saved', bytesWritten: BYTES });
    const input = s.fake.callsTo(SAVE)[0]?.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ filename: `zorvik-document-${IDS[0]}.txt`, text: TEXT, expiresAt: s.clock.wallNow() + 120_000 });
  });

  it('loads the backend once and does not retry a failed load', async () => {
    const s = setup();
    let loads = 0;
    const exporter = createLocalExporter({
      loadBackend: () => {
        loads += 1;
        throw new Error('no shell');
      },
      clock: s.clock,
    });
    expect(await failure(exporter.save(TEXT))).toEqual({ code: 'unavailable', fileEffect: 'not-submitted' });
    expect(await failure(exporter.save(TEXT))).toEqual({ code: 'unavailable', fileEffect: 'not-submitted' });
    expect(loads).toBe(1);
  });

  it('gives up a preparation that takes 10,000 ms', async () => {
    const s = setup();
    const exporter = createLocalExporter({ loadBackend: () => new Promise<TextSaveBackend>(() => {}), clock: s.clock });
    let outcome: unknown = null;
    exporter.save(TEXT).catch((error: DialogueExportError) => (outcome = error.code));
    await s.clock.advance(9_999);
    expect(outcome).toBeNull();
    await s.clock.advance(1);
    expect(outcome).toBe('timeout');
  });

  it.each([
    ['a cancel', (exporter: ReturnType<typeof createLocalExporter>) => exporter.cancel(), 'aborted'],
    ['a dispose', (exporter: ReturnType<typeof createLocalExporter>) => exporter.dispose(), 'closed'],
  ])('ends a preparation at once on %s, before anything is handed over', async (_, stop, code) => {
    const s = setup();
    const exporter = createLocalExporter({ loadBackend: () => new Promise<TextSaveBackend>(() => {}), clock: s.clock });
    const saving = failure(exporter.save(TEXT));
    await settle();
    stop(exporter);
    expect(await saving).toEqual({ code, fileEffect: 'not-submitted' });
    expect(s.fake.calls).toHaveLength(0);
  });

  it('is busy during a save, and a cancel stops it with one native cancel', async () => {
    const s = setup();
    s.fake.hold(SAVE);
    s.fake.handle(CANCEL, () => null);
    const exporter = createLocalExporter({ loadBackend: () => s.backend, clock: s.clock, newId: ids() });
    const saving = failure(exporter.save(TEXT));
    await settleUntil(() => s.fake.callsTo(SAVE).length === 1);
    expect(await failure(exporter.save(TEXT))).toEqual({ code: 'busy', fileEffect: 'not-submitted' });
    exporter.cancel();
    expect(await saving).toEqual({ code: 'aborted', fileEffect: 'unknown' });
    expect(s.fake.callsTo(CANCEL)).toHaveLength(1);
    exporter.dispose();
    expect(await failure(exporter.save(TEXT))).toEqual({ code: 'closed', fileEffect: 'not-submitted' });
  });
});
