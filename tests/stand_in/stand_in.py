#!/usr/bin/env python3
"""A stand-in for the ZORVIK service, for tests run in an isolated network.

It answers HTTPS on the service's address with the answers the client
expects, lets a test script the next answers through a control interface
(control.py, README.md), logs what it received, and exits by itself after
--lifetime seconds so a forgotten instance never outlives its test run.
Python standard library only.
"""

import argparse
import base64
import json
import os
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control  # noqa: E402
import documents_api  # noqa: E402
import dossiers  # noqa: E402
import oauth_tokens  # noqa: E402
import service_api  # noqa: E402
import sign_in_pages  # noqa: E402
import tls_modes  # noqa: E402
import wire  # noqa: E402
from script_book import ScriptBook  # noqa: E402

HANDSHAKE_TIMEOUT_S = 10
READ_TIMEOUT_S = 60


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def answer_for(request, script, router):
    """The answer to `request`: the built-in one, reshaped by the scripted answer `script` if any.

    A scripted answer that gives content (body, body_base64, json or redirect) replaces
    the built-in answer entirely; otherwise the built-in handler runs (and
    may change the service's data) and the scripted answer only reshapes it.
    """
    script = script or {}
    if any(key in script for key in ("body", "body_base64", "json", "redirect")):
        headers = [("Content-Type", "application/json")]
        if "redirect" in script:
            status = script.get("status", 302)
            headers.append(("Location", script["redirect"]))
            body = b'{"moved":true}'
        else:
            status = script.get("status", 200)
            if "body" in script:
                body = script["body"].encode("utf-8")
            elif "body_base64" in script:
                body = base64.b64decode(script["body_base64"])
            else:
                body = json.dumps(script["json"], ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    else:
        reply = router.handle(request)
        status = script.get("status", reply.status)
        headers, body = reply.headers, reply.body

    if "headers" in script:
        headers = [tuple(field) for field in script["headers"]]
    else:
        headers = headers + [("Connection", "close")]
    removed = {name.lower() for name in script.get("remove_headers", [])}
    headers = [field for field in headers if field[0].lower() not in removed]
    headers += [tuple(field) for field in script.get("add_headers", [])]
    answer = wire.Answer(status, headers, body, script.get("reason"))
    answer.framing = script.get("length", "auto")
    answer.gzip = bool(script.get("gzip", False))
    answer.delay_ms = script.get("delay_ms", 0)
    answer.body_delay_ms = script.get("body_delay_ms", 0)
    answer.split_at = script.get("split_at")
    answer.drop = script.get("drop")
    return answer


def serve_connection(raw, peer, contexts, book, router, stopping):
    mode = book.take_tls_mode()
    connection_id = book.new_connection(mode, peer)
    sock = raw
    clean = False
    try:
        # Answers are written in a few pieces; without this, Nagle's algorithm
        # meets the client's delayed ACK and each answer waits some 40 ms.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        raw.settimeout(HANDSHAKE_TIMEOUT_S)
        sock = contexts[mode].wrap_socket(raw, server_side=True, do_handshake_on_connect=False)
        try:
            sock.do_handshake()
        except (OSError, ValueError) as error:
            book.handshake_done(connection_id, "failed: %s" % error.__class__.__name__)
            return
        book.handshake_done(connection_id, "ok")
        sock.settimeout(READ_TIMEOUT_S)
        conn = wire.Connection(sock)
        # One request per connection: the client never reuses one.
        request = wire.read_request(conn)
        if request is None:
            return
        book.log_request(connection_id, request)
        script = book.take_answer(request.method, request.path)
        clean = wire.write_answer(conn, answer_for(request, script, router), stopping)
    except wire.ClientClosed:
        book.client_closed(connection_id)
        clean = False
    except (OSError, wire.WireError):
        clean = False
    finally:
        wire.close(sock, clean)


class Listener:
    """The service's listening socket. While it refuses, the socket is closed, so a client's
    connection attempt is refused by the system (the service is gone); accepting again binds a
    new one on the same address."""

    def __init__(self, address):
        self._address = address
        self._lock = threading.Lock()
        self._open = threading.Event()
        self._socket = None
        self._bind()

    def _bind(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(self._address)
        sock.listen(128)
        self._socket = sock
        self._open.set()

    def control(self, value):
        """`{"refuse": true}` closes the socket, `{"refuse": false}` listens again."""
        if not isinstance(value, dict) or set(value) != {"refuse"} or not isinstance(value["refuse"], bool):
            raise ValueError('the body is {"refuse": true|false}')
        with self._lock:
            if value["refuse"] and self._socket is not None:
                self._open.clear()
                # shutdown wakes the accept() blocked on it; close alone may not.
                try:
                    self._socket.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self._socket.close()
                self._socket = None
            elif not value["refuse"] and self._socket is None:
                self._bind()
        return {"refusing": value["refuse"]}

    def accept(self, stopping):
        """The next connection, or None when the socket was closed meanwhile."""
        while not self._open.wait(0.05):
            if stopping.is_set():
                return None
        with self._lock:
            sock = self._socket
        if sock is None:
            return None
        try:
            return sock.accept()
        except OSError:
            return None

    def close(self):
        with self._lock:
            if self._socket is not None:
                self._socket.close()
                self._socket = None


def accept_loop(listener, contexts, book, router, stopping):
    while not stopping.is_set():
        accepted = listener.accept(stopping)
        if accepted is None:
            continue
        raw, peer = accepted
        threading.Thread(target=serve_connection, daemon=True,
                         args=(raw, peer, contexts, book, router, stopping)).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--certs", required=True, help="directory made by tools/with-stand-in.sh")
    parser.add_argument("--listen", type=address, default=("127.0.0.2", 443))
    parser.add_argument("--control", type=address, default=("127.0.0.2", 8080))
    parser.add_argument("--origin", default="https://api.zorvik.example")
    parser.add_argument("--lifetime", type=float, default=900.0, help="seconds before exiting by itself")
    args = parser.parse_args()

    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())

    contexts = tls_modes.load_contexts(args.certs)
    book = ScriptBook()
    state = service_api.ServiceState()
    router = service_api.Router()
    api = service_api.ServiceApi(state, args.origin,
                                 revoked=lambda token: oauth_tokens.is_revoked(state, token))
    api.install(router)
    tokens = oauth_tokens.OAuthTokens(state, args.origin)
    tokens.install(router)
    sign_in = sign_in_pages.SignInPages(state, args.origin)
    sign_in.install(router)
    account_dossiers = dossiers.DossiersApi(state, api.app_route, lambda: api.subject_id)
    account_dossiers.install(router)
    documents = documents_api.DocumentsApi(state, api.app_route)
    documents.install(router)

    listener = Listener(args.listen)
    views = {"/service/dialogue": api.dialogue_summary, "/service/oauth": tokens.summary,
             "/service/dossiers": account_dossiers.summary, "/service/documents": documents.summary}
    settings = {"/sign-in": sign_in.control, "/dossiers": account_dossiers.control, "/documents": documents.control,
                "/connections": listener.control}
    control_server = control.start_control(args.control, book, state, stopping, views, settings)

    threading.Thread(target=accept_loop, daemon=True,
                     args=(listener, contexts, book, router, stopping)).start()
    threading.Thread(target=control_server.serve_forever, daemon=True).start()

    stopping.wait(args.lifetime)
    stopping.set()
    listener.close()
    control_server.shutdown()
    # Connection threads may sit in scripted pauses; they are daemons.
    os._exit(0)


if __name__ == "__main__":
    main()
