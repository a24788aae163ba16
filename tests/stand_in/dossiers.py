"""The account's dossiers, as the page's dossiers client and synchronisation
expect them: GET and POST /v1/app/dossiers, GET, PUT and DELETE
/v1/app/dossiers/ID, each dossier kept per account.

Every write gives the dossier a new version tag (ETag, `"qda1-` + 64 hex
digits + `"`); PUT and DELETE need If-Match (428 without, 412 with the
current record and the proposed fields when stale). A POST, PUT or DELETE
repeated under the same Idempotency-Key with the same request is answered
exactly as the first time, whatever happened since; the same key with
another request is a 409. A dossier that holds documents is not deleted
(409 attachments_not_supported).

Control: POST /dossiers {"add": {fields...}} stores a dossier (answers its
record), {"edit": ID, "change": {fields...}} changes one as another device
would (new version tag); GET /service/dossiers lists each account's records.
"""

import hashlib
import json
import uuid

from service_api import UUID4, error_reply, json_reply, json_body, now_text

CONTRACT = "0.1-dossiers-draft"
FIELDS = ("title", "question", "notes", "mode", "status", "tags", "internalReference", "dueAt")
LIMITS = {"title": 160, "question": 4000, "notes": 20000, "internalReference": 80}
DEFAULTS = {"title": "Dossier", "question": "", "notes": "", "mode": "particulier", "status": "active",
            "tags": [], "internalReference": "", "dueAt": None}


def refusal(status, code, message, extra=None):
    return error_reply(status, code, message, CONTRACT, extra)


def fields_fit(fields):
    """The shapes the service insists on; the page checks the finer rules itself."""
    for key, limit in LIMITS.items():
        text = fields[key]
        if not isinstance(text, str) or len(text) > limit or text != text.strip():
            return False
    if not fields["title"] or fields["mode"] not in ("avocat", "particulier") \
            or fields["status"] not in ("active", "archived"):
        return False
    tags = fields["tags"]
    if not isinstance(tags, list) or len(tags) > 12 or not all(isinstance(t, str) and 0 < len(t) <= 32 for t in tags):
        return False
    return fields["dueAt"] is None or isinstance(fields["dueAt"], str)


