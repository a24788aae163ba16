import { afterEach, describe, expect, it } from 'vitest';
import { createFakeClock, settle, type FakeClock } from '../testing/fake-clock';
import { createFakeInvoke, type FakeInvoke } from '../testing/fake-invoke';
import { createCitationOpener, type CitationOpenerFunction } from './citation-opener';
import { CitationOpeningError } from './citation-opening-error';
import { captureNativeCitationBrowser, createMacCitationPort } from './citation-port';
import { createNativeCitationOpener, type CitationSession } from './native-citation-opener';

const URL_OK = 'https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571';
const SESSION_ID = '3f2b8c1d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';
const REQUEST_ID = '0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f';
const OPEN = 'open_zorvik_citation';
const CANCEL = 'cancel_zorvik_citation';

function citation(sourceUrl: string | null = URL_OK) {
  return {
    id: 'c1',
    kind: 'legislation',
    title: 'Code civil, article 1240',
    sourceUrl,
    canonicalReference: null,
    sourceDate: null,
    retrievedAt: null,
    locator: null,
    excerpt: null,
    status: 'unverified',
  };
}

async function failure(promise: Promise<unknown>): Promise<{ code: string; systemEffect: string }> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof CitationOpeningError) return { code: error.code, systemEffect: error.systemEffect };
    throw error;
  }
  throw new Error('expected a failure');
}

interface Native {
  fake: FakeInvoke;
  clock: FakeClock;
  session: CitationSession;
  current: { value: CitationSession | null };
  open: ReturnType<typeof createNativeCitationOpener>;
}

/** A native opener over the command port, for a session with `leftMs` to live. */
function native(leftMs = 3_600_000): Native {
  const fake = createFakeInvoke();
  const clock = createFakeClock();
  const session = { sessionId: SESSION_ID, expiresAt: clock.wallNow() + leftMs };
  const current = { value: session as CitationSession | null };
  const port = captureNativeCitationBrowser(createMacCitationPort(fake.invoke));
  const open = createNativeCitationOpener({
    port,
    session,
    getSessionSnapshot: () => current.value,
    wallNow: () => clock.wallNow(),
    newRequestId: () => REQUEST_ID,
  });
  return { fake, clock, session, current, open };
}

describe('citation port', () => {
  it('sends exactly the three arguments and reads the answer', async () => {
    const fake = createFakeInvoke();
    fake.resolveOnce(OPEN, true);
    fake.resolveOnce(OPEN, false);
    fake.resolveOnce(CANCEL, null);
    const port = createMacCitationPort(fake.invoke);
    const args = { url: URL_OK, requestId: REQUEST_ID, expiresAt: 1_700_000_015_000 };
    expect(await port.open(args)).toEqual({ accepted: true });
    expect(await port.open(args)).toEqual({ accepted: false });
    await port.cancel({ requestId: REQUEST_ID });
    expect(fake.calls.map((call) => [call.cmd, call.args])).toEqual([
      [OPEN, args],
      [OPEN, args],
      [CANCEL, { requestId: REQUEST_ID }],
    ]);
  });

  it('refuses other arguments or addresses before the command, and reports a rejected command as unknown', async () => {
    const fake = createFakeInvoke();
    const port = captureNativeCitationBrowser(createMacCitationPort(fake.invoke));
    const args = { url: URL_OK, requestId: REQUEST_ID, expiresAt: 1 };
    // The capture turns every refusal into the one failure the page shows.
    expect(await failure(createMacCitationPort(fake.invoke).open({ ...args, extra: 1 } as never))).toEqual({
      code: 'destination_unavailable',
      systemEffect: 'not-submitted',
    });
    expect(await failure(createMacCitationPort(fake.invoke).open({ ...args, url: `${URL_OK}#x` }))).toMatchObject({
      code: 'destination_unavailable',
    });
    expect(fake.calls).toHaveLength(0);
    fake.rejectOnce(OPEN, 'CITATION_UNAVAILABLE');
    fake.rejectOnce(CANCEL, 'CITATION_UNAVAILABLE');
    expect(await failure(port.open(args))).toEqual({ code: 'opening_failed', systemEffect: 'unknown' });
    expect(await failure(port.cancel({ requestId: REQUEST_ID }))).toEqual({ code: 'opening_failed', systemEffect: 'unknown' });
  });
});

