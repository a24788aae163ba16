"""The service's sign-in pages: the authorize page of the OAuth
authorization-code flow with PKCE, as the sign-in window opens it.

GET /v1/app/oauth/authorize checks the eight parameters the client sends and
answers, as the control interface scripts it (POST /sign-in):
  "code" (the default)  a redirect to the callback with code, state and iss;
  "access_denied"       a redirect to the callback with error=access_denied;
  "page"                a page that stays, with an "Autoriser" link to the
                        callback (code) and a "Refuser" form that submits to it
                        (error=access_denied), for tests that act in the window.
A request the flow does not allow is answered 400 with a page that says so,
and never redirected.
"""

import html
import re
import urllib.parse

import oauth_tokens
from service_api import Reply

NAMES = {"response_type", "client_id", "redirect_uri", "resource", "scope", "state", "code_challenge",
         "code_challenge_method"}
SCOPES = {"app:account:read", "app:dialogue:read", "app:dialogue:write", "app:dossiers:read",
          "app:dossiers:write", "app:dossiers:files:read"}
OUTCOMES = ("code", "access_denied", "page")
CLIENT_ID = re.compile(r"[A-Za-z0-9_-]{8,128}")
TOKEN43 = re.compile(r"[A-Za-z0-9_-]{43}")


def html_reply(status, body):
    return Reply(status, [("Content-Type", "text/html; charset=utf-8")], body.encode("utf-8"))


class SignInPages:
    def __init__(self, state, origin):
        self.state = state
        self.origin = origin
        self.callback = origin + "/app/oauth/callback"

    def install(self, router):
        router.add("GET", "/v1/app/oauth/authorize", self.authorize)

    def _store(self):
        return self.state.store("sign-in")

    # Control ------------------------------------------------------------------

    def control(self, value):
        """POST /sign-in {"outcome": ...}: how the next authorizations answer."""
        if not isinstance(value, dict) or set(value) != {"outcome"} or value["outcome"] not in OUTCOMES:
            raise ValueError('{"outcome": "code" | "access_denied" | "page"}')
        with self.state.lock:
            self._store()["outcome"] = value["outcome"]
        return {"ok": True}

    # The page -------------------------------------------------------------------

    def _parameters(self, request):
        """The eight parameters when the request is one the flow allows, else None."""
        try:
            pairs = urllib.parse.parse_qsl(request.query or "", keep_blank_values=True, strict_parsing=True,
                                           errors="strict")
        except (UnicodeDecodeError, ValueError):
            return None
        p = dict(pairs)
        if len(p) != len(pairs) or set(p) != NAMES:
            return None
        scopes = p["scope"].split(" ")
        if (p["response_type"] != "code" or p["code_challenge_method"] != "S256"
                or p["redirect_uri"] != self.callback or p["resource"] != self.origin + "/v1/app"
                or not CLIENT_ID.fullmatch(p["client_id"]) or not TOKEN43.fullmatch(p["state"])
                or not TOKEN43.fullmatch(p["code_challenge"]) or len(set(scopes)) != len(scopes)
                or "app:account:read" not in scopes or not set(scopes) <= SCOPES):
            return None
        return p

    def _callback(self, **fields):
        return self.callback + "?" + urllib.parse.urlencode(dict(fields, iss=self.origin))

    def authorize(self, request):
        p = self._parameters(request)
        if p is None:
            return html_reply(400, "<!doctype html><title>Connexion</title>"
                                   "<p>Demande de connexion invalide.</p>")
        with self.state.lock:
            outcome = self._store().get("outcome", "code")
        code = oauth_tokens.remember_code(self.state, p)
        granted = self._callback(code=code, state=p["state"])
        denied = self._callback(error="access_denied", state=p["state"])
        if outcome == "code":
            return Reply(302, [("Location", granted), ("Content-Type", "text/html; charset=utf-8")], b"")
        if outcome == "access_denied":
            return Reply(302, [("Location", denied), ("Content-Type", "text/html; charset=utf-8")], b"")
        hidden = "".join('<input type="hidden" name="%s" value="%s">' % (html.escape(k), html.escape(v))
                         for k, v in (("state", p["state"]), ("iss", self.origin), ("error", "access_denied")))
        return html_reply(200, (
            "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Connexion</title></head>"
            "<body><h1>Autoriser l'application ?</h1>"
            "<p><a id=\"allow\" href=\"%s\">Autoriser</a></p>"
            "<form id=\"deny\" method=\"get\" action=\"%s\">%s<button type=\"submit\">Refuser</button></form>"
            "</body></html>") % (html.escape(granted), html.escape(self.callback), hidden))
