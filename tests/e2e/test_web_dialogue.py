"""The page's native HTTP client and dialogue client end to end: the page's
own modules (through the test shell's test-only entry) send their requests
through the real native transport to the stand-in service
(tools/with-stand-in.sh) and read the answers."""

import json
import uuid

from harness import Checks, TestShell, control

TOKEN = "zvk_at_" + "A" * 43
QUESTION = {"question": "Mon bail peut-il être résilié ?", "mode": "particulier", "externalProcessingConsent": True}
LEGI = "https://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000032041571"



def received():
    """The requests the stand-in received, with their headers by lower-case name."""
    requests = control("GET", "/log")["requests"]
    for r in requests:
        r["fields"] = {name.lower(): value for name, value in r["headers"]}
    return requests


# The settings every call of the page's fetch functions carries.
FETCH = """
const settings = {credentials: 'omit', redirect: 'error', cache: 'no-store', referrerPolicy: 'no-referrer'};
const api = m.app.appEndpointProfile.apiBase;
const auth = {accept: 'application/json', authorization: 'Bearer ' + v.token};
"""

# A dialogue client of one session over the page's HTTP client.
DIALOGUE = """
const session = {sessionId: v.session, accessToken: {value: v.token, audience: m.app.appEndpointProfile.apiBase}};
const client = m.dialogue.createDialogueApiClient({
  appFetch: t.get('http').appFetch, getSessionSnapshot: () => session, sessionId: v.session});
"""