describe('native citation opener', () => {
  it.each([
    ['a session with an hour left', 3_600_000, 15_000],
    ['a session with 5,000 ms left', 5_000, 5_000],
  ])('with %s sends an expiry that the session outlives', async (_, leftMs, ahead) => {
    const { fake, clock, open } = native(leftMs);
    fake.resolveOnce(OPEN, true);
    expect(await open(URL_OK, { signal: new AbortController().signal })).toEqual({ accepted: true });
    expect(fake.callsTo(OPEN).map((call) => call.args)).toEqual([
      { url: URL_OK, requestId: REQUEST_ID, expiresAt: clock.wallNow() + ahead },
    ]);
  });

  it('sends one cancel with the same request id on an abort after the hand-over, and none before', async () => {
    const { fake, open } = native();
    fake.hold(OPEN);
    fake.handle(CANCEL, () => null);
    const controller = new AbortController();
    const opening = failure(open(URL_OK, { signal: controller.signal }));
    await settle();
    controller.abort();
    controller.abort();
    expect(await opening).toEqual({ code: 'opening_cancelled', systemEffect: 'unknown' });
    expect(fake.callsTo(CANCEL).map((call) => call.args)).toEqual([{ requestId: REQUEST_ID }]);

    // The port stays taken until the command has settled.
    expect(await failure(open(URL_OK, { signal: new AbortController().signal }))).toMatchObject({ code: 'opening_in_progress' });
    fake.pending(OPEN)[0]?.reject('CITATION_UNAVAILABLE');
    await settle();

    const before = new AbortController();
    before.abort();
    expect(await failure(open(URL_OK, { signal: before.signal }))).toEqual({
      code: 'opening_cancelled',
      systemEffect: 'not-submitted',
    });
    expect(fake.callsTo(OPEN)).toHaveLength(1);
    expect(fake.callsTo(CANCEL)).toHaveLength(1);
  });

  it.each([
    ['false from the command', (n: Native) => n.fake.resolveOnce(OPEN, false), 'opening_failed', 'unknown'],
    ['a rejected command', (n: Native) => n.fake.rejectOnce(OPEN, 'CITATION_UNAVAILABLE'), 'opening_failed', 'unknown'],
    [
      'an answer at its expiry',
      (n: Native) =>
        n.fake.answerOnce(OPEN, () => {
          n.clock.setWall(n.clock.wallNow() + 15_000);
          return true;
        }),
      'opening_failed',
      'unknown',
    ],
    ['another session', (n: Native) => (n.current.value = { ...n.session, sessionId: REQUEST_ID }), 'session_unavailable', 'not-submitted'],
    ['no session', (n: Native) => (n.current.value = null), 'session_unavailable', 'not-submitted'],
    ['an expired session', (n: Native) => n.clock.setWall(n.session.expiresAt), 'session_expired', 'not-submitted'],
  ])('fails on %s', async (_, arrange, code, systemEffect) => {
    const n = native();
    arrange(n);
    expect(await failure(n.open(URL_OK, { signal: new AbortController().signal }))).toEqual({ code, systemEffect });
    expect(n.fake.callsTo(CANCEL)).toHaveLength(0);
  });

  it('refuses an address the rule does not return unchanged, and a missing signal', async () => {
    const { fake, open } = native();
    expect(await failure(open(`${URL_OK}/`, { signal: new AbortController().signal }))).toMatchObject({
      code: 'destination_unavailable',
    });
    expect(await failure(open(URL_OK, {} as never))).toMatchObject({ code: 'invalid_configuration' });
    expect(fake.calls).toHaveLength(0);
  });
});

