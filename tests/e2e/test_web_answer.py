"""A dialogue answer end to end in the real program: the page's application
controller with the dialogue parts (built through the test shell's test-only
entry from the page's own modules) signs in against the stand-in
(tools/with-stand-in.sh), quotes, accepts the maximum and dispatches; the
answer comes with its citation; opening the citation starts the system
opener (a stand-in `gio` first on PATH) once with the exact address; saving
the answer through the save dialog writes the answer's exact text layout."""

import os
import tempfile

from harness import Checks, FakeGio, TestShell, control, wait_until

QUESTION = "Mon bail peut-il être résilié ?"
LEGI = "https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571"



# The application as the native application owner composes it: the ports
# over the shell's commands, and a native citation opener for the session
# the controller holds when a citation is opened.
APPLICATION = """
const invoke = window.__ZORVIK__.invoke;
const http = m.native.createMacNativeHttpClient(m.native.createMacNativeHttpBridge(invoke));
const signIn = m.signin.createMacSignInPort(invoke);
const citations = m.citations.captureNativeCitationBrowser(m.citations.createMacCitationPort(invoke));
const registration = {clientId: m.app.clientId, redirectUri: m.app.appEndpointProfile.callbacks.macos,
                      scopes: m.signin.KNOWN_SCOPES};
const currentSession = () => {
  const session = t.get('app').getSnapshot().session;
  return session && {sessionId: session.sessionId, expiresAt: session.expiresAt};
};
const app = t.keep('app', m.application.createApplicationController({
  session: {registration, fetch: http.tokenFetch, browser: signIn.browser, callbacks: signIn.callbacks},
  appFetch: http.appFetch,
  saveBackend: m.export.captureNativeTextSaveBackend(m.export.captureMacTextSaveBackend(window.__ZORVIK__)),
  openCitation: (url, options) => {
    const session = currentSession();
    if (session === null) return Promise.reject(new Error('no session'));
    const open = m.citations.createNativeCitationOpener({port: citations, session, getSessionSnapshot: currentSession});
    return open(url, {signal: options.signal});
  },
  parts: m.dialogue.dialogueParts,
}));
await app.login('memory');
const s = app.getSnapshot();
return {phase: s.phase, error: s.error, flow: m.dialogue.isDialogueFlow(s.runtime && s.runtime.flow),
        exporter: m.export.isAnswerExporter(s.runtime && s.runtime.exporter)};
"""

ASK = """
const flow = t.get('app').getSnapshot().runtime.flow;
const phases = [];
flow.subscribe(() => phases.push(flow.getSnapshot().phase));
await flow.requestQuote({question: v.question, mode: 'particulier', externalProcessingConsent: true});
const quoted = flow.getSnapshot();
await flow.acceptMaximum(quoted.quote.maximumDebitMicroEur);
const s = flow.getSnapshot();
return {phases, phase: s.phase, busy: s.busy, question: s.question, request: s.request};
"""


def block(label, content):
    return [label, "Contenu reçu : %d octets UTF-8." % len(content.encode("utf-8")),
            "Début du contenu reçu", content, "Fin du contenu reçu"]


def answer_layout(question, request):
    """The text a saved answer holds, written here from the layout's description."""
    result = request["result"]
    lines = [
        "ZORVIK - Réponse reçue et sources citées",
        "Format texte ZORVIK dialogue v1.",
        "Les références citées restent non vérifiées. Cet export ne lit aucune source et ne confirme aucune "
        "applicabilité juridique.",
        "Le contenu de ce fichier n’est ni masqué ni chiffré par cet export.",
        "",
        "Identifiant de la demande reçu : " + request["id"],
        "Identifiant de la conversation reçu : " + request["conversationId"],
        "Statut de la demande reçu : " + request["status"],
        "Effet reçu : " + request["effect"],
        "Date de création reçue : " + request["createdAt"],
        "Échéance reçue : " + request["expiresAt"],
        "Identifiant de la conversation du service reçu : " + request["gatewayConversationId"],
        "Cette échéance n’efface pas les fichiers que vous avez enregistrés.",
        "", *block("Question transmise", question), "", *block("Réponse reçue", result["text"]), "",
        "Sources citées : %d" % len(result["citations"]),
    ]
    for number, citation in enumerate(result["citations"], 1):
        lines += ["", "Source %d" % number, "Statut reçu : unverified", "Référence non vérifiée.",
                  "Identifiant reçu : " + citation["id"], "Nature reçue : " + citation["kind"],
                  *block("Titre reçu", citation["title"])]
        reference = citation["canonicalReference"]
        lines += (["Référence canonique reçue : null"] if reference is None
                  else block("Référence canonique reçue", reference))
        lines += ["Destination reçue : " + (citation["sourceUrl"] or "null"), "Date de source reçue : null",
                  "Date de récupération reçue : null", "Repère de passage reçu : null", "Extrait reçu : null"]
    return "\n".join(lines) + "\n"


