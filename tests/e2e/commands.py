"""The page's 19 native commands as the end-to-end scenarios call them: for
each, arguments it accepts (fresh identifiers and times on every call) and
its feature's one error text.

Outside pages open through `gio`: a scenario that calls them runs with
harness.FakeGio first on PATH. BUILT names the commands whose feature is built. A scenario that switches
the native features off calls each of them with accepted arguments first and
requires an answer other than the error text, then calls every command again,
with fresh arguments, and requires the error text: so only the switch-off can
make the second answer an error. A feature that lands adds its commands to
BUILT (and, where its command only succeeds after another, a `before` step)."""

import json
import time
import uuid
from urllib.parse import quote, urlencode

ORIGIN = "https://api.zorvik.example"
CALLBACK = ORIGIN + "/app/oauth/callback"
RESOURCE = ORIGIN + "/v1/app"
CLIENT_ID = "zvk_client_UJZDE8GXD6NCF10EPF91D_HOD_ZDOC9IS0J8H_T9LG_"
ACCESS_TOKEN = "zvk_at_" + "A" * 43
REFRESH_TOKEN = "zvk_rt_" + "B" * 43

BUILT = {"request_zorvik_app", "exchange_zorvik_token", "cancel_zorvik_http",
         "start_zorvik_authorization", "wait_zorvik_authorization", "cancel_zorvik_authorization",
         "save_zorvik_text", "cancel_zorvik_text",
         "request_zorvik_files", "cancel_zorvik_files", "close_zorvik_files_session",
         "open_zorvik_citation", "cancel_zorvik_citation", "open_zorvik_account_deletion", "open_tessil_app",
         "zorvik_session_read", "zorvik_session_write", "zorvik_session_clear", "zorvik_local_data_key"}

ERRORS = {
    "request_zorvik_app": "NATIVE_HTTP_UNAVAILABLE",
    "exchange_zorvik_token": "NATIVE_HTTP_UNAVAILABLE",
    "cancel_zorvik_http": "NATIVE_HTTP_UNAVAILABLE",
    "start_zorvik_authorization": "MAC_AUTHORIZATION_UNAVAILABLE",
    "wait_zorvik_authorization": "MAC_AUTHORIZATION_UNAVAILABLE",
    "cancel_zorvik_authorization": "MAC_AUTHORIZATION_UNAVAILABLE",
    "zorvik_session_read": "LOCAL_STORAGE_KEY_UNAVAILABLE",
    "zorvik_session_write": "LOCAL_STORAGE_KEY_UNAVAILABLE",
    "zorvik_session_clear": "LOCAL_STORAGE_KEY_UNAVAILABLE",
    "zorvik_local_data_key": "LOCAL_STORAGE_KEY_UNAVAILABLE",
    "request_zorvik_files": "DOSSIER_FILES_UNCONFIRMED",
    "cancel_zorvik_files": "DOSSIER_FILES_UNCONFIRMED",
    "close_zorvik_files_session": "DOSSIER_FILES_UNCONFIRMED",
    "save_zorvik_text": "TEXT_EXPORT_UNCONFIRMED",
    "cancel_zorvik_text": "TEXT_EXPORT_UNCONFIRMED",
    "open_zorvik_citation": "CITATION_UNAVAILABLE",
    "cancel_zorvik_citation": "CITATION_UNAVAILABLE",
    "open_zorvik_account_deletion": "ACCOUNT_PAGE_UNAVAILABLE",
    "open_tessil_app": "TESSIL_APP_UNAVAILABLE",
}


def new_id():
    return str(uuid.uuid4())


def now_ms():
    return int(time.time() * 1000)


def token_form():
    return urlencode({"grant_type": "refresh_token", "client_id": CLIENT_ID, "resource": RESOURCE,
                      "refresh_token": REFRESH_TOKEN})


def authorize_url():
    scopes = "app:account:read app:dialogue:read app:dialogue:write"
    query = urlencode({"response_type": "code", "client_id": CLIENT_ID, "redirect_uri": CALLBACK,
                       "resource": RESOURCE, "scope": scopes, "state": "s" * 43, "code_challenge": "c" * 43,
                       "code_challenge_method": "S256"}, quote_via=quote, safe="")
    return ORIGIN + "/v1/app/oauth/authorize?" + query.replace("%20", "+")