describe('CitationOpener', () => {
  let stopped: (() => void) | null = null;
  afterEach(() => stopped?.());

  function opener(openFunction: CitationOpenerFunction, leftMs = 3_600_000) {
    const clock = createFakeClock();
    const session = { sessionId: SESSION_ID, expiresAt: clock.wallNow() + leftMs };
    const current = { value: session as CitationSession | null };
    const made = createCitationOpener({ session, getSessionSnapshot: () => current.value, opener: openFunction, clock });
    stopped = () => made.dispose();
    return { clock, current, opener: made };
  }

  /** An opener function that waits until aborted, recording what it was given. */
  function hanging() {
    const seen: { url: string; signal: AbortSignal }[] = [];
    const open: CitationOpenerFunction = (url, { signal }) => {
      seen.push({ url, signal });
      return new Promise(() => {});
    };
    return { seen, open };
  }

  it('hands the exact address over and answers the acceptance', async () => {
    const seen: string[] = [];
    const { opener: made } = opener(async (url) => {
      seen.push(url);
      return { accepted: true };
    });
    expect(await made.open(citation())).toEqual({ status: 'system-request-accepted' });
    expect(seen).toEqual([URL_OK]);
  });

  it('opens one citation at a time and refuses an address it may not open, without asking the device', async () => {
    const { seen, open } = hanging();
    const { opener: made } = opener(open);
    void made.open(citation()).catch(() => {});
    await settle();
    expect(await failure(made.open(citation()))).toEqual({ code: 'opening_in_progress', systemEffect: 'not-submitted' });
    made.dispose();
    await settle();
    const { opener: other } = opener(open);
    for (const bad of [null, `${URL_OK}?x=1`, 'https://www.legifrance.gouv.fr/jorf/id/LEGIARTI000032041571']) {
      expect(await failure(other.open(citation(bad)))).toMatchObject({ code: 'destination_unavailable' });
    }
    expect(await failure(other.open(null))).toMatchObject({ code: 'destination_unavailable' });
    expect(seen).toHaveLength(1);
  });

  it.each([
    ['the time limit', 3_600_000, 15_000, 'opening_timeout'],
    ['the end of the session', 5_000, 5_000, 'session_expired'],
  ])('interrupts an opening that outlives %s', async (_, leftMs, at, code) => {
    const { seen, open } = hanging();
    const { clock, opener: made } = opener(open, leftMs);
    let outcome: unknown = null;
    made.open(citation()).then(
      () => (outcome = 'opened'),
      (error: CitationOpeningError) => (outcome = { code: error.code, systemEffect: error.systemEffect }),
    );
    await clock.advance(at - 1);
    expect(outcome).toBeNull();
    expect(seen[0]?.signal.aborted).toBe(false);
    await clock.advance(1);
    expect(outcome).toEqual({ code, systemEffect: 'unknown' });
    expect(seen[0]?.signal.aborted).toBe(true);
  });

  it('refuses a replaced session before asking the device, and fails an opening the caller or dispose stops', async () => {
    const { seen, open } = hanging();
    const { current, opener: made } = opener(open);
    const session = current.value;
    current.value = { sessionId: REQUEST_ID, expiresAt: 1 };
    expect(await failure(made.open(citation()))).toEqual({ code: 'session_unavailable', systemEffect: 'not-submitted' });
    current.value = session;

    const controller = new AbortController();
    const cancelled = failure(made.open(citation(), { signal: controller.signal }));
    await settle();
    controller.abort();
    expect(await cancelled).toEqual({ code: 'opening_cancelled', systemEffect: 'unknown' });

    const closing = failure(made.open(citation()));
    await settle();
    made.dispose();
    expect(await closing).toEqual({ code: 'controller_closed', systemEffect: 'unknown' });
    expect(await failure(made.open(citation()))).toEqual({ code: 'controller_closed', systemEffect: 'not-submitted' });
    expect(seen.map((entry) => entry.signal.aborted)).toEqual([true, true]);
  });

  it.each([
    ['its own refusal', new CitationOpeningError('opening_in_progress'), false, 'opening_failed'],
    ['an error of another kind', new Error('gio failed'), false, 'opening_failed'],
    ['a refusal once the session was replaced', new CitationOpeningError('session_expired'), true, 'session_unavailable'],
  ])('reports a rejection of the opener function (%s) as after the hand-over', async (_, rejection, replace, code) => {
    let replaced = () => {};
    const { current, opener: made } = opener(async () => {
      replaced();
      throw rejection;
    });
    if (replace) replaced = () => (current.value = { sessionId: REQUEST_ID, expiresAt: 1 });
    expect(await failure(made.open(citation()))).toEqual({ code, systemEffect: 'unknown' });
  });

  it('refuses to start on a clock that cannot be read', async () => {
    const { clock, opener: made } = opener(async () => ({ accepted: true }));
    clock.nextMonotonicReadings(Number.NaN);
    expect(await failure(made.open(citation()))).toEqual({ code: 'clock_unavailable', systemEffect: 'not-submitted' });
    expect(await made.open(citation())).toEqual({ status: 'system-request-accepted' });
  });

  it('reports false from the native side as a failed opening', async () => {
    const n = native();
    n.fake.resolveOnce(OPEN, false);
    const made = createCitationOpener({
      session: n.session,
      getSessionSnapshot: () => n.current.value,
      opener: n.open,
      clock: n.clock,
    });
    expect(await failure(made.open(citation()))).toEqual({ code: 'opening_failed', systemEffect: 'unknown' });
  });
});