def wait_chooser(shell):
    return wait_until(lambda: shell.call("save_dialog", action="inspect")["chooser"], "the save dialog to open")


checks = Checks("web_answer")
gio = FakeGio()
shell = TestShell()
try:
    shell.wait_loaded()
    shell.wait_test_entry()
    control("POST", "/reset")
    made = shell.run(APPLICATION, timeout=90)
    checks.equal(made.get("value"), {"phase": "connected", "error": None, "flow": True, "exporter": True},
                 f"signed in with the dialogue parts: {made}")

    # Quote, acceptance of the maximum, reservation and dispatch.
    asked = shell.run(ASK, timeout=60, question=QUESTION)
    checks.check(asked["ok"], f"the exchange: {asked}")
    request = None
    if asked["ok"]:
        value = asked["value"]
        request = value["request"]
        checks.equal([p for i, p in enumerate(value["phases"]) if i == 0 or value["phases"][i - 1] != p],
                     ["quoting", "offer", "reserving", "reserved", "dispatching", "completed"], "the phases")
        checks.equal((value["phase"], value["busy"], value["question"]), ("completed", False, QUESTION),
                     "the exchange is completed")
        citations = request["result"]["citations"]
        checks.equal([(c["title"], c["sourceUrl"]) for c in citations], [("Code civil, article 1103", LEGI)],
                     "the answer's citation")
    paths = [(r["method"], r["path"]) for r in control("GET", "/log")["requests"]]
    checks.equal([p for p in paths if "/dialogue/" in p[1]],
                 [("POST", "/v1/app/dialogue/quotes"), ("POST", "/v1/app/dialogue/requests"),
                  ("POST", "/v1/app/dialogue/requests/%s/dispatch" % (request or {}).get("id"))],
                 "quote, reservation and one dispatch")

    # Opening the citation: one start of the opener, with the exact address.
    opened = shell.run("""
const runtime = t.get('app').getSnapshot().runtime;
return runtime.openCitation(runtime.flow.getSnapshot().request.result.citations[0]);
""", timeout=30)
    checks.equal(opened, {"ok": True, "value": {"status": "system-request-accepted"}}, "the citation opens")
    starts = gio.starts()
    checks.equal([s["args"] for s in starts], [["open", "--", LEGI]], "the opener started once with the address")

    # Saving the answer through the save dialog.
    folder = tempfile.mkdtemp(prefix="zorvik-answer-")
    target = os.path.join(folder, "réponse.txt")
    shell.start("save", "return t.get('app').getSnapshot().runtime.exporter.saveCurrent();")
    chooser = wait_chooser(shell)
    checks.equal(chooser["name"], "zorvik-reponse-%s.txt" % (request or {}).get("id"), "the proposed file name")
    shell.call("save_dialog", action="choose", path=target)
    expected = answer_layout(QUESTION, request) if request else ""
    saved = shell.outcome("save")
    checks.equal(saved, {"ok": True, "value": {"status": "saved", "bytesWritten": len(expected.encode("utf-8"))}},
                 "the save is confirmed with the whole length")
    with open(target, "rb") as f:
        written = f.read()
    checks.equal(written.decode("utf-8", "replace"), expected, "the file holds the answer's layout")
    checks.equal(written, expected.encode("utf-8"), "byte for byte")
    state = shell.run("return t.get('app').getSnapshot().runtime.exporter.getSnapshot();")
    checks.equal(state.get("value"), {"phase": "saved", "available": True, "error": None, "fileEffect": "saved"},
                 "the exporter's state")

    logout = shell.run("return await t.get('app').logout();", timeout=60)
    checks.check(logout["ok"], f"logout: {logout}")
finally:
    shell.quit()
checks.finish()