checks = Checks("web_dialogue")
shell = TestShell()
try:
    shell.wait_loaded()
    shell.wait_test_entry()
    control("POST", "/reset")

    # GET /v1/app/me through the page's client and the native transport.
    me = shell.run(FETCH + """
const http = t.keep('http', m.native.createMacNativeHttpClient(
  m.native.createMacNativeHttpBridge(window.__ZORVIK__.invoke)));
const response = await http.appFetch(api + '/me', {method: 'GET', headers: auth, ...settings});
return {status: response.status, url: response.url, redirected: response.redirected,
        cache: response.headers.get('cache-control'),
        body: await m.lib.readJsonBody(response, {limit: 16384})};
""", token=TOKEN)
    checks.check(me["ok"], f"GET /v1/app/me from the page: {me}")
    if me["ok"]:
        value = me["value"]
        checks.equal((value["status"], value["url"], value["redirected"], value["cache"]),
                     (200, "", False, "no-store"), "the response object")
        checks.equal(sorted(value["body"]), ["capabilities", "id"], "the /me body")
    sent = received()[-1]
    checks.equal((sent["method"], sent["path"], sent["fields"].get("authorization"), sent["fields"].get("x-zorvik-app")),
                 ("GET", "/v1/app/me", "Bearer " + TOKEN, "macos/1.2.3"), "what the service received")

    # An answer the native side refuses reaches the page as the client's error.
    control("POST", "/script", {"route": "GET /v1/app/me", "status": 201})
    refused = shell.run(FETCH + """
return (await t.get('http').appFetch(api + '/me', {method: 'GET', headers: auth, ...settings})).status;
""", token=TOKEN)
    checks.equal((refused["ok"], refused.get("error", {}).get("code"), refused.get("error", {}).get("serverEffect")),
                 (False, "unavailable", "unknown"), "a 201 to GET /me is refused")

    # Quote, reservation and dispatch round trip.
    session = str(uuid.uuid4())
    key = str(uuid.uuid4())
    control("POST", "/reset")
    exchange = shell.run(DIALOGUE + """
const prepared = client.prepareQuestion(v.question, v.key);
const quote = await client.quote(prepared);
const accepted = client.acceptQuote(prepared, quote, quote.maximumDebitMicroEur);
t.keep('dialogue', {client, accepted});
const reserved = await client.reserve(accepted);
const answer = await client.dispatch(accepted);
return {quote, reserved, answer};
""", token=TOKEN, session=session, key=key, question=QUESTION)
    checks.check(exchange["ok"], f"quote, reservation and dispatch: {exchange}")
    request_id = None
    if exchange["ok"]:
        value = exchange["value"]
        request_id = value["answer"]["id"]
        checks.equal((value["quote"]["allowed"], value["quote"]["maximumDebitMicroEur"]), (True, 1500000), "the quote")
        checks.equal((value["reserved"]["status"], value["reserved"]["effect"]), ("reserved", "not_dispatched"),
                     "the reservation")
        checks.equal(value["reserved"]["id"], request_id, "one request from reservation to answer")
        checks.equal((value["answer"]["status"], value["answer"]["effect"]), ("completed", "response_recorded"),
                     "the dispatched request")
        citations = value["answer"]["result"]["citations"]
        checks.equal([c["sourceUrl"] for c in citations], [LEGI], "the answer's citations")
    log = received()
    checks.equal([(r["method"], r["path"]) for r in log],
                 [("POST", "/v1/app/dialogue/quotes"), ("POST", "/v1/app/dialogue/requests"),
                  ("POST", "/v1/app/dialogue/requests/%s/dispatch" % request_id)], "the three requests")
    if len(log) == 3:
        quote_sent, reserve_sent, dispatch_sent = log
        checks.equal(quote_sent["fields"].get("idempotency-key"), key, "the quote's key")
        checks.equal(reserve_sent["fields"].get("idempotency-key"), key, "the reservation reuses the quote's key")
        checks.equal(json.loads(reserve_sent["body"]), dict(QUESTION, acceptedMaximumDebitMicroEur=1500000),
                     "the reservation body")
        checks.check("idempotency-key" not in dispatch_sent["fields"] and dispatch_sent["body"] == "{}",
                     "the dispatch carries no key and an empty object")

    # A second dispatch by the same client is refused in the page.
    again = shell.run("""
const {client, accepted} = t.get('dialogue');
return client.dispatch(accepted);
""")
    checks.equal((again["ok"], again.get("error", {}).get("code"), again.get("error", {}).get("serverEffect")),
                 (False, "already_dispatched", "not-submitted"), "a second dispatch by the same client")

    # A new client replays the reservation by its key: the service answers the
    # request as it stands, which the client then refuses to dispatch again.
    replay = shell.run(DIALOGUE + """
const prepared = client.prepareQuestion(v.question, v.key);
const quote = await client.quote(prepared);
const accepted = client.acceptQuote(prepared, quote, quote.maximumDebitMicroEur);
const replayed = await client.reserve(accepted);
const refusal = await client.dispatch(accepted).then(() => null, (e) => ({code: e.code, serverEffect: e.serverEffect}));
return {replayed, refusal};
""", token=TOKEN, session=str(uuid.uuid4()), key=key, question=QUESTION)
    checks.check(replay["ok"], f"replayed reservation: {replay}")
    if replay["ok"]:
        checks.equal((replay["value"]["replayed"]["id"], replay["value"]["replayed"]["status"]),
                     (request_id, "completed"), "the replay answers the same, completed request")
        checks.equal(replay["value"]["refusal"], {"code": "already_dispatched", "serverEffect": "not-submitted"},
                     "a completed request is not dispatched again")

    # Even a dispatch sent again past the client does not run the request twice.
    raw = shell.run(FETCH + """
const response = await t.get('http').appFetch(api + '/dialogue/requests/' + v.id + '/dispatch', {
  method: 'POST', headers: {...auth, 'content-type': 'application/json'}, body: '{}', ...settings});
return {status: response.status, body: await m.lib.readJsonBody(response)};
""", token=TOKEN, id=request_id)
    checks.check(raw["ok"] and raw["value"]["status"] == 200, f"a dispatch sent again: {raw}")
    dispatches = [(r["method"], r["path"]) for r in received()].count(
        ("POST", "/v1/app/dialogue/requests/%s/dispatch" % request_id))
    checks.equal(dispatches, 2, "dispatches the service received (the page's and the one sent past the client)")
    checks.equal(control("GET", "/service/dialogue").get(request_id), {"status": "completed", "dispatches": 1},
                 "the service ran the request once")
finally:
    shell.quit()
checks.finish()
