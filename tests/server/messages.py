"""Scenario values and messages of the test server: how a scenario writes
values, how messages are looked into, and how the log writes bytes."""


def _plain(b):
    return 0x21 <= b <= 0x7E and b not in (0x25, 0x3D)


# Every message is logged, so this runs over every byte the server sends or
# receives: a table and C-level loops, not a Python loop per byte.
_ESCAPED = [chr(b) if _plain(b) else '%%%02X' % b for b in range(256)]
PLAIN_BYTES = bytes(b for b in range(256) if _plain(b))


def escape_bytes(data):
    if not isinstance(data, (bytes, bytearray)):
        data = bytes(data)
    if not data.translate(None, PLAIN_BYTES):
        return data.decode('ascii')
    return ''.join(map(_ESCAPED.__getitem__, data))


DEFAULT_PROTOCOL = [('server2', '6')]


class Scenario:
    def __init__(self, data, options):
        self.data = data
        proto = data['protocol'] if 'protocol' in data else DEFAULT_PROTOCOL
        if options.server2 is not None:
            proto = [('server2', str(options.server2))]
        if proto is not None:
            proto = to_pairs(proto)
            for extra in options.protocol_var or []:
                name, _, value = extra.partition('=')
                proto.append((name.encode(), value.encode()))
        self.protocol = proto
        self.commands = data.get('commands', {})
        self.default = data.get('default')
        self.login = data.get('login')
        self.corrupt = data.get('corrupt', options.corrupt)
        self.block_size = int(data.get('blockSize', 65536))

    def command(self, name):
        entry = self.commands.get(name)
        if entry is None:
            entry = self.default if name != 'discover' else None
        if entry is None:
            return [], 'release'
        if isinstance(entry, dict):
            return entry.get('steps', []), entry.get('end', 'release')
        return entry, 'release'

    def protocol_level(self):
        if self.protocol is None:
            return 0
        v = lookup(self.protocol, 'server2') or lookup(self.protocol, 'server')
        try:
            return int(v) if v is not None else 0
        except ValueError:
            return 0

    def nocase(self):
        return self.protocol is not None and lookup(self.protocol, 'nocase') is not None

    def stats_func(self):
        if self.protocol is None:
            return None
        v = lookup(self.protocol, 'clientStatsFunc')
        return v.decode('latin-1') if v else None


def to_bytes(value):
    """A scenario value: text (UTF-8), {"hex": ".."}, or {"text": "..", "repeat": n}."""
    if value is None:
        return b''
    if isinstance(value, bool):
        return b'1' if value else b'0'
    if isinstance(value, (int, float)):
        return str(value).encode()
    if isinstance(value, str):
        return value.encode('utf-8')
    if isinstance(value, dict):
        if 'hex' in value:
            data = bytes.fromhex(value['hex'])
        else:
            data = value.get('text', '').encode('utf-8')
        return data * int(value.get('repeat', 1))
    raise ValueError('bad scenario value: %r' % (value,))


def to_pairs(message):
    """A scenario message: a list of [name, value] pairs, or an object."""
    if isinstance(message, dict):
        items = message.items()
    else:
        items = message
    return [(n.encode('utf-8'), to_bytes(v)) for n, v in items]


def lookup(pairs, name):
    if isinstance(name, str):
        name = name.encode()
    for n, v in pairs:
        if n == name:
            return v
    return None


def func_of(pairs):
    v = lookup(pairs, b'func')
    return v.decode('latin-1') if v is not None else None


def await_answer(conn, names, wait_name, token):
    """The client's call of one of names, or None when the echo of a flush
    carrying wait_name=token comes first.  The client answers in order, so
    an answer it gives comes before the echo; other messages wait their
    turn."""
    conn.call('flush1', [(wait_name, token)])
    answer = None
    while True:
        pairs = conn.receive()
        if pairs is None:
            return answer
        got = func_of(pairs)
        if got in names and answer is None:
            answer = pairs
            continue
        if got == 'flush2' and lookup(pairs, wait_name) == token:
            return answer
        if got in ('flush1', 'compress1', 'compress2', 'flush2'):
            conn.handle_flow(pairs)
            continue
        conn.pending.append(pairs)


def named(pairs):
    """The named variables except func and data, as the client echoes them."""
    return [(n, v) for n, v in pairs if n and n not in (b'func', b'data')]


def error_vars(request):
    """client-Message variables of one error: code0/fmt0 and the arguments."""
    if isinstance(request, str):
        request = {'fmt': request}
    severity = int(request.get('severity', 3))
    args = request.get('args', {})
    generic = int(request.get('generic', 0))
    subsystem = int(request.get('subsystem', 0))
    subcode = int(request.get('subcode', 0))
    code = request.get('code')
    if code is None:
        code = (severity << 28) | (len(args) << 24) | (generic << 16) | (subsystem << 10) | subcode
    if code >= 0x80000000:
        code -= 0x100000000
    pairs = [(b'code0', str(code).encode()), (b'fmt0', to_bytes(request['fmt']))]
    pairs += [(n.encode(), to_bytes(v)) for n, v in args.items()]
    return pairs
