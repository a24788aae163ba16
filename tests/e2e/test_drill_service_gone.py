"""Fault drill: the service gone in the middle of an exchange, against the
stand-in (tools/with-stand-in.sh), in the real program. The page's own
modules run a dialogue dispatch, a dossier synchronisation and a fetch of an
account document while the service refuses connections, stops answering or
cuts its answer half-way through the body. Each action must end within its
time limit with its documented uncertain or failure text, show nothing as
done that was not, and, once the service is back, the same action must
succeed without a second dispatch and without a doubled dossier or
document. A gate in the page holds the one request the fault is meant for
until the fault is in place, so that nothing depends on timing."""

import base64
import secrets
import time

from drills import GATED_INVOKE, arm_gate, dump, refuse_connections, release_gate, requests_to, wait_held
from harness import Checks, TestShell, control
from page_scripts import SIGNED_IN_APPLICATION

QUESTION = "Mon bailleur peut-il garder le dépôt de garantie ?"
LOCAL = "5a1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b"
# The dialogue client's limit in this drill: the page allows any limit up to 120 s for a
# dispatch; a short one keeps the wait of the "stops answering" case short.
DIALOGUE_LIMIT_MS = 4000
EXECUTION_UNCONFIRMED = ("L’exécution et son résultat ne sont pas confirmés. "
                         "Consultez cette demande avant toute nouvelle analyse.")
SYNC_UNCERTAIN = "La réponse du compte est incertaine ; la même opération sera reprise sans doublon."
FILES_FAILED = "La lecture ou l’ouverture de cette pièce n’a pas pu être confirmée."
# What the service answers late is held this long: far longer than every limit of the drill,
# so an action that ends before it gave up by itself. The bounds below leave room for a busy
# machine beyond each limit.
SILENCE_MS = 120000
MARGIN_MS = 15000

# The application with the dialogue and account parts over the gated command function;
# the dialogue part keeps its runtime context so that each case gets a flow of its own.
APPLICATION = GATED_INVOKE + """
const parts = {...m.account.accountParts, createFlow: (context) => {
  t.keep('context', context);
  return m.dialogue.createDialogueFlow({client: context.api});
}};
""" + SIGNED_IN_APPLICATION + """
t.keep('appFetch', http.appFetch);
const s = app.getSnapshot();
return {phase: s.phase, dossiers: s.accountDossiers !== null, files: !!s.accountFiles};
"""

# A new flow of the session, over a dialogue client with the drill's limit, quoted.
NEW_QUOTED_FLOW = """
const context = t.get('context');
const client = m.dialogue.createDialogueApiClient({appFetch: t.get('appFetch'),
  getSessionSnapshot: context.getSessionSnapshot, sessionId: context.sessionId, timeoutMs: v.limit});
const flow = t.keep('flow', m.dialogue.createDialogueFlow({client}));
await flow.requestQuote({question: v.question, mode: 'particulier', externalProcessingConsent: true});
return flow.getSnapshot().phase;
"""

ACCEPT = """
const flow = t.get('flow');
const started = performance.now();
await flow.acceptMaximum(flow.getSnapshot().quote.maximumDebitMicroEur);
const s = flow.getSnapshot();
return {phase: s.phase, message: s.message, status: s.request && s.request.status,
        result: !!(s.request && s.request.result), id: s.request && s.request.id,
        ms: Math.round(performance.now() - started)};
"""

CHECK = """
const flow = t.get('flow');
await flow.checkRequest(v.recover);
const s = flow.getSnapshot();
return {phase: s.phase, message: s.message, status: s.request && s.request.status, result: !!(s.request && s.request.result)};
"""

