"""The service API as the client expects it: routes and plausible answers.

Each area of the service installs its routes into one Router and keeps its
data in a store of the shared ServiceState, so a reset empties every area and
a new area (documents, sign-in pages) is one more module with an install().
"""

import datetime
import json
import re
import secrets
import threading
import urllib.parse
import uuid

UUID4 = r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
TOKEN_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"
DIALOGUE_CONTRACT = "0.2-draft"


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = list(headers)
        self.body = body


def json_reply(status, value, extra_headers=()):
    body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, [("Content-Type", "application/json")] + list(extra_headers), body)


class Router:
    """Paths matched whole against patterns; the method picks the handler."""

    def __init__(self):
        self._routes = []  # (compiled path pattern, {method: handler})

    def add(self, method, pattern, handler):
        compiled = re.compile(pattern)
        for known, methods in self._routes:
            if known.pattern == pattern:
                methods[method] = handler
                return
        self._routes.append((compiled, {method: handler}))

    def handle(self, request):
        for pattern, methods in self._routes:
            match = pattern.fullmatch(request.path)
            if match:
                handler = methods.get(request.method)
                if handler is None:
                    return error_reply(405, "invalid_request", "Méthode non prise en charge.")
                return handler(request, **match.groupdict())
        return error_reply(404, "not_found", "Ressource introuvable.")


class ServiceState:
    """Named stores of the service areas, emptied together by reset()."""

    def __init__(self):
        # Re-entrant: handlers run under it and open their stores under it.
        self.lock = threading.RLock()
        self._stores = {}

    def store(self, name):
        with self.lock:
            return self._stores.setdefault(name, {})

    def reset(self):
        with self.lock:
            for store in self._stores.values():
                store.clear()


