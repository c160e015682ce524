#!/usr/bin/env python3
"""Loopback servers for the HTTP client tests.

  netservers.py start STATE_DIR [--big MIB]   nginx (HTTP and HTTPS, static files) and our fault
                                              server, on free ports; writes STATE_DIR/ports.txt
  netservers.py stop STATE_DIR                stops both (by the process ids it recorded)
  netservers.py faults STATE_DIR              (internal) runs the fault server itself

Both servers end by themselves after a time limit, even when "stop" never comes.
"""
import http.server
import os
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time

LIFETIME_S = 1800          # nothing outlives half an hour, whatever happens to the test run
FAULT_MAX_REQUESTS = 5000
# Last-Modified of the static test file: 2024-03-05 10:20:30 UTC.
FIXED_MTIME = 1709634030
SMALL_SIZE = 1000000


def pattern(count, start=0):
    """The bytes every test file holds: (i * 7 + 3) mod 251, reproducible by the tests."""
    unit = bytes((i * 7 + 3) % 251 for i in range(251))
    first = start % 251
    data = (unit[first:] + unit * (count // 251 + 2))[:count]
    return data


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def make_certificates(state, root, http_port):
    """A root CA, a server certificate for localhost signed by it, and the CA's (empty) revocation
    list, served over plain HTTP at the URL that the server certificate names, as a real
    deployment would have it. The tests make the CA trusted (ca.der) for their own run."""
    ca_key, ca_pem = os.path.join(state, "ca.key"), os.path.join(state, "ca.pem")
    key, csr, pem = (os.path.join(state, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(state, "server.ext")
    run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
        "-days", "2", "-subj", "/CN=Setup Test Root CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "crlDistributionPoints=URI:http://127.0.0.1:%d/ca.crl\n" % http_port)
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", pem, "-days", "2", "-extfile", ext)
    run("openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", os.path.join(state, "ca.der"))
    ca_conf = os.path.join(state, "ca.cnf")
    with open(ca_conf, "w") as f:
        f.write("[ca]\ndefault_ca = testca\n[testca]\ndatabase = %s\ncrlnumber = %s\n"
                "default_md = sha256\ndefault_crl_days = 2\n"
                % (os.path.join(state, "index.txt"), os.path.join(state, "crlnumber")))
    open(os.path.join(state, "index.txt"), "w").close()
    with open(os.path.join(state, "crlnumber"), "w") as f:
        f.write("01\n")
    crl_pem = os.path.join(state, "ca.crl.pem")
    run("openssl", "ca", "-config", ca_conf, "-gencrl", "-keyfile", ca_key, "-cert", ca_pem, "-out", crl_pem)
    run("openssl", "crl", "-in", crl_pem, "-outform", "DER", "-out", os.path.join(root, "ca.crl"))
    return pem, key


def write_files(root, big_mib):
    os.makedirs(root, exist_ok=True)
    small = os.path.join(root, "small.bin")
    with open(small, "wb") as f:
        f.write(pattern(SMALL_SIZE))
    os.utime(small, (FIXED_MTIME, FIXED_MTIME))
    with open(os.path.join(root, "five.bin"), "wb") as f:
        f.write(pattern(5))
    if big_mib:
        big = os.path.join(root, "big.bin")
        if not os.path.exists(big) or os.path.getsize(big) != big_mib << 20:
            with open(big, "wb") as f:
                block = pattern(1 << 20)
                for _ in range(big_mib):
                    f.write(block)


NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {state}/nginx.pid;
error_log {state}/nginx-error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log {state}/nginx-access.log;
  client_body_temp_path {state}/tmp-body;
  proxy_temp_path {state}/tmp-proxy;
  fastcgi_temp_path {state}/tmp-fastcgi;
  uwsgi_temp_path {state}/tmp-uwsgi;
  scgi_temp_path {state}/tmp-scgi;
  default_type application/octet-stream;
  sendfile on;
  server {{
    listen 127.0.0.1:{http};
    root {root};
    location = /redirect/tosecure {{ return 302 https://localhost:{https}/five.bin; }}
  }}
  server {{
    listen 127.0.0.1:{https} ssl;
    server_name localhost;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {root};
    location = /redirect/tohttp {{ return 302 http://127.0.0.1:{http}/five.bin; }}
    location = /redirect/tohttps {{ return 301 https://localhost:{https}/five.bin; }}
  }}
}}
"""


def spawn(args, log):
    with open(log, "ab") as out:
        # A session of its own: "stop" ends the whole group, and nothing holds ctest's pipes.
        return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)


def start(state, big_mib):
    state = os.path.abspath(state)
    os.makedirs(state, exist_ok=True)
    stop(state)
    root = os.path.join(state, "www")
    write_files(root, big_mib)
    ports = {"http": free_port(), "https": free_port(), "fault": free_port()}
    cert, key = make_certificates(state, root, ports["http"])
    conf = os.path.join(state, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(state=state, root=root, cert=cert, key=key, **ports))
    nginx = spawn(["timeout", "--kill-after=5", str(LIFETIME_S), "nginx", "-p", state, "-c", conf],
                  os.path.join(state, "nginx.out"))
    faults = spawn([sys.executable, os.path.abspath(__file__), "faults", state, str(ports["fault"])],
                   os.path.join(state, "faults.out"))
    with open(os.path.join(state, "pids.txt"), "w") as f:
        f.write("%d\n%d\n" % (nginx.pid, faults.pid))
    for name, port in ports.items():
        if not wait_for_port(port):
            sys.stderr.write("netservers: the %s server did not start on port %d\n" % (name, port))
            stop(state)
            return 1
    with open(os.path.join(state, "ports.txt"), "w") as f:
        for name, port in ports.items():
            f.write("%s=%d\n" % (name, port))
    print("netservers: http %(http)d, https %(https)d, faults %(fault)d" % ports)
    return 0


def stop(state):
    pids_file = os.path.join(os.path.abspath(state), "pids.txt")
    if not os.path.exists(pids_file):
        return 0
    with open(pids_file) as f:
        pids = [int(line) for line in f if line.strip()]
    for pid in pids:
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    for pid in pids:
        while time.monotonic() < deadline:
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    break
            except ChildProcessError:
                pass  # not our child (started by an earlier "start"): probe instead
            try:
                os.killpg(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    os.remove(pids_file)
    ports = os.path.join(os.path.abspath(state), "ports.txt")
    if os.path.exists(ports):
        os.remove(ports)
    print("netservers: stopped")
    return 0


# ---- the fault server ----

ERROR_PAGE = (b"<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
              b"<center><h1>404 Not Found</h1></center>\r\n</body>\r\n</html>\r\n")
LAST_MODIFIED = "Tue, 05 Mar 2024 10:20:30 GMT"


class FaultHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # a silent client does not hold a thread for long

    def log_message(self, *args):
        pass

    def numbers(self):
        return [int(part) for part in self.path.strip("/").split("/")[1:] if part.isdigit()]

    def head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        self.server.count_request()
        kind = self.path.strip("/").split("/")[0]
        n = self.numbers()
        self.close_connection = True
        try:
            if kind == "nolength" and len(n) == 1:
                # Content of n bytes, no Content-Length: the end of the body is the end of the connection.
                self.head(200, [("Connection", "close")])
                self.wfile.write(pattern(n[0]))
            elif kind == "short" and len(n) == 2:
                # Announces n[0] bytes, sends n[1] and closes.
                self.head(200, [("Content-Length", str(n[0])), ("Last-Modified", LAST_MODIFIED),
                                ("Connection", "close")])
                self.wfile.write(pattern(n[1]))
            elif kind == "drip" and len(n) == 3:
                # n[0] bytes in pieces of n[1], one piece every n[2] ms.
                total, piece, pause = n[0], max(1, n[1]), min(n[2], 1000)
                self.head(200, [("Content-Length", str(total)), ("Connection", "close")])
                for start in range(0, total, piece):
                    self.wfile.write(pattern(min(piece, total - start), start))
                    self.wfile.flush()
                    time.sleep(pause / 1000.0)
            elif kind == "silent" and len(n) >= 1:
                # Takes the request and answers nothing for n[0] seconds.
                time.sleep(min(n[0], LIFETIME_S))
            elif kind == "trickle" and len(n) >= 1:
                # Announces 10,000,000 bytes and sends one every n[0] ms, until the client goes.
                self.head(200, [("Content-Length", "10000000"), ("Connection", "close")])
                for start in range(0, 10000000):
                    self.wfile.write(pattern(1, start))
                    self.wfile.flush()
                    time.sleep(max(n[0], 1) / 1000.0)
            elif kind == "stall" and len(n) >= 3:
                # Announces n[0] bytes, sends n[1] and then nothing for n[2] seconds.
                self.head(200, [("Content-Length", str(n[0])), ("Connection", "close")])
                self.wfile.write(pattern(n[1]))
                self.wfile.flush()
                time.sleep(min(n[2], LIFETIME_S))
            elif kind == "reset" and len(n) == 2:
                # Announces n[0] bytes, sends n[1] and resets the connection (no orderly close).
                self.head(200, [("Content-Length", str(n[0]))])
                self.wfile.write(pattern(n[1]))
                self.wfile.flush()
                time.sleep(0.2)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            elif kind == "hop" and len(n) == 1:
                # A chain of redirects with relative targets: /hop/n leads to /hop/n-1, /hop/0 is
                # five bytes.
                if n[0] > 0:
                    self.head(302, [("Location", "/hop/%d" % (n[0] - 1)), ("Content-Length", "0"),
                                    ("Connection", "close")])
                else:
                    self.head(200, [("Content-Length", "5"), ("Connection", "close")])
                    self.wfile.write(pattern(5))
            elif kind == "dir":
                # A target relative to the answering folder: /dir/a/b leads to /dir/a/five.
                if self.path.endswith("/five"):
                    self.head(200, [("Content-Length", "5"), ("Connection", "close")])
                    self.wfile.write(pattern(5))
                else:
                    self.head(302, [("Location", "five"), ("Content-Length", "0"), ("Connection", "close")])
            elif kind == "goto" and len(self.path.strip("/").split("/")) >= 2:
                # A redirect to a fixed target: /goto/file, /goto/ftp, /goto/loop.
                targets = {"file": "file:///C:/windows/win.ini", "ftp": "ftp://127.0.0.1/x.bin",
                           "loop": "/goto/loop"}
                target = targets.get(self.path.strip("/").split("/")[1])
                if target is None:
                    self.head(404, [("Content-Length", "0"), ("Connection", "close")])
                else:
                    self.head(302, [("Location", target), ("Content-Length", "0"), ("Connection", "close")])
            elif kind == "zero":
                self.head(200, [("Content-Length", "0")])
            elif kind == "welcome":
                body = b"<HTML><HEAD><TITLE>Welcome</TITLE></HEAD><BODY>Portal</BODY></HTML>"
                self.head(200, [("Content-Length", str(len(body))), ("Content-Type", "text/html")])
                self.wfile.write(body)
            else:
                self.head(404, [("Content-Length", str(len(ERROR_PAGE))), ("Content-Type", "text/html")])
                self.wfile.write(ERROR_PAGE)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client closed early, as a probe or an aborted download does


class FaultServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), FaultHandler)
        self.requests = 0
        self.lock = threading.Lock()

    def count_request(self):
        with self.lock:
            self.requests += 1


def serve_faults(state, port):
    server = FaultServer(port)
    server.timeout = 1.0
    deadline = time.monotonic() + LIFETIME_S
    while time.monotonic() < deadline and server.requests < FAULT_MAX_REQUESTS:
        server.handle_request()
    server.server_close()
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "start":
        big = int(argv[4]) if len(argv) >= 5 and argv[3] == "--big" else 0
        return start(argv[2], big)
    if len(argv) == 3 and argv[1] == "stop":
        return stop(argv[2])
    if len(argv) == 4 and argv[1] == "faults":
        return serve_faults(argv[2], int(argv[3]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