# The local workspace with one dossier holding a text document, the journal sealed with a
# key handed over here (as the keychain vault would), and the engine over them.
WORKSPACE = """
const key = await crypto.subtle.importKey('raw', Uint8Array.from(v.key), 'AES-GCM', false, ['encrypt', 'decrypt']);
const w = m.workspace, d = m.documents, s = m.sync;
localStorage.clear();
localStorage.setItem(w.WORKSPACE_KEY, JSON.stringify({version: 2, draft: {question: '', facts: '', goal: '', documents: ''},
  preparation: null, dossiers: [{id: v.local, title: 'Dépôt de garantie', notes: 'Relancer le bailleur.\\n', preparation: null,
  updatedAt: new Date().toISOString(), category: 'client', related: ''}]}));
const store = new w.LocalWorkspaceStore(localStorage, w.workspaceLock(navigator.locks));
const documents = t.keep('documents', new d.LocalDocumentStore({backend: () => new d.PlainDocumentBackend()}));
const controller = t.keep('controller', new w.WorkspaceController({store, pieces: new w.MemoryPiecesRegister(store.workspace),
  documents, profileStorage: null}));
await controller.documentsSettled();
await documents.add(v.local, new File(['État des lieux de sortie.'], 'etat-des-lieux.txt', {type: 'text/plain'}),
                    new AbortController().signal);
const journal = await s.openSyncJournalStorage({protectedMode: true, key, storage: localStorage, locks: navigator.locks});
const side = s.createWorkspaceSyncSide({controller, documents, isMounted: () => true});
const snapshot = t.get('app').getSnapshot();
t.keep('engine', s.createDossierSyncEngine({client: snapshot.accountDossiers, files: snapshot.accountFiles,
  documents, journal, ...side}));
return documents.list(v.local).map((x) => x.name);
"""

SYNC = """
const started = performance.now();
const result = await t.get('engine').synchronize(v.local);
const dossier = t.get('controller').snapshot.record.dossiers.find((x) => x.id === v.local);
return {result, message: m.sync.syncMessage(result), ms: Math.round(performance.now() - started),
        documents: t.get('documents').list(v.local).map((x) => x.name).sort(), title: dossier && dossier.title};
"""

FETCH = """
const files = t.get('app').getSnapshot().accountFiles;
let records;
try {
  records = await files.list(v.dossier);
} catch (error) {
  return {done: false, listed: false, error: error.name, message: error.message};
}
const started = performance.now();
try {
  const file = await files.fetch(v.dossier, records.find((record) => record.name === v.document));
  return {done: true, name: file.name, text: await file.text(), ms: Math.round(performance.now() - started)};
} catch (error) {
  return {done: false, error: error.name, message: error.message, ms: Math.round(performance.now() - started)};
}
"""


def dispatch_of(request_id):
    return control("GET", "/service/dialogue").get(request_id or "", {})


def account_dossiers():
    return next(iter(control("GET", "/service/dossiers").values()), [])


def new_flow(shell, checks, case):
    quoted = shell.run(NEW_QUOTED_FLOW, timeout=60, limit=DIALOGUE_LIMIT_MS, question=f"{QUESTION} ({case})")
    checks.equal(quoted, {"ok": True, "value": "offer"}, f"dispatch {case}: the question is quoted")


def dispatch_drills(shell, checks):
    # The body cut half-way: the service ran the request, the page cannot know it.
    new_flow(shell, checks, "cut")
    control("POST", "/script", {"route": "POST /v1/app/dialogue/requests/*/dispatch", "drop": "mid_body"})
    cut = shell.run(ACCEPT, timeout=60).get("value") or {}
    checks.equal({k: cut.get(k) for k in ("phase", "message", "result")},
                 {"phase": "uncertain", "message": EXECUTION_UNCONFIRMED, "result": False},
                 f"dispatch cut mid-body: uncertain, no answer shown ({dump(cut)})")
    back = shell.run(CHECK, recover=False).get("value") or {}
    checks.equal((back.get("phase"), back.get("result")), ("completed", True),
                 f"dispatch cut mid-body: looked up once the service answers, the answer is there ({dump(back)})")
    checks.equal(dispatch_of(cut.get("id")), {"status": "completed", "dispatches": 1},
                 "dispatch cut mid-body: the service ran it once")

    # The service stops answering: the page gives up at its limit.
    new_flow(shell, checks, "silent")
    control("POST", "/script", {"route": "POST /v1/app/dialogue/requests/*/dispatch", "delay_ms": SILENCE_MS})
    silent = shell.run(ACCEPT, timeout=60).get("value") or {}
    checks.equal({k: silent.get(k) for k in ("phase", "message", "result")},
                 {"phase": "uncertain", "message": EXECUTION_UNCONFIRMED, "result": False},
                 f"dispatch unanswered: uncertain, no answer shown ({dump(silent)})")
    checks.check(DIALOGUE_LIMIT_MS - 500 <= (silent.get("ms") or 0) <= DIALOGUE_LIMIT_MS + MARGIN_MS,
                 f"dispatch unanswered: ends at its {DIALOGUE_LIMIT_MS} ms limit ({silent.get('ms')} ms)")
    back = shell.run(CHECK, recover=True).get("value") or {}
    checks.equal((back.get("phase"), back.get("result")), ("completed", True),
                 f"dispatch unanswered: recovered once the service answers ({dump(back)})")
    checks.equal(dispatch_of(silent.get("id")), {"status": "completed", "dispatches": 1},
                 "dispatch unanswered: the service ran it once")

    # Connections refused just as the dispatch leaves: it never reached the service.
    new_flow(shell, checks, "refused")
    arm_gate(shell, "request_zorvik_app", path="/dispatch")
    shell.start("refused", ACCEPT)
    wait_held(shell)
    refuse_connections(True)
    try:
        release_gate(shell)
        refused = (shell.outcome("refused", timeout=60) or {}).get("value") or {}
    finally:
        refuse_connections(False)
    checks.equal({k: refused.get(k) for k in ("phase", "message", "result")},
                 {"phase": "uncertain", "message": EXECUTION_UNCONFIRMED, "result": False},
                 f"dispatch refused: uncertain, no answer shown ({dump(refused)})")
    checks.check((refused.get("ms") or 0) < 20000, f"dispatch refused: ends promptly ({refused.get('ms')} ms)")
    back = shell.run(CHECK, recover=False).get("value") or {}
    checks.equal({k: back.get(k) for k in ("phase", "status", "result")},
                 {"phase": "uncertain", "status": "reserved", "result": False},
                 f"dispatch refused: looked up, the request is still waiting and stays uncertain ({dump(back)})")
    checks.equal(dispatch_of(refused.get("id")), {"status": "reserved", "dispatches": 0},
                 "dispatch refused: the service never ran it")
    checks.equal(len(requests_to("POST", "/dispatch")), 2, "two dispatches reached the service in all, one per request")


