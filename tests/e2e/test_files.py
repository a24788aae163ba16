"""Dossier files end to end: the page calls request_zorvik_files,
cancel_zorvik_files and close_zorvik_files_session in the real program, the
files transport talks to the stand-in's documents route
(tools/with-stand-in.sh), and every refused exchange ends as
"DOSSIER_FILES_UNCONFIRMED" with nothing delivered, after which the next
valid request still succeeds."""

import base64
import hashlib
import json
import time
import uuid

from harness import Checks, TestShell, control

ORIGIN = "https://api.zorvik.example"
BEARER = "zvk_at_" + "Q" * 43
UNCONFIRMED = {"ok": False, "error": "DOSSIER_FILES_UNCONFIRMED"}
ROUTE = "* /v1/app/dossiers/*/documents"

PDF = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"
TEXT = "Notes du dossier.\nÉté 2024 : relire le bail.\n".encode("utf-8")



def new_id():
    return str(uuid.uuid4())


def now_ms():
    return int(time.time() * 1000)


class Session:
    """A files session as the page's files client makes one."""

    def __init__(self):
        self.session_id = new_id()
        self.document_id = new_id()
        self.expires_at = now_ms() + 600000

    def input(self, dossier, request_id=None, **fields):
        return {"requestId": request_id or new_id(), "sessionId": self.session_id, "documentId": self.document_id,
                "bearer": BEARER, "expiresAt": self.expires_at, "timeoutMs": 20000, "dossierId": dossier, **fields}


def files(shell, operation, request_input):
    return shell.invoke("request_zorvik_files", {"operation": operation, "input": request_input}, timeout=60)


def upload_input(session, dossier, name, mime, body):
    return session.input(dossier, upload={"name": name, "mime": mime, "sizeBytes": len(body),
                                          "sha256": hashlib.sha256(body).hexdigest()},
                         bytes=base64.b64encode(body).decode())


def last_request():
    return control("GET", "/log")["requests"][-1]


def document_headers(mime, body):
    kind = "text/plain; charset=utf-8" if mime == "text/plain" else mime
    return [["Content-Type", kind], ["Content-Length", str(len(body))],
            ["Content-Disposition", "attachment; filename=\"piece\""],
            ["Content-Security-Policy", "sandbox"], ["Cache-Control", "no-store"],
            ["X-Content-Type-Options", "nosniff"], ["Referrer-Policy", "no-referrer"], ["Connection", "close"]]


