"""The control interface: plain HTTP with JSON bodies, for tests only.

  GET  /health     {"ok": true} once the service listens
  POST /script     one answer object, or {"answers": [...]}: queue answers
  GET  /script     the answers still pending
  POST /tls        {"mode": "good"|"untrusted"|"wrong_host", "connections": N}
  GET  /log        {"requests": [...], "connections": [...]}
  POST /reset      forget answers, certificate mode, log and service data
  POST /shutdown   stop the stand-in
  GET  /service/dialogue   per dialogue request: its status and how often it ran
  POST /sign-in            how the authorize page answers (sign_in_pages.py)
  POST /documents          store a document in a dossier (documents_api.py)
  GET  /service/documents  the records each dossier holds
  POST /connections        {"refuse": true|false}: refuse connections to the service, or accept again
README.md gives the fields of an answer.
"""

import http.server
import json

from script_book import ScriptError


def make_handler(book, state, stopping, views, settings):
    class ControlHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass  # the stand-in's own log is the request log

        def _reply(self, status, value):
            body = json.dumps(value, ensure_ascii=False).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _body(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            return json.loads(raw.decode("utf-8")) if raw else {}

        def do_GET(self):
            if self.path == "/health":
                self._reply(200, {"ok": True})
            elif self.path == "/log":
                self._reply(200, book.log())
            elif self.path == "/script":
                self._reply(200, {"pending": book.pending()})
            elif self.path in views:
                self._reply(200, views[self.path]())
            else:
                self._reply(404, {"error": "no such control route"})

        def do_POST(self):
            try:
                value = self._body()
                if self.path == "/script":
                    answers = value["answers"] if isinstance(value, dict) and "answers" in value else [value]
                    if not isinstance(answers, list):
                        raise ScriptError("answers is a list")
                    self._reply(200, {"queued": book.add_answers(answers)})
                elif self.path == "/tls":
                    if not isinstance(value, dict) or set(value) - {"mode", "connections"}:
                        raise ScriptError("keys: mode, connections")
                    book.set_tls(value.get("mode"), value.get("connections"))
                    self._reply(200, {"ok": True})
                elif self.path == "/reset":
                    book.reset()
                    state.reset()
                    self._reply(200, {"ok": True})
                elif self.path == "/shutdown":
                    self._reply(200, {"ok": True})
                    stopping.set()
                elif self.path in settings:
                    self._reply(200, settings[self.path](value))
                else:
                    self._reply(404, {"error": "no such control route"})
            except (ScriptError, ValueError, KeyError, TypeError) as error:
                self._reply(400, {"error": str(error)})

    return ControlHandler


def start_control(address, book, state, stopping, views=None, settings=None):
    """`views`: read-only control routes, path to a function answering a JSON
    value. `settings`: a service area's own POST routes, path to a function of
    the posted JSON value answering a JSON value (ValueError: a 400)."""
    server = http.server.ThreadingHTTPServer(address, make_handler(book, state, stopping, views or {},
                                                                   settings or {}))
    server.daemon_threads = True
    return server
