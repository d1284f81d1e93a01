"""For the server's own tests: runs testserver.py as its own process on a free
port and talks to it as a minimal client would."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wirecodec  # noqa: E402


class ServerProcess:
    def __init__(self, scenario=None, args=(), tls=False):
        self.folder = tempfile.mkdtemp(prefix='testserver-selftest-')
        self.port_file = os.path.join(self.folder, 'port')
        self.log_file = os.path.join(self.folder, 'log')
        # Byte code is kept only where a cache folder outside the sources is
        # set (ctest sets one), never beside the sources.
        keep = [] if sys.pycache_prefix else ['-B']
        argv = [sys.executable] + keep + [os.path.join(HERE, 'testserver.py'), '--port', '0',
                '--port-file', self.port_file, '--log', self.log_file, '--watch-stdin',
                '--idle-timeout', '10']
        if scenario is not None:
            path = os.path.join(self.folder, 'scenario.json')
            with open(path, 'w', encoding='utf-8') as f:
                json.dump(scenario, f)
            argv += ['--script', path]
        if tls:
            argv += ['--tls', '--cert-dir', self.folder]
        argv += list(args)
        with open(os.path.join(self.folder, 'output'), 'wb') as output:
            self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                         stderr=output)
        self.info = {}
        deadline = time.monotonic() + 60
        while not os.path.exists(self.port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError('server did not start: ' + self.log())
            time.sleep(0.01)
        with open(self.port_file, encoding='utf-8') as f:
            for line in f:
                key, _, value = line.strip().partition(' ')
                self.info[key] = value
        self.port = int(self.info['port'])

    def log(self):
        text = ''
        for name in ('log', 'output'):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path, encoding='utf-8', errors='replace') as f:
                    text += f.read()
        return text

    def wait_log(self, words, timeout=10):
        """The log once it holds `words` (the server writes after the fact)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.log()
            if words in text:
                return text
            time.sleep(0.01)
        return self.log()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def connect(self, tls=False):
        sock = socket.create_connection(('127.0.0.1', self.port), timeout=10)
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            sock = ctx.wrap_socket(sock, server_hostname='localhost')
        return WireClient(sock)


class WireClient:
    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()
        self.inflater = None
        self.deflater = None

    def send_raw(self, data):
        if self.deflater is not None:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_SYNC_FLUSH)
        self.sock.sendall(data)

    def send(self, *pairs):
        self.send_raw(wirecodec.encode_message([(n.encode(), v if isinstance(v, bytes)
                                                 else v.encode()) for n, v in pairs]))

    def call(self, func, *pairs):
        self.send(*(list(pairs) + [('func', func)]))

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            return False
        if self.inflater is not None:
            data = self.inflater.decompress(data)
        self.buf += data
        return True

    def _read(self, n):
        while len(self.buf) < n:
            if not self._fill():
                return None
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    def recv(self):
        """The next message as [(name, value)] with str names, or None at EOF."""
        hdr = self._read(5)
        if hdr is None:
            return None
        body = self._read(wirecodec.check_header(hdr))
        if body is None:
            return None
        return [(n.decode(), v) for n, v in wirecodec.decode_body(body)]

    def start_inflate(self):
        self.inflater = zlib.decompressobj(-15)
        self.buf = bytearray(self.inflater.decompress(bytes(self.buf)))

    def start_deflate(self):
        self.deflater = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)

    def recv_until(self, func):
        """Messages up to and including the first call of `func`."""
        got = []
        while True:
            m = self.recv()
            if m is None:
                return got
            got.append(m)
            if func_of(m) == func:
                return got

    def read_all(self):
        data = b''
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        return data

    def close(self):
        self.sock.close()


def func_of(message):
    for n, v in message:
        if n == 'func':
            return v.decode()
    return None


def var(message, name):
    for n, v in message:
        if n == name:
            return v
    return None