def main():
    checks = Checks("files")
    shell = TestShell()
    try:
        shell.wait_loaded()
        control("POST", "/reset")
        session = Session()
        dossier = new_id()

        # Uploads: a PDF (201, then 200 and duplicate for the same bytes) and a text.
        name = "Contrat signé.pdf"
        result = files(shell, "upload", upload_input(session, dossier, name, "application/pdf", PDF))
        checks.check(result.get("ok"), f"PDF upload: {result}")
        pdf_record = result.get("value", {}).get("document", {})
        checks.equal(result.get("value", {}).get("duplicate"), False, "a new PDF is not a duplicate")
        checks.equal((pdf_record.get("name"), pdf_record.get("sizeBytes"), pdf_record.get("sha256")),
                     (name, len(PDF), hashlib.sha256(PDF).hexdigest()), "the stored PDF's record")
        sent = last_request()
        headers = {n.lower(): v for n, v in sent["headers"]}
        checks.equal(sent["method"], "PUT", "upload method")
        checks.equal(sorted(headers), ["accept", "accept-encoding", "authorization", "content-length",
                                       "content-type", "host", "x-document-name", "x-zorvik-app"],
                     "upload header fields, exactly")
        checks.equal((headers["x-document-name"], headers["content-type"], headers["accept"]),
                     ("Contrat%20sign%C3%A9.pdf", "application/pdf", "application/json"), "upload header values")
        checks.equal(base64.b64decode(sent["body_base64"]), PDF, "the PDF's bytes as sent")

        again = files(shell, "upload", upload_input(session, dossier, name, "application/pdf", PDF))
        checks.equal((again.get("ok"), again.get("value", {}).get("duplicate")), (True, True),
                     "the same PDF again: duplicate")
        checks.equal(again.get("value", {}).get("document"), pdf_record, "the duplicate names the stored record")

        result = files(shell, "upload", upload_input(session, dossier, "notes.txt", "text/plain", TEXT))
        checks.check(result.get("ok") and result["value"]["duplicate"] is False, f"text upload: {result}")
        text_record = result.get("value", {}).get("document", {})

        # The list, then each document fetched with its record.
        result = files(shell, "list", session.input(dossier))
        checks.equal(result.get("value"), {"attachments": [pdf_record, text_record]}, "the dossier's list")
        sent = last_request()
        checks.equal(sorted(n.lower() for n, _ in sent["headers"]),
                     ["accept", "accept-encoding", "authorization", "host", "x-zorvik-app"], "list header fields")
        for record, body in ((pdf_record, PDF), (text_record, TEXT)):
            result = files(shell, "fetch", session.input(dossier, metadata=record))
            fetched = base64.b64decode(result.get("value", {}).get("bytes", ""))
            checks.check(result.get("ok") and fetched == body, f"fetch of {record.get('mime')}: {result}")
            checks.equal(hashlib.sha256(fetched).hexdigest(), record.get("sha256"), "the fetched digest")
            checks.equal(last_request()["query"], "document=" + record.get("id", ""), "the fetch query")

        def refused(what, result, operation="list", request_input=None):
            checks.equal(result, UNCONFIRMED, what)
            follow = files(shell, operation, request_input or session.input(dossier))
            checks.check(follow.get("ok"), f"after {what}, the next valid request succeeds: {follow}")

        # What the service answers wrongly never reaches the page.
        other = bytes(b ^ 1 for b in PDF[5:])
        control("POST", "/script", {"route": ROUTE, "body_base64": base64.b64encode(PDF[:5] + other).decode(),
                                    "headers": document_headers("application/pdf", PDF)})
        refused("a wrong digest", files(shell, "fetch", session.input(dossier, metadata=pdf_record)))
        control("POST", "/script", {"route": ROUTE, "remove_headers": ["X-Content-Type-Options"]})
        refused("a missing nosniff", files(shell, "fetch", session.input(dossier, metadata=pdf_record)))
        control("POST", "/script", {"route": ROUTE, "remove_headers": ["Content-Security-Policy"],
                                    "add_headers": [["Content-Security-Policy", "default-src 'none'"]]})
        refused("a policy without sandbox", files(shell, "fetch", session.input(dossier, metadata=text_record)))
        requests_before = len(control("GET", "/log")["requests"])
        control("POST", "/script", {"route": ROUTE, "redirect": ORIGIN + "/v1/app/dossiers/%s/documents" % dossier})
        result = files(shell, "list", session.input(dossier))
        checks.equal(len(control("GET", "/log")["requests"]), requests_before + 1, "a redirect is not followed")
        refused("a redirect", result)
        listed = json.dumps({"contractVersion": "0.1-documents-draft", "documents": [], "tier": "free",
                             "limits": {"perDossier": 20, "perOwner": 200, "maxBytes": 10485760,
                                        "totalBytes": 104857600}}).encode()
        control("POST", "/script", {"route": ROUTE, "body_base64": base64.b64encode(listed).decode(),
                                    "length": len(listed) - 7, "headers": [
                                        ["Content-Type", "application/json"], ["Cache-Control", "no-store"],
                                        ["X-Content-Type-Options", "nosniff"], ["Referrer-Policy", "no-referrer"],
                                        ["Connection", "close"]]})
        refused("a list cut at its Content-Length", files(shell, "list", session.input(dossier)))
        # Sent chunked, a body is not cut at the Content-Length it also announces.
        control("POST", "/script", {"route": ROUTE, "body_base64": base64.b64encode(PDF + b"trailing").decode(),
                                    "length": "chunked", "headers": document_headers("application/pdf", PDF)})
        refused("a body longer than its Content-Length",
                files(shell, "fetch", session.input(dossier, metadata=pdf_record)))
        control("POST", "/script", {"route": ROUTE, "body_base64": base64.b64encode(PDF + b"trailing").decode(),
                                    "length": "none", "headers": document_headers("application/pdf", PDF)[:1] +
                                    document_headers("application/pdf", PDF)[2:]})
        refused("a document longer than its record", files(shell, "fetch", session.input(dossier, metadata=pdf_record)))

        # A request id is used once, whatever became of its first request.
        reused = new_id()
        first = files(shell, "list", session.input(dossier, request_id=reused))
        checks.check(first.get("ok"), f"first use of an id: {first}")
        refused("a reused request id", files(shell, "list", session.input(dossier, request_id=reused)))

        # A cancel or a session close during the exchange ends it at once.
        for command, key, value in (("cancel_zorvik_files", "requestId", None),
                                    ("close_zorvik_files_session", "sessionId", session.session_id)):
            control("POST", "/script", {"route": ROUTE, "delay_ms": 6000})
            request_input = session.input(dossier)
            outcome = shell.eval("""
                const [requestInput, command, key, value] = %s;
                const pending = window.__ZORVIK__.invoke('request_zorvik_files', {operation: 'list',
                    input: requestInput}).then(v => ({ok: true, value: v}), e => ({ok: false, error: e}));
                await new Promise(r => setTimeout(r, 600));
                const started = performance.now();
                const stopped = await window.__ZORVIK__.invoke(command, {[key]: value || requestInput.requestId})
                  .then(v => v, e => e);
                const result = await pending;
                return {stopped, result, ms: performance.now() - started};""" % json.dumps(
                [request_input, command, key, value]), timeout=30)
            checks.equal((outcome["stopped"], outcome["result"]), (None, UNCONFIRMED), f"{command} mid-request")
            checks.check(outcome["ms"] < 3000, f"{command} ended the request promptly ({outcome['ms']:.0f} ms)")
        checks.equal(files(shell, "list", session.input(dossier)), UNCONFIRMED, "a closed session stays closed")
        session = Session()
        result = files(shell, "list", session.input(dossier))
        checks.equal(len(result.get("value", {}).get("attachments", [])), 2, f"a new session lists again: {result}")

        # Requests the rules refuse never reach the service.
        requests_before = len(control("GET", "/log")["requests"])
        for operation, request_input, what in (
                ("list", session.input(dossier, handle=""), "a handle"),
                ("list", session.input(dossier, metadata=pdf_record), "a record on a list"),
                ("fetch", session.input(dossier), "a fetch without its record"),
                ("list", session.input(dossier, timeoutMs=30001), "a timeout over 30 s"),
                ("list", dict(session.input(dossier), bearer="zvk_rt_" + "Q" * 43), "a refresh token")):
            checks.equal(files(shell, operation, request_input), UNCONFIRMED, what)
        checks.equal(len(control("GET", "/log")["requests"]), requests_before, "refused requests reached nothing")
    finally:
        checks.equal(shell.quit(), 0, "normal end")
    checks.finish()


if __name__ == "__main__":
    main()
