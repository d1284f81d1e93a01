#!/usr/bin/env python3
"""Loopback test server: plays the server's side of the client/server wire for
the C++ tests (framing, variables, the command conversation, flow control,
compression, TLS, ticket challenges and file delivery from an in-memory
depot).  Standard library only.  README.md in this folder describes the
options and the scenario file.

Every received message is logged on one line, so a test can assert exactly
what the client sent; every fault (a bad frame from the client, a timeout, an
unexpected reply) is logged with the word "fault" and ends the connection.
"""

import argparse
import collections
import hashlib
import json
import os
import socket
import select
import ssl
import struct
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wirecodec  # noqa: E402
import depot as depotmod  # noqa: E402
import failures  # noqa: E402
import merges  # noqa: E402
import reconciles  # noqa: E402
import resolves  # noqa: E402
import sends  # noqa: E402
import specforms  # noqa: E402
import speclistings  # noqa: E402
import submits  # noqa: E402
import transfers  # noqa: E402
from messages import (PLAIN_BYTES, Scenario, error_vars, escape_bytes, func_of,  # noqa: E402
                      lookup, named, to_bytes, to_pairs)


# ---------------------------------------------------------------------------
# Log


class Log:
    def __init__(self, path, max_value):
        self.lock = threading.Lock()
        self.max_value = max_value
        # A log file is written unbuffered: each line is one write of its
        # own, which a test waiting for it sees at once.
        self.file = open(path, 'ab', buffering=0) if path else None
        self.out = sys.stderr

    def line(self, text):
        if self.file is None:
            with self.lock:
                self.out.write(text + '\n')
                self.out.flush()
            return
        data = memoryview((text + '\n').encode('utf-8'))
        with self.lock:
            while data:
                data = data[self.file.write(data):]

    def escape(self, data, limit=True):
        if limit and len(data) > self.max_value:
            return escape_bytes(data[:self.max_value]) + '...<%d bytes>' % len(data)
        return escape_bytes(data)

    def message(self, cid, kind, pairs):
        # Every message is logged: most are plain bytes throughout, and those
        # are joined and checked in a few C-level calls; the separators are
        # the only "=" and " " then.
        try:
            raw = b' '.join(map(b'='.join, pairs))
        except TypeError:
            raw = None
        if raw is not None and (len(raw) <= self.max_value or
                                not any(len(v) > self.max_value for _, v in pairs)):
            if raw.translate(None, PLAIN_BYTES) == (b'= ' * len(pairs))[:-1]:
                self.line('c%d %s %s' % (cid, kind, raw.decode('ascii')))
                return
        parts = ['%s=%s' % (escape_bytes(n), self.escape(v)) for n, v in pairs]
        self.line('c%d %s %s' % (cid, kind, ' '.join(parts)))


# ---------------------------------------------------------------------------
# One connection


class ConnectionEnd(Exception):
    """Ends a connection; the text is logged (a fault when .fault)."""

    def __init__(self, text, fault=True):
        Exception.__init__(self, text)
        self.fault = fault


