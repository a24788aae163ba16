"""What tests asked the stand-in to do next, and what it received.

One lock guards everything here; the service threads and the control
interface only meet through this object.
"""

import base64
import fnmatch
import threading
import time

TLS_MODES = ("good", "untrusted", "wrong_host", "tls11")

# Keys of one scripted answer (see README.md).
ANSWER_KEYS = {
    "route", "count", "always", "status", "reason", "headers", "add_headers", "remove_headers",
    "body", "body_base64", "json", "redirect", "length", "gzip", "delay_ms",
    "body_delay_ms", "split_at", "drop",
}
CONTENT_KEYS = ("body", "body_base64", "json", "redirect")
DROPS = (None, "before_headers", "after_headers", "mid_body")


class ScriptError(ValueError):
    """A scripted answer that the stand-in cannot carry out."""


def check_answer(answer):
    """Refuses a malformed script up front, so a test learns of its own typo."""
    if not isinstance(answer, dict):
        raise ScriptError("an answer is a JSON object")
    unknown = set(answer) - ANSWER_KEYS
    if unknown:
        raise ScriptError("unknown keys: %s" % ", ".join(sorted(unknown)))
    if not isinstance(answer.get("route", "*"), str):
        raise ScriptError("route is a text")
    count = answer.get("count", 1)
    if not isinstance(count, int) or isinstance(count, bool) or count < 1:
        raise ScriptError("count is a positive integer")
    if sum(1 for key in CONTENT_KEYS if key in answer) > 1:
        raise ScriptError("give at most one of body, body_base64, json, redirect")
    if "status" in answer and not (isinstance(answer["status"], int) and 100 <= answer["status"] <= 999):
        raise ScriptError("status is an integer from 100 to 999")
    for key in ("headers", "add_headers"):
        if key in answer:
            fields = answer[key]
            if not isinstance(fields, list) or not all(
                    isinstance(f, list) and len(f) == 2 and all(isinstance(x, str) for x in f)
                    for f in fields):
                raise ScriptError("%s is a list of [name, value] pairs" % key)
    removed = answer.get("remove_headers", [])
    if not isinstance(removed, list) or not all(isinstance(name, str) for name in removed):
        raise ScriptError("remove_headers is a list of names")
    length = answer.get("length", "auto")
    if length not in ("auto", "none", "chunked") and not (
            isinstance(length, int) and not isinstance(length, bool) and length >= 0):
        raise ScriptError('length is "auto", "none", "chunked" or a byte count')
    if answer.get("drop") not in DROPS:
        raise ScriptError("drop is before_headers, after_headers or mid_body")
    for key in ("delay_ms", "body_delay_ms", "split_at"):
        value = answer.get(key, 0)
        if value is not None and (not isinstance(value, int) or isinstance(value, bool) or value < 0):
            raise ScriptError("%s is a non-negative integer" % key)
    if "body_base64" in answer:
        try:
            base64.b64decode(answer["body_base64"], validate=True)
        except (ValueError, TypeError) as error:
            raise ScriptError("body_base64 does not decode") from error


class ScriptBook:
    def __init__(self):
        self._lock = threading.Lock()
        self._started = time.monotonic()
        self.reset()

    def reset(self):
        with self._lock:
            self._answers = []  # [pattern, answer, remaining or None for always]
            self._tls_mode = "good"
            self._tls_remaining = None  # None: the mode stays until changed
            self._requests = []
            self._connections = []

    # Scripted answers -------------------------------------------------------

    def add_answers(self, specs):
        for answer in specs:
            check_answer(answer)
        with self._lock:
            for answer in specs:
                remaining = None if answer.get("always") else answer.get("count", 1)
                self._answers.append([answer.get("route", "*"), answer, remaining])
        return len(specs)

    def take_answer(self, method, path):
        """The first pending answer whose route matches, used up by one."""
        key = "%s %s" % (method, path)
        with self._lock:
            for index, (pattern, answer, remaining) in enumerate(self._answers):
                if pattern == "*" or fnmatch.fnmatchcase(key, pattern):
                    if remaining is not None:
                        if remaining <= 1:
                            del self._answers[index]
                        else:
                            self._answers[index][2] = remaining - 1
                    return answer
        return None

    def pending(self):
        with self._lock:
            return [{"route": p, "remaining": r, "answer": s} for p, s, r in self._answers]

    # Certificates --------------------------------------------------------------

    def set_tls(self, mode, connections):
        if mode not in TLS_MODES:
            raise ScriptError("mode is one of %s" % ", ".join(TLS_MODES))
        if connections is not None and (not isinstance(connections, int)
                                        or isinstance(connections, bool) or connections < 1):
            raise ScriptError("connections is a positive integer")
        with self._lock:
            self._tls_mode = mode
            self._tls_remaining = connections

    def take_tls_mode(self):
        """The certificate for one new connection; a counted mode wears off."""
        with self._lock:
            mode = self._tls_mode
            if self._tls_remaining is not None:
                self._tls_remaining -= 1
                if self._tls_remaining <= 0:
                    self._tls_mode, self._tls_remaining = "good", None
            return mode

    # Log -----------------------------------------------------------------------

    def _now_ms(self):
        return int((time.monotonic() - self._started) * 1000)

    def new_connection(self, tls_mode, peer):
        with self._lock:
            record = {"id": len(self._connections) + 1, "tls": tls_mode,
                      "peer": "%s:%d" % peer, "handshake": "pending", "at_ms": self._now_ms(),
                      "client_closed_at_ms": None}
            self._connections.append(record)
            return record["id"]

    def handshake_done(self, connection, outcome):
        with self._lock:
            self._connections[connection - 1]["handshake"] = outcome

    def client_closed(self, connection):
        """The client ended the connection before its answer was complete."""
        with self._lock:
            if 0 < connection <= len(self._connections):
                self._connections[connection - 1]["client_closed_at_ms"] = self._now_ms()

    def log_request(self, connection, request):
        try:
            text = request.body.decode("utf-8")
        except UnicodeDecodeError:
            text = None
        with self._lock:
            self._requests.append({
                "seq": len(self._requests) + 1,
                "connection": connection,
                "at_ms": self._now_ms(),
                "method": request.method,
                "target": request.target,
                "path": request.path,
                "query": request.query,
                "version": request.version,
                "headers": [[n, v] for n, v in request.headers],
                "body": text,
                "body_base64": base64.b64encode(request.body).decode("ascii"),
                "body_length": len(request.body),
            })

    def log(self):
        with self._lock:
            return {"requests": list(self._requests), "connections": list(self._connections)}