def sync_drills(shell, checks):
    names = shell.run(WORKSPACE, timeout=60, key=list(secrets.token_bytes(32)), local=LOCAL)
    checks.equal(names, {"ok": True, "value": ["etat-des-lieux.txt"]}, f"a local dossier with a document ({names})")

    # Connections refused just as the dossier's creation leaves.
    arm_gate(shell, "request_zorvik_app", path="/v1/app/dossiers", method="POST")
    shell.start("sync-refused", SYNC, local=LOCAL)
    wait_held(shell)
    refuse_connections(True)
    try:
        release_gate(shell)
        refused = (shell.outcome("sync-refused", timeout=90) or {}).get("value") or {}
    finally:
        refuse_connections(False)
    checks.equal((refused.get("result") or {}).get("status"), "uncertain", f"sync refused: uncertain ({dump(refused)})")
    checks.equal(refused.get("message"), {"text": SYNC_UNCERTAIN, "alert": True}, "sync refused: its text, as an alert")
    checks.check((refused.get("ms") or 0) < 30000, f"sync refused: within its limit ({refused.get('ms')} ms)")
    checks.equal(account_dossiers(), [], "sync refused: no dossier on the account")

    # The service back: the creation goes through, under the same key.
    again = shell.run(SYNC, timeout=90, local=LOCAL).get("value") or {}
    checks.equal(again.get("result"), {"status": "synchronized",
                                       "files": {"uploaded": 1, "downloaded": 0, "localOnly": 0, "failed": 0}},
                 f"sync refused, then back: synchronised ({dump(again)})")
    records = account_dossiers()
    checks.equal([r["dossier"]["title"] for r in records], ["Dépôt de garantie"], "sync refused, then back: one dossier")
    remote = records[0]["dossier"]["id"] if records else ""

    # The body of the update's answer cut half-way: the update reached the service.
    shell.run("const c = t.get('controller'); const d = c.snapshot.record.dossiers.find((x) => x.id === v.local);"
              " return c.editDossier(d, 'notes', 'Relancer le bailleur par lettre recommandée.');", local=LOCAL)
    control("POST", "/script", {"route": "PUT /v1/app/dossiers/*", "drop": "mid_body"})
    cut = shell.run(SYNC, timeout=90, local=LOCAL).get("value") or {}
    checks.equal(cut.get("result"), {"status": "uncertain", "reason": SYNC_UNCERTAIN},
                 f"sync cut mid-body: uncertain ({dump(cut)})")
    again = shell.run(SYNC, timeout=90, local=LOCAL).get("value") or {}
    checks.equal((again.get("result") or {}).get("status"), "synchronized", f"sync cut, then back: synchronised ({dump(again)})")
    records = account_dossiers()
    checks.equal([(r["dossier"]["title"], r["dossier"]["notes"]) for r in records],
                 [("Dépôt de garantie", "Relancer le bailleur par lettre recommandée.")],
                 "sync cut, then back: one dossier, with the change")
    puts = [r for r in requests_to("PUT", "/v1/app/dossiers/" + remote)]
    keys = {next((v for n, v in r["headers"] if n.lower() == "idempotency-key"), None) for r in puts}
    checks.equal((len(puts), len(keys)), (2, 1), "sync cut, then back: the change sent again under its one key")
    held = control("GET", "/service/documents").get(remote, [])
    checks.equal([r["name"] for r in held], ["etat-des-lieux.txt"], "the account holds the document once")
    checks.equal(again.get("documents"), ["etat-des-lieux.txt"], "the local dossier holds the document once")
    return remote


