"""The service commands end to end: the page calls request_zorvik_app and
exchange_zorvik_token, the real transport talks to the stand-in service
(tools/with-stand-in.sh), and every refused answer ends as the feature's one
error text with nothing delivered."""

import json

from harness import Checks, TestShell, control

TOKEN = "Bearer zvk_at_" + "A" * 43
UNAVAILABLE = {"ok": False, "error": "NATIVE_HTTP_UNAVAILABLE"}
RESPONSE_KEYS = ["bodyBase64", "bodyBytes", "contentType", "redirected", "requestId", "status", "url"]



# Canonical texts first, then texts the page must refuse (white space in
# every place, the URL-safe alphabet, stray bits, padding misplaced or
# missing, characters outside ASCII).
BASE64_TEXTS = ["", "em8=", "em9ydmlr", "+/+/", "AAAA", "em8", "em9y dmlr", "em9ydmlr    ", "em9y\n\n\n\ndmlr",
                "em8=\t\t\t\t", "\r\nem9ydmlr\r\n", "-_-_", "eB==", "em9=", "em8=em8=", "e===", "====",
                "em9ydml\u00e9", "em9ydmlr\f\f\f\f"]
BASE64_ACCEPTED = ["", "em8=", "em9ydmlr", "+/+/", "AAAA"]
BASE64_AGREES = """
const engine = m.lib.engineBase64Decoder() !== null;
const script = m.lib.canonicalBase64Decoder(null);
const show = (bytes) => bytes === null ? null : Array.from(bytes).join(',');
const disagreements = [];
const accepted = [];
for (const text of v.texts) {
  const [ours, theirs] = [show(m.lib.decodeCanonicalBase64(text)), show(script(text))];
  if (ours !== theirs) disagreements.push([text, ours, theirs]);
  if (ours !== null) accepted.push(text);
}
return {engine, disagreements, accepted};
"""


def log_paths():
    return [r["path"] for r in control("GET", "/log")["requests"]]


# Calls a command from the page with a fresh request id and an expiry within
# the timeout; answers the outcome and, on success, a check of the record.
CALL = """
const [command, fields] = arguments_;
const requestId = crypto.randomUUID();
const input = {requestId, timeoutMs: 30000, expiresAt: Date.now() + 25000, ...fields};
const started = performance.now();
return window.__ZORVIK__.invoke(command, {input}).then(value => {
  const body = atob(value.bodyBase64);
  return {ok: true, keys: Object.keys(value).sort(), status: value.status, url: value.url,
          redirected: value.redirected, contentType: value.contentType, sameId: value.requestId === requestId,
          bodyMatches: body.length === value.bodyBytes, body: new TextDecoder().decode(
            Uint8Array.from(body, c => c.charCodeAt(0))), ms: performance.now() - started};
}, error => ({ok: false, error, ms: performance.now() - started}));
"""


def call(shell, command, fields, timeout=60):
    script = "const arguments_ = %s;\n%s" % (json.dumps([command, fields]), CALL)
    return shell.eval(script, timeout=timeout)


def me(shell):
    return call(shell, "request_zorvik_app", {"path": "/v1/app/me", "method": "GET", "authorization": TOKEN})


def refused(shell, checks, answer, what):
    control("POST", "/reset")
    control("POST", "/script", {"route": "GET /v1/app/me", **answer})
    result = me(shell)
    checks.equal((result["ok"], result.get("error")), (False, "NATIVE_HTTP_UNAVAILABLE"), what)


