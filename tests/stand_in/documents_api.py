"""The documents of the service's dossiers, as the dossier-files engine
expects them: one route, /v1/app/dossiers/ID/documents, that lists a
dossier's documents (GET), answers one of them (GET ?document=ID) and stores
a new one (PUT, its name in X-Document-Name).

Every answer carries the headers the engine requires (no-store, nosniff,
no-referrer); a document is answered as an attachment under a sandbox policy,
typed as it was stored. Documents live per dossier, in the order they were
stored; a dossier the service never heard of simply has none. An upload of
a document the dossier already holds (same bytes) answers 200 with the
stored record and `duplicate: true`.

Control: POST /documents {"dossierId", "name", "mime", "body_base64", and
optionally "kind", "description"} stores a document directly (for tests and
benchmarks that need one before the program runs); GET /service/documents
lists what each dossier holds.
"""

import base64
import hashlib
import urllib.parse
import uuid

from service_api import UUID4, Reply, error_reply, json_reply, now_text

CONTRACT = "0.1-documents-draft"
MAX_BYTES = 10485760
PER_DOSSIER = 20
TYPES = ("application/pdf", "text/plain")
# What every answer of the documents route carries.
GUARDS = [("Cache-Control", "no-store"), ("X-Content-Type-Options", "nosniff"), ("Referrer-Policy", "no-referrer")]


def guarded_json(status, value):
    reply = json_reply(status, value)
    reply.headers += GUARDS
    return reply


def refusal(status, code, message):
    reply = error_reply(status, code, message, CONTRACT)
    reply.headers += GUARDS
    return reply


def content_fits(mime, body):
    """A PDF starts with its magic; a text is UTF-8 without NUL and is not a PDF."""
    if mime == "application/pdf":
        return body.startswith(b"%PDF-")
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return b"\0" not in body and not body.startswith(b"%PDF-")


def name_fits(name, mime):
    if not name or name != name.strip() or "  " in name or name in (".", "..") or len(name) > 120:
        return False
    if any(c in name for c in "/\\") or any(ord(c) < 0x20 or ord(c) == 0x7F for c in name):
        return False
    return name.lower().endswith(".pdf" if mime == "application/pdf" else ".txt")


class DocumentsApi:
    def __init__(self, state, app_route):
        """`app_route` wraps a handler with the service's bearer check."""
        self.state = state
        self.app_route = app_route

    def install(self, router):
        path = "/v1/app/dossiers/(?P<dossier_id>%s)/documents" % UUID4
        router.add("GET", path, self.app_route(self.read, CONTRACT))
        router.add("PUT", path, self.app_route(self.store, CONTRACT))

    def _dossier(self, dossier_id):
        return self.state.store("documents").setdefault(dossier_id, [])

    # Service ---------------------------------------------------------------------

    def read(self, request, dossier_id):
        query = request.query
        if query is None:
            return self.list(dossier_id)
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        if len(pairs) != 1 or pairs[0][0] != "document":
            return refusal(400, "invalid_request", "Requête invalide.")
        for entry in self._dossier(dossier_id):
            if entry["record"]["id"] == pairs[0][1]:
                return self.document(entry)
        return refusal(404, "not_found", "Pièce introuvable.")

    def list(self, dossier_id):
        return guarded_json(200, {
            "contractVersion": CONTRACT,
            "documents": [entry["record"] for entry in self._dossier(dossier_id)],
            "tier": "free",
            "limits": {"perDossier": PER_DOSSIER, "perOwner": 200, "maxBytes": MAX_BYTES,
                       "totalBytes": 100 * MAX_BYTES}})

    @staticmethod
    def document(entry):
        record = entry["record"]
        mime = record["mime"]
        headers = [("Content-Type", "text/plain; charset=utf-8" if mime == "text/plain" else mime),
                   ("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(record["name"])),
                   ("Content-Security-Policy", "sandbox; default-src 'none'")] + GUARDS
        return Reply(200, headers, entry["body"])

    def store(self, request, dossier_id):
        mime = request.header("Content-Type")
        encoded = request.header("X-Document-Name") or ""
        try:
            name = urllib.parse.unquote(encoded, errors="strict")
        except UnicodeDecodeError:
            name = ""
        body = request.body
        if mime not in TYPES or not name_fits(name, mime) or not 1 <= len(body) <= MAX_BYTES \
                or not content_fits(mime, body):
            return refusal(422, "invalid_document", "Pièce refusée.")
        reply, created = self.add(dossier_id, name, mime, body)
        if reply is not None:
            return reply
        return guarded_json(201 if created["new"] else 200, {
            "contractVersion": CONTRACT, "document": created["record"], "duplicate": not created["new"]})

    def add(self, dossier_id, name, mime, body, kind="autre", description=""):
        """Stores a document, or finds the same bytes already stored in the dossier."""
        digest = hashlib.sha256(body).hexdigest()
        documents = self._dossier(dossier_id)
        for entry in documents:
            if entry["record"]["sha256"] == digest and entry["record"]["mime"] == mime:
                return None, {"record": entry["record"], "new": False}
        if len(documents) >= PER_DOSSIER:
            return refusal(409, "dossier_full", "Le dossier est complet."), None
        record = {"id": str(uuid.uuid4()), "name": name, "kind": kind, "description": description,
                  "mime": mime, "sizeBytes": len(body), "sha256": digest, "createdAt": now_text()}
        documents.append({"record": record, "body": body})
        return None, {"record": record, "new": True}

    # Control -----------------------------------------------------------------------

    def control(self, value):
        """POST /documents: stores one document; answers its record."""
        keys = {"dossierId", "name", "mime", "body_base64"}
        if not isinstance(value, dict) or not keys <= set(value) <= keys | {"kind", "description"}:
            raise ValueError('{"dossierId", "name", "mime", "body_base64"[, "kind", "description"]}')
        body = base64.b64decode(value["body_base64"], validate=True)
        with self.state.lock:
            refused, created = self.add(value["dossierId"], value["name"], value["mime"], body,
                                        value.get("kind", "autre"), value.get("description", ""))
        if refused is not None:
            raise ValueError("the dossier is full")
        return created["record"]

    def summary(self):
        """GET /service/documents: the records each dossier holds."""
        with self.state.lock:
            return {dossier: [entry["record"] for entry in entries]
                    for dossier, entries in self.state.store("documents").items()}