def fetch_drills(shell, checks, remote):
    body = "Quittance de loyer de mars.".encode()
    control("POST", "/documents", {"dossierId": remote, "name": "quittance.txt", "mime": "text/plain",
                                   "body_base64": base64.b64encode(body).decode()})
    route = "GET /v1/app/dossiers/*/documents"

    def fetch():
        return shell.run(FETCH, timeout=90, dossier=remote, document="quittance.txt").get("value") or {}

    # The document's body cut half-way (the list before it is answered whole).
    control("POST", "/script", {"answers": [{"route": route, "count": 1},
                                            {"route": route, "drop": "mid_body"}]})
    cut = fetch()
    checks.equal({k: cut.get(k) for k in ("done", "message")}, {"done": False, "message": FILES_FAILED},
                 f"fetch cut mid-body: refused with its text ({dump(cut)})")

    # Connections refused as the fetch leaves.
    arm_gate(shell, "request_zorvik_files", operation="fetch")
    shell.start("fetch-refused", FETCH, dossier=remote, document="quittance.txt")
    wait_held(shell)
    refuse_connections(True)
    try:
        release_gate(shell)
        refused = (shell.outcome("fetch-refused", timeout=90) or {}).get("value") or {}
    finally:
        refuse_connections(False)
    checks.equal({k: refused.get(k) for k in ("done", "message")}, {"done": False, "message": FILES_FAILED},
                 f"fetch refused: refused with its text ({dump(refused)})")

    # The service stops answering: the fetch gives up at its 30 s limit.
    control("POST", "/script", {"answers": [{"route": route, "count": 1},
                                            {"route": route, "delay_ms": SILENCE_MS}]})
    silent = fetch()
    checks.equal({k: silent.get(k) for k in ("done", "message")}, {"done": False, "message": FILES_FAILED},
                 f"fetch unanswered: refused with its text ({dump(silent)})")
    checks.check(25000 <= (silent.get("ms") or 0) <= 30000 + MARGIN_MS,
                 f"fetch unanswered: ends at its 30 s limit ({silent.get('ms')} ms)")

    # The native side takes one files request at a time and lets the abandoned one go once
    # its cancellation has ended; on a busy machine that can be a moment after the page gave
    # up, and a request sent meanwhile is refused. The service is back for the person once the
    # program has let go: wait for that, then the same fetch must succeed at once.
    deadline = time.monotonic() + 30
    refused_lists = 0
    while shell.run("return (await t.get('app').getSnapshot().accountFiles.list(v.dossier)).length;",
                    dossier=remote).get("ok") is not True and time.monotonic() < deadline:
        refused_lists += 1
        time.sleep(0.2)
    print(f"lists refused while the abandoned fetch wound down: {refused_lists}", flush=True)
    back = fetch()
    checks.equal({k: back.get(k) for k in ("done", "name", "text")},
                 {"done": True, "name": "quittance.txt", "text": body.decode()},
                 f"fetch once the service is back: the document, whole ({dump(back)})")


def main():
    checks = Checks("drill_service_gone")
    control("POST", "/reset")
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        signed = shell.run(APPLICATION, timeout=90)
        checks.equal(signed.get("value"), {"phase": "connected", "dossiers": True, "files": True},
                     f"signed in with the account parts ({signed})")
        started = time.monotonic()
        dispatch_drills(shell, checks)
        print(f"dispatch drills: {time.monotonic() - started:.1f} s", flush=True)
        started = time.monotonic()
        remote = sync_drills(shell, checks)
        print(f"sync drills: {time.monotonic() - started:.1f} s", flush=True)
        started = time.monotonic()
        fetch_drills(shell, checks, remote)
        print(f"fetch drills: {time.monotonic() - started:.1f} s", flush=True)
    finally:
        shell.quit()
    checks.finish()


main()
