"""The service's OAuth token and revoke endpoints, as the sign-in expects them.

Codes come from the authorize page (sign_in_pages.py, through remember_code)
and are exchanged once, only with the verifier whose S256 challenge the
authorize request carried, by the same client for the same callback. Every
refresh rotates the refresh token: the one sent stops working. A revoked
token stops working too, an access token included (the application routes
then answer 401). Error answers are scripted through the control interface
like any other answer (route "POST /v1/app/oauth/token").
"""

import base64
import hashlib
import secrets
import urllib.parse

from service_api import TOKEN_ALPHABET, json_reply, random_token

AREA = "oauth"
LIFETIME_S = 3600
CODE_FORM = {"grant_type", "client_id", "redirect_uri", "resource", "code", "code_verifier"}
REFRESH_FORM = {"grant_type", "client_id", "resource", "refresh_token"}


def _store(state):
    store = state.store(AREA)
    store.setdefault("codes", {})        # code -> what the authorize request asked
    store.setdefault("refresh", {})      # live refresh token -> grant
    store.setdefault("access", {})       # issued access token -> grant
    store.setdefault("revoked", [])      # tokens revoked, in order
    store.setdefault("exchanges", 0)
    store.setdefault("refreshes", 0)
    return store


def remember_code(state, parameters):
    """A fresh code for an authorize request whose parameters were checked."""
    code = "".join(secrets.choice(TOKEN_ALPHABET) for _ in range(32))
    with state.lock:
        _store(state)["codes"][code] = {
            "client_id": parameters["client_id"], "redirect_uri": parameters["redirect_uri"],
            "scopes": parameters["scope"].split(" "), "challenge": parameters["code_challenge"]}
    return code


def is_revoked(state, token):
    """Whether an application route should refuse this access token."""
    with state.lock:
        return token in _store(state)["revoked"]


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class OAuthTokens:
    def __init__(self, state, origin):
        self.state = state
        self.origin = origin
        self.resource = origin + "/v1/app"

    def install(self, router):
        router.add("POST", "/v1/app/oauth/token", self.token)
        router.add("POST", "/v1/app/oauth/revoke", self.revoke)

    @staticmethod
    def _form(request):
        try:
            pairs = urllib.parse.parse_qsl(request.body.decode("utf-8"), keep_blank_values=True,
                                           strict_parsing=True)
        except (UnicodeDecodeError, ValueError):
            return None
        form = dict(pairs)
        return form if len(form) == len(pairs) else None

    def _issue(self, store, grant):
        access = random_token("zvk_at_")
        refresh = random_token("zvk_rt_")
        store["access"][access] = grant
        store["refresh"][refresh] = grant
        return json_reply(200, {
            "access_token": access, "token_type": "Bearer", "expires_in": LIFETIME_S,
            "scope": " ".join(grant["scopes"]), "resource": self.resource, "refresh_token": refresh})

    def token(self, request):
        form = self._form(request)
        if form is None:
            return json_reply(400, {"error": "invalid_request"})
        with self.state.lock:
            store = _store(self.state)
            grant_type = form.get("grant_type")
            if grant_type == "authorization_code":
                if set(form) != CODE_FORM or form["resource"] != self.resource:
                    return json_reply(400, {"error": "invalid_request"})
                asked = store["codes"].pop(form["code"], None)
                if (asked is None or asked["client_id"] != form["client_id"]
                        or asked["redirect_uri"] != form["redirect_uri"]
                        or asked["challenge"] != s256(form["code_verifier"])):
                    return json_reply(400, {"error": "invalid_grant"})
                store["exchanges"] += 1
                return self._issue(store, {"client_id": asked["client_id"], "scopes": asked["scopes"]})
            if grant_type == "refresh_token":
                if set(form) != REFRESH_FORM or form["resource"] != self.resource:
                    return json_reply(400, {"error": "invalid_request"})
                grant = store["refresh"].pop(form["refresh_token"], None)
                if grant is None or grant["client_id"] != form["client_id"]:
                    return json_reply(400, {"error": "invalid_grant"})
                store["refreshes"] += 1
                return self._issue(store, grant)
            return json_reply(400, {"error": "unsupported_grant_type"})

    def revoke(self, request):
        form = self._form(request)
        if form is None or set(form) != {"client_id", "token"}:
            return json_reply(400, {"error": "invalid_request"})
        with self.state.lock:
            store = _store(self.state)
            store["refresh"].pop(form["token"], None)
            store["revoked"].append(form["token"])
        return json_reply(200, {})

    def summary(self):
        """GET /service/oauth: what the sign-in has done so far."""
        with self.state.lock:
            store = _store(self.state)
            return {"codesPending": len(store["codes"]), "exchanges": store["exchanges"],
                    "refreshes": store["refreshes"], "liveRefreshTokens": sorted(store["refresh"]),
                    "revoked": list(store["revoked"])}
