"""HTTP/1.1 on one connection, written by hand.

The stand-in needs answers that a well-behaved server library refuses to write:
duplicate or oddly cased header fields, a Content-Length that lies, a body cut
off mid-way, pauses between the head and the body, a body whose end is only
the end of the connection. So requests are read and answers written here,
byte by byte, with no framework in between.
"""

import gzip
import select
import socket
import ssl
import struct
import time

MAX_HEAD_BYTES = 64 * 1024
MAX_BODY_BYTES = 64 * 1024 * 1024
READ_CHUNK = 64 * 1024


class WireError(Exception):
    """The peer sent something that is not an HTTP/1.1 request we can read."""


class Request:
    """One request as received: header fields in order, names as written."""

    def __init__(self, method, target, version, headers, body):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # list of (name, value) in the order received
        self.body = body
        path, _, query = target.partition("?")
        self.path = path
        self.query = query if "?" in target else None

    def header(self, name):
        """The first value of the field `name` (ASCII case ignored), or None."""
        wanted = name.lower()
        for field_name, value in self.headers:
            if field_name.lower() == wanted:
                return value
        return None


class Connection:
    """A socket with a read buffer, so a request can be read in pieces."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def _fill(self):
        data = self.sock.recv(READ_CHUNK)
        if not data:
            return False
        self.buffer += data
        return True

    def read_until(self, marker, limit):
        while marker not in self.buffer:
            if len(self.buffer) > limit:
                raise WireError("head too long")
            if not self._fill():
                return None
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def read_exactly(self, count):
        while len(self.buffer) < count:
            if not self._fill():
                raise WireError("body cut short")
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def send(self, data):
        if data:
            self.sock.sendall(data)


def read_request(conn):
    """The next request on `conn`, or None when the peer closed first."""
    head = conn.read_until(b"\r\n\r\n", MAX_HEAD_BYTES)
    if head is None:
        if conn.buffer:
            raise WireError("connection closed inside the head")
        return None
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
        raise WireError("bad request line")
    method, target, version = parts
    headers = []
    for line in lines[1:]:
        if line[:1] in (" ", "\t") and headers:
            name, value = headers[-1]
            headers[-1] = (name, value + " " + line.strip())
            continue
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise WireError("bad header line")
        headers.append((name, value.strip(" \t")))
    request = Request(method, target, version, headers, b"")

    expect = request.header("Expect")
    if expect is not None and expect.lower() == "100-continue":
        conn.send(b"HTTP/1.1 100 Continue\r\n\r\n")

    encoding = request.header("Transfer-Encoding")
    if encoding is not None and encoding.lower() == "chunked":
        request.body = _read_chunked(conn)
    else:
        length = request.header("Content-Length")
        if length is not None:
            if not length.isdigit() or int(length) > MAX_BODY_BYTES:
                raise WireError("bad Content-Length")
            request.body = conn.read_exactly(int(length))
    return request


def _read_chunked(conn):
    body = b""
    while True:
        size_line = conn.read_until(b"\r\n", 1024)
        if size_line is None:
            raise WireError("chunked body cut short")
        size = int(size_line.split(b";")[0].strip() or b"x", 16)
        if size == 0:
            while conn.read_until(b"\r\n", MAX_HEAD_BYTES) not in (b"", None):
                pass  # trailer fields are read and dropped
            return body
        if len(body) + size > MAX_BODY_BYTES:
            raise WireError("chunked body too long")
        body += conn.read_exactly(size)
        conn.read_exactly(2)


class Answer:
    """What to write back, and how.

    framing: "auto" (exact Content-Length unless one is already among the
    headers), "none" (no length: the body ends when the connection closes),
    "chunked" (Transfer-Encoding: chunked unless already among the headers),
    or an integer (announce that length whatever the body holds).
    drop: None, "before_headers", "after_headers" or "mid_body": close the
    connection abruptly (no TLS close_notify) at that point.
    """

    def __init__(self, status, headers, body, reason=None):
        self.status = status
        self.reason = reason
        self.headers = list(headers)
        self.body = body
        self.framing = "auto"
        self.gzip = False
        self.delay_ms = 0
        self.body_delay_ms = 0
        self.split_at = None
        self.drop = None


REASONS = {
    200: "OK", 201: "Created", 202: "Accepted", 204: "No Content",
    301: "Moved Permanently", 302: "Found", 303: "See Other",
    307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
    404: "Not Found", 405: "Method Not Allowed", 409: "Conflict",
    410: "Gone", 412: "Precondition Failed", 413: "Content Too Large",
    415: "Unsupported Media Type", 428: "Precondition Required",
    500: "Internal Server Error", 502: "Bad Gateway",
    503: "Service Unavailable", 504: "Gateway Timeout",
}


def _has(headers, name):
    return any(n.lower() == name.lower() for n, _ in headers)


def write_answer(conn, answer, stopping):
    """Writes `answer`; True when the connection may be closed cleanly.

    `stopping` is an Event: a long scripted pause ends early when it is set
    (the stand-in is shutting down).
    """
    body = answer.body
    headers = list(answer.headers)
    if answer.gzip:
        body = gzip.compress(body)
        if not _has(headers, "Content-Encoding"):
            headers.append(("Content-Encoding", "gzip"))
    framing = answer.framing
    if framing == "auto":
        if not _has(headers, "Content-Length"):
            headers.append(("Content-Length", str(len(body))))
    elif framing == "chunked":
        if not _has(headers, "Transfer-Encoding"):
            headers.append(("Transfer-Encoding", "chunked"))
    elif isinstance(framing, int):
        headers.append(("Content-Length", str(framing)))

    if _pause(answer.delay_ms, stopping, conn):
        return False
    if answer.drop == "before_headers":
        return False
    reason = answer.reason if answer.reason is not None else REASONS.get(answer.status, "Status")
    head = "HTTP/1.1 %d %s\r\n" % (answer.status, reason)
    head += "".join("%s: %s\r\n" % (n, v) for n, v in headers) + "\r\n"
    head = head.encode("latin-1")
    if answer.drop == "after_headers":
        conn.send(head)
        return _settle(stopping)

    split = answer.split_at if answer.split_at is not None else len(body) // 2
    split = max(0, min(split, len(body)))
    pieces = [body[:split], body[split:]]
    chunked = framing == "chunked"
    # What can go out at once is sent in one piece: the head with the first
    # part of the body, and the rest unless a pause or a drop comes between.
    pending = head
    for index, piece in enumerate(pieces):
        if index == 1 and (answer.drop == "mid_body" or answer.body_delay_ms):
            conn.send(pending)
            pending = b""
            if answer.drop == "mid_body":
                return _settle(stopping)
            if _pause(answer.body_delay_ms, stopping, conn):
                return False
        if chunked:
            if piece:
                pending += b"%x\r\n" % len(piece) + piece + b"\r\n"
        else:
            pending += piece
    if chunked:
        pending += b"0\r\n\r\n"
    conn.send(pending)
    return True


def _settle(stopping):
    """Lets the client read what was sent before the reset that follows.

    A reset can overtake data the peer has not read yet; the pause makes a
    drop after the head or mid-body arrive as exactly that.
    """
    stopping.wait(0.2)
    return False


class ClientClosed(Exception):
    """The client ended the connection while its answer was still to come."""


def _client_gone(sock):
    """True when the client has closed or reset its end of the connection."""
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        if not readable:
            return False
        previous = sock.gettimeout()
        sock.settimeout(0.01)
        try:
            return sock.recv(1) == b""
        finally:
            sock.settimeout(previous)
    except (socket.timeout, ssl.SSLWantReadError):
        return False
    except (OSError, ValueError):
        return True


def _pause(ms, stopping, conn=None):
    """Sleeps `ms`; True when the stand-in began stopping meanwhile. With
    `conn`, raises ClientClosed as soon as the client ends the connection."""
    if not ms or ms <= 0:
        return stopping.is_set()
    end = time.monotonic() + ms / 1000.0
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return stopping.is_set()
        if stopping.wait(min(left, 0.02)):
            return True
        if conn is not None and _client_gone(conn.sock):
            raise ClientClosed()


def close(sock, clean):
    """Closes the connection.

    A clean close sends the TLS close_notify first, so a body framed by the
    end of the connection counts as complete. An abrupt one resets the TCP
    connection: clients commonly take a plain end of stream without
    close_notify as the end of a body of unannounced length, so a drop has to
    be a reset to be seen as one.
    """
    try:
        if clean and isinstance(sock, ssl.SSLSocket):
            sock.settimeout(1.0)
            sock.unwrap()
        elif not clean:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except (OSError, ValueError):
        pass
    try:
        sock.close()
    except OSError:
        pass