def now_text():
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (now.microsecond // 1000)


def later_text(seconds):
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    return when.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (when.microsecond // 1000)


def random_token(prefix):
    return prefix + "".join(secrets.choice(TOKEN_ALPHABET) for _ in range(43))


def error_reply(status, code, message, contract=DIALOGUE_CONTRACT, extra=None):
    value = {"contractVersion": contract,
             "error": {"code": code, "message": message,
                       "requestId": str(uuid.uuid4()), "retryable": False}}
    if extra:
        value.update(extra)
    return json_reply(status, value)


def json_body(request):
    try:
        value = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None


class ServiceApi:
    """The application API under /v1/app (the OAuth endpoints are in oauth_tokens.py)."""

    def __init__(self, state, origin, subject_id=None, revoked=None):
        """`revoked`: a function telling whether an access token was revoked."""
        self.state = state
        self.origin = origin
        self.subject_id = subject_id or str(uuid.uuid4())
        self.bearer = re.compile(r"Bearer zvk_at_[A-Za-z0-9_-]{43}")
        self.revoked = revoked or (lambda token: False)

    def install(self, router):
        app = "/v1/app"
        router.add("GET", app + "/capabilities", self.app_route(self.capabilities))
        router.add("GET", app + "/me", self.app_route(self.me))
        router.add("POST", app + "/dialogue/quotes", self.app_route(self.quote))
        router.add("POST", app + "/dialogue/requests", self.app_route(self.reserve))
        item = app + "/dialogue/requests/(?P<request_id>%s)" % UUID4
        router.add("GET", item, self.app_route(self.read_request))
        router.add("POST", item + "/dispatch", self.app_route(self.dispatch))
        router.add("POST", item + "/recover", self.app_route(self.read_request))

    def app_route(self, handler, contract=DIALOGUE_CONTRACT):
        """Every application route needs a bearer access token that was not revoked."""
        def guarded(request, **groups):
            authorization = request.header("Authorization") or ""
            if not self.bearer.fullmatch(authorization) or self.revoked(authorization[len("Bearer "):]):
                return error_reply(401, "authentication_required", "Authentification requise.", contract)
            with self.state.lock:
                return handler(request, **groups)
        return guarded

    # Discovery -------------------------------------------------------------------

    FEATURES = {"dialogue": True, "dossiers": True, "conversations": False}

    def capabilities(self, request):
        return json_reply(200, {
            "apiVersion": "v1", "contractVersion": DIALOGUE_CONTRACT,
            "features": dict(self.FEATURES), "limits": {"questionCharacters": 4000},
            "idempotencyRetentionSeconds": 86400, "minimumAppVersion": None})

    def me(self, request):
        return json_reply(200, {"id": self.subject_id, "capabilities": dict(self.FEATURES)})

    # Dialogue --------------------------------------------------------------------

    def _dialogue(self):
        return self.state.store("dialogue")

    QUESTION_KEYS = {"question", "mode", "externalProcessingConsent"}
    MAXIMUM_DEBIT = 1500000

    @classmethod
    def _question(cls, body):
        """The question body when it is one the service accepts, else None."""
        if body is None or set(body) != cls.QUESTION_KEYS:
            return None
        question = body["question"]
        if not isinstance(question, str) or not question.strip() or len(question) > 4000:
            return None
        if body["mode"] not in ("avocat", "particulier") or body["externalProcessingConsent"] is not True:
            return None
        return {key: body[key] for key in ("question", "mode", "externalProcessingConsent")}

    def quote(self, request):
        """A quote per idempotency key: the same key and question replay it, another question is a conflict."""
        key = request.header("Idempotency-Key")
        if not key:
            return error_reply(400, "invalid_request", "Requête invalide.")
        question = self._question(json_body(request))
        if question is None:
            return error_reply(422, "invalid_request", "Question invalide.")
        quotes = self._dialogue().setdefault("quotes", {})
        known = quotes.get(key)
        if known is not None and known["question"] != question:
            return error_reply(409, "idempotency_conflict", "Clé déjà utilisée.")
        if known is None:
            known = quotes[key] = {"question": question, "quote": {
                "kind": "quote", "allowed": True, "maximumDebitMicroEur": self.MAXIMUM_DEBIT,
                "balanceMicroEur": 10000000, "prepaidLimitMicroEur": None, "controlUnits": 1,
                "fairUseRefusal": None, "controlUnitsRefusal": None}}
        return json_reply(200, {"contractVersion": DIALOGUE_CONTRACT, "quote": known["quote"]})

    def reserve(self, request):
        """Reserves a quoted question at its accepted maximum, under the quote's key.

        The same key and body replay the reservation (whatever happened to it
        since); another body under the key is a conflict."""
        body = json_body(request)
        key = request.header("Idempotency-Key")
        if body is None or not key:
            return error_reply(400, "invalid_request", "Requête invalide.")
        store = self._dialogue()
        by_key = store.setdefault("by_key", {})
        records = store.setdefault("requests", {})
        if key in by_key:
            record = records[by_key[key]]
            if record["_body"] != request.body:
                return error_reply(409, "idempotency_conflict", "Clé déjà utilisée.")
            return self._request_reply(record)
        quoted = store.get("quotes", {}).get(key)
        accepted = body.pop("acceptedMaximumDebitMicroEur", None)
        if quoted is None or self._question(body) != quoted["question"]:
            return error_reply(422, "invalid_request", "Aucun devis pour cette question.")
        if type(accepted) is not int or accepted != quoted["quote"]["maximumDebitMicroEur"]:
            return error_reply(422, "invalid_request", "Le plafond accepté ne correspond pas au devis.")
        record = {"id": str(uuid.uuid4()), "conversationId": str(uuid.uuid4()),
                  "status": "reserved", "effect": "not_dispatched",
                  "createdAt": now_text(), "expiresAt": later_text(86400),
                  "gatewayConversationId": None, "result": None,
                  "_body": request.body, "_dispatches": 0}
        records[record["id"]] = record
        by_key[key] = record["id"]
        return self._request_reply(record)

    def _request_reply(self, record):
        visible = {k: v for k, v in record.items() if not k.startswith("_")}
        status = 200 if record["status"] == "completed" else 202
        return json_reply(status, {"contractVersion": DIALOGUE_CONTRACT, "request": visible})

    def dialogue_summary(self):
        """What the service did, per request: for tests that check it ran a request once."""
        with self.state.lock:
            records = self._dialogue().get("requests", {})
            return {rid: {"status": r["status"], "dispatches": r["_dispatches"]} for rid, r in records.items()}

    def read_request(self, request, request_id):
        record = self._dialogue().get("requests", {}).get(request_id)
        if record is None:
            return error_reply(404, "not_found", "Demande introuvable.")
        return self._request_reply(record)

    def dispatch(self, request, request_id):
        """Runs a reserved request once; a dispatch of a request already run answers it as it stands."""
        record = self._dialogue().get("requests", {}).get(request_id)
        if record is None:
            return error_reply(404, "not_found", "Demande introuvable.")
        if record["status"] == "reserved":
            record["_dispatches"] += 1
            record.update({
                "status": "completed", "effect": "response_recorded",
                "gatewayConversationId": str(uuid.uuid4()),
                "result": {"text": "Réponse de démonstration du service.", "citations": [{
                    "id": "legi-1", "kind": "legislation", "title": "Code civil, article 1103",
                    "sourceUrl": "https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571",
                    "canonicalReference": "C. civ., art. 1103",
                    "sourceDate": None, "retrievedAt": None, "locator": None,
                    "excerpt": None, "status": "unverified"}]}})
        return self._request_reply(record)