checks = Checks("service")
shell = TestShell()
try:
    shell.wait_loaded()
    control("POST", "/reset")

    result = me(shell)
    checks.check(result["ok"], f"GET /v1/app/me succeeds: {result}")
    if result["ok"]:
        checks.equal(result["keys"], RESPONSE_KEYS, "NativeResponse key set")
        checks.equal((result["status"], result["url"], result["redirected"], result["contentType"]),
                     (200, "https://api.zorvik.example/v1/app/me", False, "application/json"), "record fields")
        checks.check(result["sameId"] and result["bodyMatches"], "request id echoed, body matches its length")
        checks.check("id" in json.loads(result["body"]), "the service's JSON body")
    sent = control("GET", "/log")["requests"][-1]
    headers = {name.lower(): value for name, value in sent["headers"]}
    checks.equal(headers.get("x-zorvik-app"), "macos/1.2.3", "app identification header")
    checks.equal(headers.get("accept-encoding"), "identity", "no content coding asked for")

    # Error statuses with a JSON body reach the page; the page reads the status.
    control("POST", "/script", {"route": "GET /v1/app/me", "status": 404, "json": {"error": "not_found"},
                                "headers": [["Content-Type", "application/json; charset=UTF-8"]]})
    result = me(shell)
    checks.equal((result["ok"], result.get("status")), (True, 404), "404 JSON delivered")

    refused(shell, checks, {"redirect": "https://api.zorvik.example/v1/app/capabilities"}, "redirect refused")
    refused(shell, checks, {"status": 201}, "201 outside POST /v1/app/dossiers refused")
    refused(shell, checks, {"json": {"a": 1}, "gzip": True}, "gzip-encoded body refused")
    refused(shell, checks, {"body": "<html></html>", "headers": [["Content-Type", "text/html"]]},
            "HTML body refused")
    refused(shell, checks, {"body": ""}, "empty body refused")
    refused(shell, checks, {"body": '"' + "x" * 1048576 + '"'}, "body over the limit (announced) refused")
    refused(shell, checks, {"body": '"' + "x" * 1048576 + '"', "length": "none"},
            "body over the limit (unannounced) refused")
    for mode in ("untrusted", "wrong_host"):
        control("POST", "/reset")
        control("POST", "/tls", {"mode": mode})
        result = me(shell)
        checks.equal((result["ok"], result.get("error")), (False, "NATIVE_HTTP_UNAVAILABLE"), f"{mode} certificate")
        checks.equal(log_paths(), [], f"{mode} certificate: no request reached the service")
    control("POST", "/reset")

    # A request the rules refuse never reaches the service.
    for fields, what in [
        ({"path": "/v1/app/me", "method": "GET"}, "no Authorization"),
        ({"path": "/v1/app/me", "method": "POST", "authorization": TOKEN, "body": "{}"}, "no such route"),
        ({"path": "/v1/app/me", "method": "GET", "authorization": TOKEN, "idempotencyKey": "k" * 16},
         "an idempotency key on GET"),
        ({"path": "/v1/app/me", "method": "GET", "authorization": TOKEN + "\n"}, "a token with a line break"),
    ]:
        result = call(shell, "request_zorvik_app", fields)
        checks.equal((result["ok"], result.get("error")), (False, "NATIVE_HTTP_UNAVAILABLE"), what)
    checks.equal(log_paths(), [], "refused requests never reached the service")

    # A cancel during a slow answer ends the request at once.
    control("POST", "/script", {"route": "GET /v1/app/me", "delay_ms": 8000})
    outcome = shell.eval("""
        const requestId = crypto.randomUUID();
        const pending = window.__ZORVIK__.invoke('request_zorvik_app', {input: {requestId, path: '/v1/app/me',
            method: 'GET', authorization: %s, timeoutMs: 30000, expiresAt: Date.now() + 25000}})
          .then(() => 'resolved', e => e);
        await new Promise(r => setTimeout(r, 700));
        const started = performance.now();
        const cancelled = await window.__ZORVIK__.invoke('cancel_zorvik_http', {requestId}).then(v => v, e => e);
        const result = await pending;
        return {cancelled, result, ms: performance.now() - started};""" % json.dumps(TOKEN), timeout=30)
    checks.equal((outcome["cancelled"], outcome["result"]), (None, "NATIVE_HTTP_UNAVAILABLE"), "cancel answers")
    checks.check(outcome["ms"] < 2000, f"the cancelled request ended promptly ({outcome['ms']:.0f} ms)")

    # A cancelled id is never accepted again while remembered.
    reused = shell.eval("""
        const requestId = crypto.randomUUID();
        await window.__ZORVIK__.invoke('cancel_zorvik_http', {requestId});
        return window.__ZORVIK__.invoke('request_zorvik_app', {input: {requestId, path: '/v1/app/me',
            method: 'GET', authorization: %s, timeoutMs: 30000, expiresAt: Date.now() + 25000}})
          .then(() => 'resolved', e => e);""" % json.dumps(TOKEN))
    checks.equal(reused, "NATIVE_HTTP_UNAVAILABLE", "a tombstoned id is refused")

    # Token mode: a form body, no app header.
    control("POST", "/reset")
    form = ("grant_type=refresh_token&client_id=zvk_client_abcdefgh&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp"
            "&refresh_token=zvk_rt_" + "B" * 43)
    result = call(shell, "exchange_zorvik_token", {"path": "/v1/app/oauth/token", "method": "POST", "body": form})
    checks.check(result["ok"] and result["status"] in (200, 400), f"token exchange answered: {result}")
    sent = control("GET", "/log")["requests"]
    if sent:
        headers = {name.lower(): value for name, value in sent[-1]["headers"]}
        checks.check("x-zorvik-app" not in headers, "no app header in token mode")
        checks.equal(headers.get("content-type"), "application/x-www-form-urlencoded", "form content type")

    # The answer's Base64 in this web view: decoded by the engine's decoder
    # where the view has one, with the same refusals as the script path.
    shell.wait_test_entry()
    decoding = shell.run(BASE64_AGREES, texts=BASE64_TEXTS)
    checks.check(decoding["ok"], f"the Base64 table ran in the page: {decoding}")
    if decoding["ok"]:
        print(f"the web view {'has' if decoding['value']['engine'] else 'lacks'} Uint8Array.fromBase64")
        checks.equal(decoding["value"]["disagreements"], [], "engine and script decoding agree on every text")
        checks.equal(decoding["value"]["accepted"], BASE64_ACCEPTED, "the canonical texts alone are accepted")
finally:
    checks.equal(shell.quit(), 0, "normal end")
checks.finish()