class DossiersApi:
    def __init__(self, state, app_route, subject):
        """`app_route` wraps a handler with the bearer check; `subject()` names the signed-in account."""
        self.state = state
        self.app_route = app_route
        self.subject = subject

    def install(self, router):
        every = "/v1/app/dossiers"
        one = every + "/(?P<dossier_id>%s)" % UUID4
        router.add("GET", every, self.app_route(self.list, CONTRACT))
        router.add("POST", every, self.app_route(self.create, CONTRACT))
        router.add("GET", one, self.app_route(self.read, CONTRACT))
        router.add("PUT", one, self.app_route(self.update, CONTRACT))
        router.add("DELETE", one, self.app_route(self.delete, CONTRACT))

    def _account(self, subject=None):
        """The dossiers of one account: by id (in creation order) and the answers by idempotency key."""
        accounts = self.state.store("dossiers")
        return accounts.setdefault(subject or self.subject(), {"by_id": {}, "by_key": {}})

    @staticmethod
    def _tag(dossier):
        text = json.dumps(dossier, sort_keys=True, ensure_ascii=False).encode("utf-8")
        return '"qda1-%s"' % hashlib.sha256(text).hexdigest()

    def _write(self, account, dossier):
        entry = {"dossier": dossier, "etag": self._tag(dossier)}
        account["by_id"][dossier["id"]] = entry
        return entry

    @staticmethod
    def _answer(status, entry):
        value = {"contractVersion": CONTRACT, "dossier": entry["dossier"], "etag": entry["etag"]}
        return status, value, entry["etag"]

    @staticmethod
    def _reply(answer):
        status, value, etag = answer
        return json_reply(status, value, [("ETag", etag)] if etag else [])

    @staticmethod
    def _fields(request):
        body = json_body(request)
        if body is None or set(body) != set(FIELDS):
            return None
        fields = {key: body[key] for key in FIELDS}
        return fields if fields_fit(fields) else None

    def _once(self, request, act):
        """Carries a change out once per idempotency key; a repeat is answered as the first time."""
        key = request.header("Idempotency-Key")
        if not key:
            return refusal(400, "invalid_request", "Clé d’idempotence requise.")
        account = self._account()
        known = account["by_key"].get(key)
        if known is not None:
            method, path, body, answer = known
            if (method, path, body) != (request.method, request.path, request.body):
                return refusal(409, "idempotency_conflict", "Clé déjà utilisée.")
            return self._reply(answer)
        answer = act(account)
        if isinstance(answer, tuple):
            account["by_key"][key] = (request.method, request.path, request.body, answer)
            return self._reply(answer)
        return answer

    def _current(self, request, account, dossier_id, proposed):
        """The stored entry when the request's If-Match names its version, else the refusal."""
        entry = account["by_id"].get(dossier_id)
        if entry is None:
            return None, refusal(404, "not_found", "Dossier introuvable.")
        tag = request.header("If-Match")
        if tag is None:
            return None, refusal(428, "precondition_required", "Version requise.")
        if tag != entry["etag"]:
            current = {"dossier": entry["dossier"], "etag": entry["etag"]}
            return None, refusal(412, "precondition_failed", "Le dossier a changé.",
                                 {"conflict": {"current": current, "proposed": proposed}})
        return entry, None

    # Service ---------------------------------------------------------------------

    def list(self, request):
        entries = self._account()["by_id"].values()
        return json_reply(200, {"contractVersion": CONTRACT,
                                "dossiers": [{"dossier": e["dossier"], "etag": e["etag"]} for e in entries]})

    def read(self, request, dossier_id):
        entry = self._account()["by_id"].get(dossier_id)
        if entry is None:
            return refusal(404, "not_found", "Dossier introuvable.")
        return self._reply(self._answer(200, entry))

    def create(self, request):
        fields = self._fields(request)
        if fields is None:
            return refusal(400, "invalid_request", "Requête invalide.")

        def act(account):
            stamp = now_text()
            return self._answer(201, self._write(account, dict(fields, id=str(uuid.uuid4()),
                                                               createdAt=stamp, updatedAt=stamp)))
        return self._once(request, act)

    def update(self, request, dossier_id):
        fields = self._fields(request)
        if fields is None:
            return refusal(400, "invalid_request", "Requête invalide.")

        def act(account):
            entry, refused = self._current(request, account, dossier_id, fields)
            if refused:
                return refused
            return self._answer(200, self._write(account, dict(entry["dossier"], **fields, updatedAt=now_text())))
        return self._once(request, act)

    def delete(self, request, dossier_id):
        def act(account):
            entry, refused = self._current(request, account, dossier_id, None)
            if refused:
                return refused
            if self.state.store("documents").get(dossier_id):
                return refusal(409, "attachments_not_supported", "Le dossier contient des pièces.")
            del account["by_id"][dossier_id]
            return 200, {"contractVersion": CONTRACT, "deleted": True, "id": dossier_id}, None
        return self._once(request, act)

    # Control -----------------------------------------------------------------------

    def control(self, value):
        """POST /dossiers: {"add": {fields}} or {"edit": ID, "change": {fields}}; answers the record."""
        with self.state.lock:
            account = self._account()
            if isinstance(value, dict) and set(value) == {"add"} and isinstance(value["add"], dict):
                stamp = now_text()
                dossier = dict(DEFAULTS, **value["add"], id=str(uuid.uuid4()), createdAt=stamp, updatedAt=stamp)
                entry = self._write(account, dossier)
            elif isinstance(value, dict) and set(value) == {"edit", "change"} and isinstance(value["change"], dict):
                entry = account["by_id"].get(value["edit"])
                if entry is None:
                    raise ValueError("no such dossier")
                if set(value["change"]) - set(FIELDS):
                    raise ValueError("only the eight fields change")
                entry = self._write(account, dict(entry["dossier"], **value["change"], updatedAt=now_text()))
            else:
                raise ValueError('{"add": {fields}} or {"edit": ID, "change": {fields}}')
            return {"dossier": entry["dossier"], "etag": entry["etag"]}

    def summary(self):
        """GET /service/dossiers: each account's records, in creation order."""
        with self.state.lock:
            return {subject: [{"dossier": e["dossier"], "etag": e["etag"]} for e in account["by_id"].values()]
                    for subject, account in self.state.store("dossiers").items()}
