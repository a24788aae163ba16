"""Server certificates the stand-in can present.

tools/with-stand-in.sh makes them with the openssl CLI:
  good        the service host, signed by the test CA that the isolated
              machine trusts;
  untrusted   the service host, signed by a second CA that nothing trusts;
  wrong_host  another host name, signed by the trusted test CA;
  tls11       the good certificate, but TLS 1.1 at most (clients that
              still accept it must be told so by their own configuration).
Each connection gets the context of the mode in force when it was accepted.
"""

import os
import ssl
import warnings

FILES = {
    "good": ("server.pem", "server.key"),
    "untrusted": ("untrusted.pem", "untrusted.key"),
    "wrong_host": ("wrong_host.pem", "wrong_host.key"),
    "tls11": ("server.pem", "server.key"),
}


def load_contexts(cert_dir):
    contexts = {}
    for mode, (cert, key) in FILES.items():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if mode == "tls11":
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                context.minimum_version = ssl.TLSVersion.TLSv1
                context.maximum_version = ssl.TLSVersion.TLSv1_1
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        else:
            context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(os.path.join(cert_dir, cert), os.path.join(cert_dir, key))
        # HTTP/1.1 only: the answers are written by hand on the wire.
        context.set_alpn_protocols(["http/1.1"])
        contexts[mode] = context
    return contexts