class Connection:
    def __init__(self, server, sock, cid):
        self.server = server
        self.sock = sock
        self.cid = cid
        self.log = server.log
        self.scenario = server.scenario_for(cid)
        self.buf = bytearray()       # received bytes, inflated when the direction is compressed
        self.inflater = None
        self.deflater = None
        self.pending = collections.deque()
        self.protocol_sent = False
        self.client_protocol = None
        self.released2 = False
        self.handle_count = 0
        self.stall_budget = None     # bytes still sent before a stall, when one is set
        self.stall_cuts = False      # the stall closes the link instead of keeping it silent
        self.stall_bytes = 0         # the budget the stall was set with
        self.cut_held = None         # the answer held back until its end, for a cut before it
        self.cut_before_end = 0
        self.frame_fault = None      # [function, announced length, times left or 0]
        self.ahead = None            # [functions, what to send in front of one] (hostiles.py)
        self.command_name = None
        self.drip = None             # [bytes still sent at full speed, bytes per second]
        self.dripped = 0
        self.endless = None          # (interval ms, message length) in place of the release
        self.sock.settimeout(server.options.idle_timeout)

    # -- bytes ------------------------------------------------------------

    def note(self, text):
        self.log.line('c%d %s' % (self.cid, text))

    def fill(self):
        """Reads more bytes into the buffer; False on end of input."""
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            raise ConnectionEnd('timeout: no input for %gs' % self.sock.gettimeout())
        except (ssl.SSLEOFError, ssl.SSLZeroReturnError, ConnectionResetError):
            # A TLS peer that closes without a close-notify has still ended.
            return False
        except (ssl.SSLError, OSError) as e:
            raise ConnectionEnd('receive failed: %s' % e)
        if not data:
            return False
        if self.inflater is not None:
            try:
                data = self.inflater.decompress(data)
            except zlib.error as e:
                raise ConnectionEnd('inflate failed: %s' % e)
            if self.inflater.eof:
                raise ConnectionEnd('inflate failed: the compressed stream ended')
        self.buf += data
        return True

    def read_exact(self, n):
        while len(self.buf) < n:
            if not self.fill():
                got = len(self.buf)
                return None, got
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data, n

    def start_inflate(self):
        if self.inflater is not None:
            return
        self.inflater = zlib.decompressobj(-15)
        rest = bytes(self.buf)
        try:
            self.buf = bytearray(self.inflater.decompress(rest))
        except zlib.error as e:
            raise ConnectionEnd('inflate failed: %s' % e)
        self.note('receive direction compressed')

    def start_deflate(self):
        if self.deflater is None:
            self.deflater = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)
            self.note('send direction compressed')

    def stall_after(self, n, cut=False):
        """Sends only n more bytes, then stays silent, or with cut closes the
        link (see failures.py)."""
        self.stall_budget = n
        self.stall_cuts = cut
        self.stall_bytes = n

    def cut_before_answer_end(self, n):
        """Holds the command's answer back and, at its end, sends all but
        its last n bytes and closes the link (see failures.py)."""
        self.cut_held = bytearray()
        self.cut_before_end = n

    def cut_held_answer(self):
        if self.cut_held is None:
            return
        held, self.cut_held = bytes(self.cut_held), None
        # The budget is never above what is sent, so the send ends the link.
        self.stall_after(max(0, len(held) - self.cut_before_end), cut=True)
        self.send_raw(held, compressed=True)

    def cut_link(self, sent):
        # The bytes sent go out before the end of the stream.
        self.shutdown_write()
        raise ConnectionEnd('cut after %d bytes' % sent, fault=False)

    def drip_after(self, n, rate):
        """Sends the rest of the connection at rate bytes per second after n
        more bytes (see hostiles.py)."""
        self.note('drip %d bytes/s after %d bytes' % (rate, n))
        self.drip = [n, rate]

    def send_dripped(self, data):
        first, rate = self.drip
        if first:
            head, data = data[:first], data[first:]
            self.drip[0] -= len(head)
            self.sock.sendall(head)
        piece = max(1, rate // 10)
        for i in range(0, len(data), piece):
            chunk = data[i:i + piece]
            time.sleep(len(chunk) / rate)
            try:
                self.sock.sendall(chunk)
            except (ssl.SSLError, OSError):
                self.note('drip ended by the client after %d bytes' % self.dripped)
                raise ConnectionEnd('drip ended', fault=False)
            self.dripped += len(chunk)

    def endless_answer(self, interval, length):
        """In place of the command's release, messages without end (see
        hostiles.py)."""
        self.note('endless answer every %d ms' % interval)
        self.endless = (interval, length)

    def send_endless(self):
        interval, length = self.endless
        self.endless = None
        sent = 0
        line = error_vars({'fmt': 'x' * length, 'severity': 1})
        while True:
            try:
                self.call('client-Message', line)
            except ConnectionEnd:
                self.note('endless answer ended by the client after %d messages' % sent)
                raise ConnectionEnd('endless answer ended', fault=False)
            sent += 1
            # Milestones a test can wait for: the answer is under way by then
            # on the client's side too, not only on this one.
            if sent in (1, 10, 100, 1000):
                self.note('endless answer: %d messages sent' % sent)
            time.sleep(interval / 1000.0)

    def frame_in_place_of(self, func, length, times):
        """Replaces messages calling func by frames announcing length body
        bytes (see failures.py)."""
        self.frame_fault = [func.encode(), length, times]

    def ahead_of(self, func, sender):
        """Runs sender right before the first message calling func (a
        name, or a tuple of names)."""
        names = func if isinstance(func, tuple) else (func,)
        self.ahead = [{name.encode() for name in names}, sender]

    def send_long_frame(self, pairs, length):
        """The message padded to length body bytes, streamed in pieces."""
        func = dict(pairs).get(b'func', b'')
        body = wirecodec.encode_body(pairs)
        pad = length - len(body) - len(wirecodec.encode_var(b'pad', b''))
        if pad < 0:
            raise ConnectionEnd('a frame of %d bytes cannot hold %s' % (length, func.decode()))
        self.note('frame %d in place of %s' % (length, func.decode()))
        self.send_raw(wirecodec.header(length) + body + b'pad\0' + struct.pack('<I', pad))
        piece = b'x' * min(pad, 1 << 20)
        left = pad
        while left:
            n = min(left, len(piece))
            self.send_raw(piece[:n])
            left -= n
        self.send_raw(b'\0')

    def send_raw(self, data, compressed=False):
        if self.deflater is not None and not compressed:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_SYNC_FLUSH)
        if self.cut_held is not None:
            self.cut_held += data
            return
        stall = self.stall_budget is not None and len(data) >= self.stall_budget
        if stall:
            data = data[:self.stall_budget]
        elif self.stall_budget is not None:
            self.stall_budget -= len(data)
        try:
            if self.drip is not None:
                self.send_dripped(data)
            else:
                self.sock.sendall(data)
        except socket.timeout:
            raise ConnectionEnd('timeout: client does not read')
        except (ssl.SSLError, OSError) as e:
            raise ConnectionEnd('send failed: %s' % e)
        if stall:
            self.stall_budget = None
            if self.stall_cuts:
                self.cut_link(self.stall_bytes)
            self.note('stalled')
            self.drain()

    def send(self, pairs):
        ahead = self.ahead
        if ahead is not None and dict(pairs).get(b'func') in ahead[0]:
            self.ahead = None
            ahead[1]()
        self.log.message(self.cid, 'send', pairs)
        fault = self.frame_fault
        if fault is not None and dict(pairs).get(b'func') == fault[0]:
            if fault[2] == 1:
                self.frame_fault = None
            elif fault[2] > 1:
                fault[2] -= 1
            self.send_long_frame(pairs, fault[1])
            return
        self.send_raw(wirecodec.encode_message(pairs))

    def call(self, func, pairs=()):
        self.send(list(pairs) + [(b'func', func.encode() if isinstance(func, str) else func)])

    # -- messages ---------------------------------------------------------

    def receive(self):
        """The next message from the wire, or None at a clean end of input."""
        hdr, got = self.read_exact(wirecodec.HEADER_SIZE)
        if hdr is None:
            if got:
                raise ConnectionEnd('cut header: %d of 5 bytes' % got)
            return None
        try:
            length = wirecodec.check_header(hdr)
        except wirecodec.WireFault as e:
            raise ConnectionEnd(str(e))
        body, got = self.read_exact(length)
        if body is None:
            raise ConnectionEnd('partial message read: body of %d bytes cut after %d'
                                % (length, got))
        try:
            pairs = wirecodec.decode_body(body)
        except wirecodec.WireFault as e:
            if e.pairs:
                self.log.message(self.cid, 'recv-partial', e.pairs)
            raise ConnectionEnd(str(e))
        self.log.message(self.cid, 'recv', pairs)
        return pairs

    def handle_flow(self, pairs):
        """Answers what needs an answer at once, wherever it arrives.  True
        when the message was consumed."""
        func = func_of(pairs)
        if func == 'flush1':
            self.call('flush2', named(pairs))
            return True
        if func == 'flush2':
            return True
        if func == 'compress2':
            self.start_inflate()
            return True
        if func == 'compress1':
            self.start_inflate()
            self.call('compress2')
            self.start_deflate()
            return True
        return False

    def next_message(self):
        if self.pending:
            return self.pending.popleft()
        return self.receive()

    def expect(self, func, check=None):
        """Reads until the client calls `func` (or one of a list); flow-control
        messages are answered, and everything else waits its turn in order."""
        names = func if isinstance(func, list) else [func]
        while True:
            pairs = self.receive()
            if pairs is None:
                raise ConnectionEnd('end of input while waiting for %s' % ' or '.join(names))
            got = func_of(pairs)
            if got in names:
                if check:
                    self.check_vars(got, pairs, check)
                return pairs
            if got in ('flush1', 'compress1', 'compress2'):
                self.handle_flow(pairs)
                continue
            if got == 'flush2':
                continue
            self.pending.append(pairs)

    def check_vars(self, func, pairs, check):
        for name, value in check.items():
            got = lookup(pairs, name)
            want = None if value is None else to_bytes(value)
            if got != want:
                self.note('mismatch: %s %s=%s expected %s'
                          % (func, name, 'absent' if got is None else self.log.escape(got),
                             'absent' if want is None else self.log.escape(want)))

    # -- the conversation -------------------------------------------------

    def run(self):
        try:
            while True:
                pairs = self.next_message()
                if pairs is None:
                    self.note('eof')
                    break
                self.dispatch(pairs)
        except ConnectionEnd as e:
            # Hung up before the reason is noted: a test that waits for the
            # note then finds the link gone, not still open for a moment.
            self.hang_up()
            self.note(('fault: %s' if e.fault else '%s') % e)
        except Exception as e:  # a scenario mistake must not hang the test
            self.hang_up()
            self.note('fault: server error: %s: %s' % (type(e).__name__, e))
        finally:
            self.close()

    def hang_up(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def close(self):
        self.hang_up()
        self.note('closed')

    def dispatch(self, pairs):
        func = func_of(pairs)
        if func is None:
            raise ConnectionEnd('message without func')
        if self.released2:
            self.note('unsolicited after release2: %s' % func)
            return
        if self.handle_flow(pairs):
            return
        if func == 'protocol':
            self.client_protocol = pairs
            return
        if func.startswith('user-'):
            self.run_command(func[len('user-'):], pairs)
            return
        if func == 'release2':
            # Nothing may follow release2: the server closes its sending side
            # (so the client sees the end at once) and logs whatever else comes.
            self.released2 = True
            self.shutdown_write()
            return
        if func == 'release':
            return
        if func == self.scenario.stats_func():
            return
        self.note('unsolicited: %s' % func)

    def send_protocol(self):
        if self.protocol_sent or self.scenario.protocol is None:
            return
        self.protocol_sent = True
        self.call('protocol', self.scenario.protocol)

    def run_command(self, name, pairs):
        self.note('command %s' % name)
        self.command_name = name
        steps, end = self.scenario.command(name)
        self.send_protocol()
        login = self.scenario.login
        builtin = depotmod.COMMANDS.get(name)
        if self.server.depot is None or name in self.scenario.commands:
            builtin = None
        if login and name not in login.get('skip', ['discover']):
            if not self.login_challenge(login):
                steps, builtin = [], None
        failures.merge_inbox(self)
        rule = failures.action_for(self, name, pairs)
        if rule is not None:
            ending = failures.fail(self, name, rule, pairs)
            if ending is not None:
                steps, builtin, end = [], None, ending
        if builtin is not None:
            builtin(self, pairs)
        ending = self.run_steps(steps)
        if ending is not None:
            end = ending
        if self.endless is not None:
            self.send_endless()
        if end in ('release', 'release2'):
            self.call(end)
        self.cut_held_answer()
        if self.scenario.data.get('closeAfterCommand'):
            # A peer that hangs up once each command is answered.
            raise ConnectionEnd('closed after command', fault=False)

    def run_steps(self, steps):
        """Runs scenario steps; returns an override of the ending, if any."""
        for step in steps:
            if isinstance(step, list):
                self.send(to_pairs(step))
                continue
            if not isinstance(step, dict):
                raise ValueError('bad step: %r' % (step,))
            result = self.run_step(step)
            if result is not None:
                return result
        return None

    def run_step(self, step):
        if 'send' in step:
            self.send(to_pairs(step['send']))
        elif 'expect' in step:
            timeout = step.get('timeout')
            if timeout is not None:
                self.sock.settimeout(float(timeout))
            try:
                self.expect(step['expect'], step.get('vars'))
            except ConnectionEnd as e:
                raise ConnectionEnd('%s (waiting for %s)' % (e, step['expect']))
            finally:
                self.sock.settimeout(self.server.options.idle_timeout)
        elif 'flush' in step:
            sent = to_pairs(step['flush'])
            self.call('flush1', sent)
            reply = self.expect('flush2')
            echoed = named(reply)
            if echoed != named(sent):
                self.note('mismatch: flush2 echo %s expected %s'
                          % (' '.join('%s=%s' % (escape_bytes(n), escape_bytes(v)) for n, v in echoed),
                             ' '.join('%s=%s' % (escape_bytes(n), escape_bytes(v))
                                      for n, v in named(sent))))
            else:
                self.note('flush2 echo ok')
        elif 'compress' in step:
            self.call('compress1')
            self.start_deflate()
        elif 'echo' in step:
            self.call('echo', [(b'arg', to_bytes(step['echo']))])
        elif 'protocol' in step:
            self.call('protocol', to_pairs(step['protocol']))
        elif 'message' in step:
            self.call('client-Message', error_vars(step['message']))
        elif 'crypto' in step:
            self.login_challenge(step['crypto'])
        elif 'print' in step:
            depotmod.deliver_files(self, step['print'])
        elif 'merge' in step:
            merges.merge_step(self, step['merge'])
        elif 'resolve' in step:
            resolves.resolve_step(self, step['resolve'])
        elif 'sendfile' in step:
            sends.send_step(self, step['sendfile'])
        elif 'reconcile' in step:
            reconciles.reconcile_step(self, step['reconcile'])
        elif 'match' in step:
            reconciles.match_step(self, step['match'])
        elif 'exactmatch' in step:
            reconciles.exact_match_step(self, step['exactmatch'])
        elif 'sleep' in step:
            time.sleep(min(float(step['sleep']), 30.0))
        elif 'release' in step:
            return step['release'] or 'none'
        elif 'fault' in step:
            return self.fault(step)
        else:
            raise ValueError('unknown step: %r' % (step,))
        return None

    # -- faults -----------------------------------------------------------

    def fault(self, step):
        kind = step['fault']
        self.note('sending fault %s' % kind)
        good = wirecodec.encode_body([(b'arg', b'x'), (b'func', b'echo')])
        if kind == 'badcheck':
            hdr = wirecodec.header(len(good))
            self.send_raw(bytes([hdr[0] ^ 1]) + hdr[1:] + good)
        elif kind == 'shortlength':
            self.send_raw(wirecodec.header(10) + b'func\0\x01\0\0\0')
        elif kind == 'longlength':
            self.send_raw(wirecodec.header(wirecodec.MAX_BODY + 1))
        elif kind == 'cutbody':
            self.send_raw(wirecodec.header(len(good)) + good[:len(good) // 2])
            self.shutdown_write()
        elif kind == 'headeronly':
            self.send_raw(wirecodec.header(len(good)))
            self.shutdown_write()
        elif kind == 'nulless':
            body = b'funcrelease'
            self.send_raw(wirecodec.header(len(body)) + body)
        elif kind == 'badterminator':
            body = bytearray(good)
            body[-1] = 1
            self.send_raw(wirecodec.header(len(body)) + bytes(body))
        elif kind == 'nofunc':
            self.send([(b'arg', b'no function')])
        elif kind == 'unknown':
            self.call(step.get('name', 'no-such-function'))
            return None
        elif kind == 'close':
            self.abrupt_close(step.get('reset', False))
        elif kind == 'silent':
            self.drain()
        elif kind == 'flood':
            message = to_pairs(step.get('message', [['func', 'flush2']]))
            data = wirecodec.encode_message(message)
            for _ in range(int(step.get('count', 10000))):
                self.send_raw(data)
            self.note('flood sent %d' % int(step.get('count', 10000)))
            return None
        else:
            raise ValueError('unknown fault: %s' % kind)
        if kind not in ('silent', 'close'):
            self.drain()
        return 'none'

    def shutdown_write(self):
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def abrupt_close(self, reset):
        if reset:
            import struct
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        raise ConnectionEnd('closed abruptly', fault=False)

    def drain(self):
        """Stays silent and reads until the client goes away (or the idle
        timeout), logging what it still sends, then ends the connection."""
        while True:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise ConnectionEnd('silent until timeout', fault=False)
            except (ssl.SSLError, OSError):
                data = b''
            if not data:
                raise ConnectionEnd('client closed while the server was silent', fault=False)
            self.note('drained %d bytes' % len(data))

    # -- ticket challenge -------------------------------------------------

    def login_challenge(self, request):
        return depotmod.login_challenge(self, request)


STEP_KINDS = ('send', 'expect', 'flush', 'compress', 'echo', 'protocol', 'message', 'crypto',
              'print', 'merge', 'resolve', 'sendfile', 'reconcile', 'match', 'exactmatch', 'sleep',
              'release', 'fault')
FAULT_KINDS = ('badcheck', 'shortlength', 'longlength', 'cutbody', 'headeronly', 'nulless',
               'badterminator', 'nofunc', 'unknown', 'close', 'silent', 'flood')
SCENARIO_KEYS = ('protocol', 'commands', 'default', 'depot', 'specs', 'info', 'listings', 'login',
                 'corrupt', 'blockSize', 'counters', 'dump', 'failures', 'inbox', 'describe',
                 'print', 'onConnect', 'perConnection', 'dumpAttributes',
                 'sync', 'closeAfterCommand', 'configurables', 'tlsDrip')
SCENARIO_KEYS += submits.SCENARIO_KEYS
SCENARIO_KEYS += depotmod.filelogs.SCENARIO_KEYS
SCENARIO_KEYS += depotmod.shelves.SCENARIO_KEYS


def validate_scenario(data, where='scenario'):
    """Refuses a scenario with a mistake at start, where the test sees it,
    rather than in the middle of a conversation."""
    if not isinstance(data, dict):
        raise ValueError('%s: not a JSON object' % where)
    for key in data:
        if key not in SCENARIO_KEYS:
            raise ValueError('%s: unknown key "%s"' % (where, key))
    if data.get('onConnect') not in (None, 'close', 'silent'):
        raise ValueError('%s: onConnect is "close" or "silent"' % where)
    drip = data.get('tlsDrip')
    if drip is not None and (not isinstance(drip, int) or isinstance(drip, bool) or drip < 1):
        raise ValueError('%s: tlsDrip is a rate of at least 1 byte per second' % where)
    entries = dict(data.get('commands') or {})
    if data.get('default') is not None:
        entries[' default'] = data['default']
    for name, entry in entries.items():
        steps = entry.get('steps', []) if isinstance(entry, dict) else entry
        if isinstance(entry, dict) and entry.get('end', 'release') not in (
                'release', 'release2', 'none'):
            raise ValueError('%s: command %s: end is release, release2 or none' % (where, name))
        if not isinstance(steps, list):
            raise ValueError('%s: command %s: steps are a list' % (where, name))
        for i, step in enumerate(steps):
            if isinstance(step, list):
                continue
            kinds = [k for k in STEP_KINDS if isinstance(step, dict) and k in step]
            if len(kinds) != 1:
                raise ValueError('%s: command %s step %d: expected one of %s'
                                 % (where, name, i + 1, ', '.join(STEP_KINDS)))
            if kinds[0] == 'fault' and step['fault'] not in FAULT_KINDS:
                raise ValueError('%s: command %s step %d: unknown fault "%s"'
                                 % (where, name, i + 1, step['fault']))
    if 'failures' in data:
        failures.validate(data['failures'], where)
    for n, per in enumerate(data.get('perConnection') or [], 1):
        if per:
            validate_scenario(per, '%s: perConnection %d' % (where, n))


# ---------------------------------------------------------------------------
# Certificates


def first_pem(text):
    """The first certificate of a PEM file that may hold a whole chain."""
    end_marker = '-----END CERTIFICATE-----'
    start = text.find('-----BEGIN CERTIFICATE-----')
    end = text.find(end_marker, start)
    if start < 0 or end < 0:
        raise ValueError('no PEM certificate')
    return text[start:end + len(end_marker)] + '\n'


def spki_fingerprint(der_cert):
    """SHA-1 of the DER SubjectPublicKeyInfo, upper-case hex pairs joined by ':'."""
    def tlv(data, pos):
        tag = data[pos]
        length = data[pos + 1]
        head = 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[pos + 2:pos + 2 + count], 'big')
            head += count
        return tag, pos + head, pos + head + length

    _, cert_start, _ = tlv(der_cert, 0)
    _, tbs_start, tbs_end = tlv(der_cert, cert_start)
    pos = tbs_start
    fields = []
    while pos < tbs_end and len(fields) < 7:
        tag, start, end = tlv(der_cert, pos)
        fields.append((tag, pos, end))
        pos = end
    if fields[0][0] == 0xA0:
        fields = fields[1:]
    # serial, signature, issuer, validity, subject, subjectPublicKeyInfo
    _, spki_start, spki_end = fields[5]
    digest = hashlib.sha1(der_cert[spki_start:spki_end]).hexdigest().upper()
    return ':'.join(digest[i:i + 2] for i in range(0, len(digest), 2))


def generate_certificate(directory):
    """A self-signed certificate and its key in directory, which is made
    (owner only) when missing. A folder that cannot be made or written to is
    named with the system's reason, and a failed openssl with its own words,
    not as a bare exit status."""
    try:
        os.makedirs(directory, mode=0o700, exist_ok=True)
        os.close(os.open(os.path.join(directory, '.probe'),
                         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600))
        os.unlink(os.path.join(directory, '.probe'))
    except OSError as e:
        raise ValueError('the certificate folder %s cannot be made or written to: %s'
                         % (directory, e.strerror or e)) from None
    import subprocess  # only for a generated certificate: a plain start never loads it
    cert = os.path.join(directory, 'cert.pem')
    key = os.path.join(directory, 'key.pem')
    try:
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes',
                        '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=localhost',
                        '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)
    except subprocess.CalledProcessError as e:
        words = (e.stderr or b'').decode('utf-8', 'replace').strip().splitlines()
        raise ValueError('openssl could not make a certificate in %s (exit status %d)%s'
                         % (directory, e.returncode, ': ' + words[0] if words else '')) from None
    except subprocess.SubprocessError as e:  # the timeout
        raise ValueError(str(e)) from None
    return cert, key


STOP_GRACE = 2.0

PLAIN_CLIENT_ON_TLS = (b'Failed client connect, server using SSL.\n'
                       b'Client must add SSL protocol prefix to ZVPORT.')

class StdioSocket:
    """Standard input and output as the connection, for clients that start
    the server as a command and talk to it through pipes."""

    def __init__(self):
        self.timeout = None
        self.rfd = 0
        self.wfd = 1

    def settimeout(self, timeout):
        self.timeout = timeout

    def gettimeout(self):
        return self.timeout

    def setsockopt(self, *args):
        pass

    def getsockname(self):
        return ('unknown', 0)

    def recv(self, n, flags=0):
        if self.rfd < 0:
            return b''
        ready, _, _ = select.select([self.rfd], [], [], self.timeout)
        if not ready:
            raise socket.timeout('timed out')
        return os.read(self.rfd, n)

    def sendall(self, data):
        if self.wfd < 0:
            raise BrokenPipeError('output closed')
        view = memoryview(data)
        while view:
            view = view[os.write(self.wfd, view):]

    def shutdown(self, how):
        if how in (socket.SHUT_WR, socket.SHUT_RDWR) and self.wfd >= 0:
            os.close(self.wfd)
            self.wfd = -1

    def close(self):
        self.shutdown(socket.SHUT_WR)
        if self.rfd >= 0:
            os.close(self.rfd)
            self.rfd = -1


TLS_VERSIONS = {'1.2': ssl.TLSVersion.TLSv1_2, '1.3': ssl.TLSVersion.TLSv1_3}


# ---------------------------------------------------------------------------
# Server


class Server:
    def __init__(self, options):
        self.options = options
        self.log = Log(options.log, options.log_max_value)
        data = {}
        if options.script:
            with open(options.script, encoding='utf-8') as f:
                data = json.load(f)
        validate_scenario(data)
        self.data = data
        self.scenario = Scenario(data, options)
        self.depot = depotmod.Depot.load(options.depot) if options.depot else None
        if self.depot is None and 'depot' in data:
            self.depot = depotmod.Depot.from_json(data['depot'])
        self.context = None
        self.fingerprint = ''
        self.cert = ''
        self.temp_dir = None
        if options.tls:
            self.setup_tls()
        self.count = 0
        self.threads = []
        self.stopping = threading.Event()

    def scenario_for(self, cid):
        """Connection n follows the n-th entry of "perConnection" laid over
        the scenario, when there is one."""
        per = self.data.get('perConnection') or []
        if cid - 1 < len(per) and per[cid - 1]:
            merged = dict(self.data)
            merged.update(per[cid - 1])
            return Scenario(merged, self.options)
        return self.scenario

    def setup_tls(self):
        o = self.options
        if o.cert and o.key:
            cert, key = o.cert, o.key
        else:
            directory = o.cert_dir
            if not directory:
                import tempfile
                self.temp_dir = tempfile.mkdtemp(prefix='testserver-')
                directory = self.temp_dir
            cert, key = generate_certificate(directory)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = TLS_VERSIONS[o.tls_min]
        ctx.maximum_version = TLS_VERSIONS[o.tls_max]
        ctx.load_cert_chain(cert, key)
        self.context = ctx
        self.cert = os.path.abspath(cert)
        with open(cert, encoding='ascii') as f:
            self.fingerprint = spki_fingerprint(ssl.PEM_cert_to_DER_cert(first_pem(f.read())))

    def serve(self):
        o = self.options
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((o.host, o.port))
        listener.listen(16)
        port = listener.getsockname()[1]
        self.log.line('listening %s:%d%s' % (o.host, port, ' tls' if o.tls else ''))
        if o.port_file:
            tmp = o.port_file + '.tmp'
            with open(tmp, 'w', encoding='utf-8') as f:
                f.write('port %d\n' % port)
                if o.tls:
                    f.write('cert %s\n' % self.cert)
                    f.write('fingerprint %s\n' % self.fingerprint)
            os.replace(tmp, o.port_file)
        print('listening %d' % port, flush=True)
        if o.watch_stdin:
            threading.Thread(target=self.watch_stdin, daemon=True).start()
        listener.settimeout(0.1)
        deadline = time.monotonic() + o.lifetime
        while time.monotonic() < deadline and not self.stopping.is_set():
            try:
                sock, peer = listener.accept()
            except socket.timeout:
                continue
            self.start_connection(sock, peer)
            if o.connections and self.count >= o.connections:
                break
        if self.stopping.is_set():
            # Serve what is already queued: a client may have connected, sent
            # and closed just before the stop, and its test reads the log.
            listener.setblocking(False)
            while True:
                try:
                    sock, peer = listener.accept()
                except OSError:
                    break
                self.start_connection(sock, peer)
            grace = time.monotonic() + STOP_GRACE
            for t in self.threads:
                t.join(max(0.0, grace - time.monotonic()))
            self.log.line('stdin closed, exiting')
        else:
            for t in self.threads:
                t.join(o.idle_timeout + 5)
            self.log.line('exiting')
        listener.close()

    def start_connection(self, sock, peer):
        sock.setblocking(True)
        self.count += 1
        t = threading.Thread(target=self.connection, args=(sock, peer, self.count), daemon=True)
        t.start()
        self.threads.append(t)

    def connection(self, sock, peer, cid):
        self.log.line('c%d connect %s:%d' % (cid, peer[0], peer[1]))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # Before any byte, TLS included: a peer that hangs up or never answers.
        on_connect = self.scenario_for(cid).data.get('onConnect')
        if on_connect == 'close':
            self.log.line('c%d closed at connect' % cid)
            sock.close()
            return
        if on_connect == 'silent':
            sock.settimeout(self.options.idle_timeout)
            try:
                while sock.recv(65536):
                    pass
                self.log.line('c%d client closed while the server was silent' % cid)
            except OSError:
                self.log.line('c%d silent until timeout' % cid)
            sock.close()
            return
        if self.context is not None:
            sock.settimeout(self.options.idle_timeout)
            try:
                head = sock.recv(3, socket.MSG_PEEK)
                if len(head) < 3 or head[0] != 22 or head[1] != 3 or not 1 <= head[2] <= 4:
                    # As a TLS server tells a plain client, in clear text.
                    self.log.line('c%d fault: not a TLS client' % cid)
                    try:
                        sock.sendall(PLAIN_CLIENT_ON_TLS)
                        sock.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    sock.close()
                    return
                drip = self.scenario_for(cid).data.get('tlsDrip')
                if drip:
                    self.dripped_handshake(sock, cid, drip)
                    return
                sock = self.context.wrap_socket(sock, server_side=True)
                self.log.line('c%d tls %s' % (cid, sock.version()))
            except (OSError, ssl.SSLError) as e:
                self.log.line('c%d fault: TLS handshake failed: %s' % (cid, e))
                sock.close()
                return
        Connection(self, sock, cid).run()

    def dripped_handshake(self, sock, cid, rate):
        """The server's side of the TLS handshake sent at rate bytes per
        second; the connection ends with the handshake (tlsDrip)."""
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self.context.wrap_bio(incoming, outgoing, server_side=True)
        self.log.line('c%d tls handshake dripped at %d bytes/s' % (cid, rate))
        sent = 0
        piece = max(1, rate // 10)
        try:
            while True:
                try:
                    tls.do_handshake()
                    done = True
                except ssl.SSLWantReadError:
                    done = False
                if done:
                    # The last of it (the server's finish under TLS 1.2;
                    # the session tickets under 1.3) goes at once.
                    try:
                        sock.sendall(outgoing.read())
                    except OSError:
                        pass
                    break
                out = outgoing.read()
                for i in range(0, len(out), piece):
                    chunk = out[i:i + piece]
                    time.sleep(len(chunk) / rate)
                    sock.sendall(chunk)
                    sent += len(chunk)
                data = sock.recv(65536)
                if not data:
                    raise ConnectionEnd('end of input')
                incoming.write(data)
            self.log.line('c%d tls handshake done after dripping %d bytes' % (cid, sent))
        except (OSError, ssl.SSLError, ConnectionEnd):
            self.log.line('c%d tls handshake ended by the client after %d bytes' % (cid, sent))
        sock.close()

    def watch_stdin(self):
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        self.stopping.set()

    def cleanup(self):
        if self.temp_dir:
            import shutil
            shutil.rmtree(self.temp_dir, ignore_errors=True)


def parse_args(argv):
    p = argparse.ArgumentParser(prog='testserver.py', description=__doc__.splitlines()[0])
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--port', type=int, default=0, help='0 picks a free port')
    p.add_argument('--port-file', help='written once listening: "port N" [cert, fingerprint]')
    p.add_argument('--log', help='log file (default stderr)')
    p.add_argument('--log-max-value', type=int, default=4096)
    p.add_argument('--script', help='scenario file (JSON)')
    p.add_argument('--depot', help='depot seed: a directory or a JSON file')
    p.add_argument('--server2', type=int, help='protocol level announced (replaces the scenario\'s)')
    p.add_argument('--protocol-var', action='append', metavar='NAME=VALUE',
                   help='one more variable of the server\'s protocol message')
    p.add_argument('--corrupt', choices=['digest', 'data'],
                   help='corrupt file transfers: a wrong digest or changed data')
    p.add_argument('--tls', action='store_true')
    p.add_argument('--cert')
    p.add_argument('--key')
    p.add_argument('--cert-dir', help='where a generated certificate goes')
    p.add_argument('--tls-min', choices=sorted(TLS_VERSIONS), default='1.2')
    p.add_argument('--tls-max', choices=sorted(TLS_VERSIONS), default='1.3')
    p.add_argument('--idle-timeout', type=float, default=20.0)
    p.add_argument('--lifetime', type=float, default=600.0, help='exit after this many seconds')
    p.add_argument('--connections', type=int, default=0, help='exit after serving N (0 = any)')
    p.add_argument('--watch-stdin', action='store_true', help='exit when stdin reaches its end')
    p.add_argument('--stdio', action='store_true',
                   help='serve one connection on stdin/stdout instead of listening')
    return p.parse_args(argv)


def main(argv):
    options = parse_args(argv)
    if options.stdio and (options.tls or options.watch_stdin):
        sys.stderr.write('testserver: --stdio serves plain frames on stdin/stdout\n')
        return 2
    try:
        server = Server(options)
    except (OSError, ValueError, ssl.SSLError) as e:
        sys.stderr.write('testserver: %s\n' % e)
        return 1
    try:
        if options.stdio:
            server.log.line('c1 connect stdio')
            Connection(server, StdioSocket(), 1).run()
        else:
            server.serve()
    finally:
        server.cleanup()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