def session_record():
    return json.dumps({"version": 2, "clientId": CLIENT_ID, "redirectUri": CALLBACK, "accessToken": ACCESS_TOKEN,
                       "refreshToken": REFRESH_TOKEN, "expiresAt": now_ms() + 3600000,
                       "scopes": ["app:account:read"], "rotation": "ready"}, separators=(",", ":"))


def call_accepted(shell, command, memory):
    """Calls `command` of a built feature the way it succeeds, while the page
    is served; answers the page's outcome. `memory` carries what one call
    leaves for a later one (the sign-in that the wait waits for)."""
    if command == "wait_zorvik_authorization":
        # The wait answers once the sign-in ends: the user closes its window.
        request_id = memory["sign_in"]
        shell.eval("""window.__teardownWait = window.__ZORVIK__.invoke('wait_zorvik_authorization',
                        {requestId: %s}).then(value => ({ok: true, value}), error => ({ok: false, error}));
                      return true;""" % json.dumps(request_id))
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not shell.call("sign_in"):
            time.sleep(0.05)
        shell.call("sign_in", action="close")
        return shell.eval("return await window.__teardownWait")
    if command == "save_zorvik_text":
        # The save answers once the user has answered the save dialog: here, Cancel.
        shell.eval("""window.__teardownSave = window.__ZORVIK__.invoke('save_zorvik_text', %s)
                        .then(value => ({ok: true, value}), error => ({ok: false, error}));
                      return true;""" % json.dumps(accepted_arguments(command)))
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and shell.call("save_dialog", action="inspect")["chooser"] is None:
            time.sleep(0.05)
        shell.call("save_dialog", action="dismiss")
        return shell.eval("return await window.__teardownSave")
    args = accepted_arguments(command, memory.get("sign_in"))
    if command == "start_zorvik_authorization":
        memory["sign_in"] = args["input"]["requestId"]
    return shell.invoke(command, args)


def accepted_arguments(command, sign_in_id=None):
    """Arguments `command` accepts, made afresh. `sign_in_id` is the request id
    of a sign-in already started, which the wait needs."""
    request_id = new_id()
    if command == "request_zorvik_app":
        return {"input": {"requestId": request_id, "path": "/v1/app/me", "method": "GET",
                          "authorization": "Bearer " + ACCESS_TOKEN, "timeoutMs": 20000,
                          "expiresAt": now_ms() + 15000}}
    if command == "exchange_zorvik_token":
        return {"input": {"requestId": request_id, "path": "/v1/app/oauth/token", "method": "POST",
                          "body": token_form(), "timeoutMs": 20000, "expiresAt": now_ms() + 15000}}
    if command == "start_zorvik_authorization":
        return {"input": {"requestId": sign_in_id or request_id, "url": authorize_url(),
                          "expiresAt": now_ms() + 300000}}
    if command == "wait_zorvik_authorization":
        return {"requestId": sign_in_id or request_id}
    if command == "zorvik_session_write":
        return {"value": session_record()}
    if command in ("zorvik_session_read", "zorvik_session_clear", "open_zorvik_account_deletion",
                   "open_tessil_app"):
        return {}
    if command == "zorvik_local_data_key":
        return {"create": True}
    if command == "request_zorvik_files":
        return {"operation": "list",
                "input": {"requestId": request_id, "sessionId": new_id(), "documentId": new_id(),
                          "bearer": ACCESS_TOKEN, "expiresAt": now_ms() + 20000, "timeoutMs": 20000,
                          "dossierId": new_id()}}
    if command == "close_zorvik_files_session":
        return {"sessionId": new_id()}
    if command == "save_zorvik_text":
        return {"input": {"requestId": request_id, "filename": f"zorvik-reponse-{new_id()}.txt",
                          "mimeType": "text/plain;charset=utf-8", "encoding": "utf-8", "text": "Bonjour",
                          "byteLength": 7, "expiresAt": now_ms() + 60000}}
    if command == "open_zorvik_citation":
        return {"url": "https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000006419283/2024-02-29",
                "requestId": request_id, "expiresAt": now_ms() + 10000}
    # The cancels: a valid id never seen.
    return {"requestId": request_id}
