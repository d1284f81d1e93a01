"""The test server's in-memory depot and what it drives on the client: file
delivery (open, write blocks, close with commit, optional acknowledgement),
tagged records and info lines, and the ticket challenge.

A depot maps depot paths ("//depot/dir/file") to revisions; it is seeded from
a directory (every file is revision 1 of "//depot/<relative path>") or from
JSON (see README.md).
"""

import hashlib
import json
import os
import re

from messages import error_vars, func_of, lookup, to_bytes

import attributes
import configurables
import describe
import filelogs
import shelves
import listings
import specs

# Depot file types and the type codes the client decodes.
TYPE_CODES = {
    'text': '0', 'binary': '1', 'xtext': '2', 'xbinary': '3', 'symlink': '4',
    'unicode': '8', 'utf8': 'K', 'utf16': 'O', 'ctext': '01', 'cbinary': '101',
}


def md5_hex(data):
    return hashlib.md5(data).hexdigest().upper()


def content_of(entry, base):
    if 'hex' in entry:
        return bytes.fromhex(entry['hex'])
    if 'file' in entry:
        with open(os.path.join(base, entry['file']), 'rb') as f:
            return f.read()
    data = entry.get('text', '').encode('utf-8')
    return data * int(entry.get('repeat', 1))


def guess_type(data):
    if b'\0' in data:
        return 'binary'
    try:
        data.decode('utf-8')
    except UnicodeDecodeError:
        return 'binary'
    return 'text'


class Revision:
    def __init__(self, path, rev, data, entry):
        self.path = path
        self.rev = rev
        self.data = data
        self.type = entry.get('type') or guess_type(data)
        self.code = entry.get('code', TYPE_CODES.get(self.type, '1'))
        self.change = int(entry.get('change', rev))
        self.time = int(entry.get('time', 1700000000 + rev))
        self.action = entry.get('action', 'add' if rev == 1 else 'edit')
        self.fields = entry.get('fields', {})
        # Attribute name -> value bytes (a scenario value: text or {"hex": ..}).
        self.attrs = {n: to_bytes(v) for n, v in sorted(entry.get('attrs', {}).items())}
        self._digest_of = None
        self._digest = None

    def digest(self):
        """The upper-case MD5 of data, computed once for the bytes it holds:
        a listing and a print of a large file would otherwise each read it
        through again, and the server, not its client, would set the pace."""
        if self._digest_of is not self.data:
            self._digest = md5_hex(self.data)
            self._digest_of = self.data
        return self._digest


class Depot:
    def __init__(self):
        self.files = {}   # depot path -> [Revision, ...] in revision order
        self._by_change = {}
        self._indexed = -1  # revisions counted when the index was made

    def paths_of_change(self, number):
        """The depot paths with a revision of change number, from an index
        made again whenever revisions were added."""
        count = sum(map(len, self.files.values()))
        if count != self._indexed:
            index = {}
            for path, revs in self.files.items():
                for rev in revs:
                    index.setdefault(rev.change, set()).add(path)
            self._by_change, self._indexed = index, count
        return self._by_change.get(number, set())

    @staticmethod
    def load(path):
        if os.path.isdir(path):
            depot = Depot()
            for root, dirs, names in os.walk(path):
                dirs.sort()
                for name in sorted(names):
                    full = os.path.join(root, name)
                    rel = os.path.relpath(full, path).replace(os.sep, '/')
                    with open(full, 'rb') as f:
                        data = f.read()
                    entry = {'time': int(os.stat(full).st_mtime)}
                    depot.files['//depot/' + rel] = [Revision('//depot/' + rel, 1, data, entry)]
            return depot
        with open(path, encoding='utf-8') as f:
            return Depot.from_json(json.load(f), os.path.dirname(os.path.abspath(path)))

    @staticmethod
    def from_json(data, base='.'):
        depot = Depot()
        for path, entry in data.items():
            revs = entry.get('revs') if isinstance(entry, dict) else None
            if revs is None:
                revs = [entry]
            depot.files[path] = [
                Revision(path, i + 1, content_of(r, base), r) for i, r in enumerate(revs)]
        return depot

    def match(self, request, among=None):
        """The revisions a file argument names: a path or a pattern with
        "..." (any text) or "*" (any text but "/"), then optionally "#N",
        "#head", "#have" or "@N" (the last revision at or before change N).
        among, when given, limits the depot paths looked at."""
        path, _, rev = request.partition('#')
        at = None
        if not rev and '@' in path:
            path, _, at = path.rpartition('@')
        candidates = self.files if among is None else among
        if '...' in path or '*' in path:
            pattern = re.compile(re.escape(path).replace(re.escape('...'), '.*').replace(
                re.escape('*'), '[^/]*'))
            paths = [p for p in sorted(candidates) if pattern.fullmatch(p)]
        else:
            paths = [path] if path in self.files and path in candidates else []
        found = []
        for p in paths:
            revs = self.files[p]
            if at is not None:
                older = [r for r in revs if at.isdigit() and r.change <= int(at)]
                found += older[-1:]
            elif rev in ('', 'head', 'have'):
                found.append(revs[-1])
            elif rev.isdigit() and 1 <= int(rev) <= len(revs):
                found.append(revs[int(rev) - 1])
        return found


def positional(pairs):
    return [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']


def no_such_file(conn, request):
    conn.call('client-Message', error_vars(
        {'fmt': '%depotFile% - no such file(s).', 'args': {'depotFile': request},
         'severity': 2, 'generic': 17}))


def tagged(conn):
    proto = conn.client_protocol or []
    return any(n == b'tag' for n, _ in proto)


def header_record(rev):
    return [(b'depotFile', rev.path.encode()), (b'rev', str(rev.rev).encode()),
            (b'change', str(rev.change).encode()), (b'action', rev.action.encode()),
            (b'type', rev.type.encode()), (b'time', str(rev.time).encode()),
            (b'fileSize', str(len(rev.data)).encode())]


def print_command(conn, pairs):
    """print [-q] [-o file] paths...: to a client file through open/write/close,
    or as a header and the content as output."""
    args = positional(pairs)
    output = None
    quiet = False
    arguments = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == '-o' and i + 1 < len(args):
            output = args[i + 1]
            i += 2
            continue
        if a == '-q':
            quiet = True
        elif not a.startswith('-'):
            arguments.append(a)
        i += 1
    options = conn.scenario.data.get('print', {})
    for request in arguments:
        revs = conn.server.depot.match(request)
        if not revs:
            no_such_file(conn, request)
            continue
        for rev in revs:
            if not quiet:
                if tagged(conn):
                    conn.call('client-FstatInfo', header_record(rev))
                elif options.get('header') in ('message', 'plain-message'):
                    # As a server's message 6/235, arguments and all; with
                    # "plain-message" the path as text shows it, unescaped.
                    shown = rev.path
                    if options.get('header') == 'plain-message':
                        shown = unescape_path(rev.path)
                    conn.call('client-Message', error_vars(
                        {'fmt': '%depotFile%%depotRev% - %action% %change% (%type%)',
                         'args': {'depotFile': shown, 'depotRev': '#%d' % rev.rev,
                                  'action': rev.action, 'change': str(rev.change),
                                  'type': rev.type},
                         'severity': 1, 'subsystem': 6, 'subcode': 235}))
                else:
                    conn.call('client-OutputInfo', [
                        (b'data', ('%s#%d - %s change %d (%s)' % (
                            rev.path, rev.rev, rev.action, rev.change, rev.type)).encode()),
                        (b'level', b'0')])
            if output is not None:
                # "deliverTo": {depot path: local path} sends that file
                # elsewhere than the client asked, as a hostile server would.
                elsewhere = options.get('deliverTo', {}).get(rev.path)
                send_file(conn, rev, output if elsewhere is None else elsewhere, options)
            else:
                func = 'client-OutputText' if rev.code in ('0', '2') else 'client-OutputBinary'
                conn.call(func, [(b'data', rev.data)])


def unescape_path(path):
    """The plain form of an escaped depot path ("%40" is "@", "%23" "#",
    "%2A" "*", "%25" "%")."""
    for escaped, plain in (('%40', '@'), ('%23', '#'), ('%2A', '*'), ('%25', '%')):
        path = path.replace(escaped, plain)
    return path


def attribute_fields(rev, args):
    """The attribute fields of a record for fstat's options: "-O" with "a"
    sends attr-<name> (in upper-case hex with "e" too), with "d"
    attrDigest-<name> (upper-case MD5 of the value); "-A name" keeps one
    name (repeatable)."""
    letters = ''.join(a[2:] for a in args if a.startswith('-O'))
    names = [args[i + 1] for i, a in enumerate(args[:-1]) if a == '-A']
    fields = []
    for name, value in rev.attrs.items():
        if names and name not in names:
            continue
        if 'a' in letters:
            shown = value.hex().upper().encode() if 'e' in letters else value
            fields.append((b'attr-' + name.encode(), shown))
        if 'd' in letters:
            fields.append((b'attrDigest-' + name.encode(), md5_hex(value).encode()))
    return fields


def client_view_filter(conn, pairs):
    """For "-Rc": whether the command's client maps a depot path. The depot
    side of each View line of its form (the scenario's "specs", else the
    default form mapping all of //depot/...); the last line that matches
    decides, one starting with "-" excluding."""
    client = (lookup(pairs, b'client') or b'').decode('utf-8', 'replace')
    form = specs.specs(conn).get('client', {}).get(client) or \
        specs.default_form('client', client, pairs)
    lines = [form[k] for k in sorted((k for k in form if re.fullmatch(r'View\d+', k)),
                                     key=lambda k: int(k[4:]))]
    rules = []
    for line in lines:
        side = line.split()[0] if line.split() else ''
        excluded = side.startswith('-')
        pattern = re.escape(side.lstrip('-+')).replace(re.escape('...'), '.*').replace(
            re.escape('*'), '[^/]*')
        rules.append((excluded, pattern))

    def mapped(path):
        verdict = False
        for excluded, pattern in rules:
            if re.fullmatch(pattern, path):
                verdict = not excluded
        return verdict
    return mapped


def fstat_command(conn, pairs):
    """fstat [-Oflags] [-A name] paths...: one tagged record per matching
    file, with its attributes as the options ask."""
    args = positional(pairs)
    requests = [a for i, a in enumerate(args)
                if not a.startswith('-') and (i == 0 or args[i - 1] not in ('-A', '-e'))]
    # "-e N": only the revisions that change N made.
    change = next((args[i + 1] for i, a in enumerate(args[:-1]) if a == '-e'), None)
    mapped = client_view_filter(conn, pairs) if '-Rc' in args else None
    # Only the paths change N touched are matched, so that a depot of many
    # thousand revisions answers each change quickly.
    made = None
    if change is not None:
        made = conn.server.depot.paths_of_change(int(change) if change.isdigit() else None)
    letters = ''.join(a[2:] for a in args if a.startswith('-O'))
    for given in requests:
        request, refusal = filelogs.workspace_request(conn, pairs, given)
        if refusal is not None:
            specs.send_messages(conn, [refusal])
            continue
        if change is None:
            revs = conn.server.depot.match(request)
        else:
            revs = [r for r in conn.server.depot.match(request + '@' + change, among=made)
                    if str(r.change) == change]
        if mapped is not None:
            revs = [r for r in revs if mapped(r.path)]
        if not revs:
            specs.send_messages(conn, [(filelogs.NO_SUCH_FILE, {'argc': given})])
            continue
        for rev in revs:
            record = [(b'depotFile', rev.path.encode()),
                      (b'headAction', rev.action.encode()), (b'headType', rev.type.encode()),
                      (b'headTime', str(rev.time).encode()),
                      (b'headRev', str(rev.rev).encode()),
                      (b'headChange', str(rev.change).encode()),
                      (b'headModTime', str(rev.time).encode()),
                      (b'fileSize', str(len(rev.data)).encode()),
                      (b'digest', rev.digest().encode())]
            record += [(n.encode(), str(v).encode()) for n, v in rev.fields.items()]
            record += attribute_fields(rev, args)
            if 'l' in letters:
                record += filelogs.workspace_fields(conn, pairs, rev, letters)
            if 'L' in letters and '-L' in args:
                record += filelogs.lock_fields(conn, rev)
            conn.call('client-FstatInfo', record)


def send_file(conn, rev, path, options):
    """Open, write blocks, close with commit; the digest is the MD5 of the
    exact bytes (wrong on purpose with the corrupt switch).  With the option
    dropAfter N the connection closes after N blocks, before the close."""
    corrupt = conn.scenario.corrupt
    data = rev.data
    digest = rev.digest()
    if corrupt == 'digest':
        digest = md5_hex(data + b'corrupt')
    elif corrupt == 'data':
        data = bytes([data[0] ^ 0xFF]) + data[1:] if data else b'x'
    conn.handle_count += 1
    handle = options.get('handle', 'print')
    open_vars = [(b'path', path.encode()), (b'handle', handle.encode()),
                 (b'type', rev.code.encode()), (b'time', str(rev.time).encode()),
                 (b'fileSize', str(len(data)).encode())]
    if options.get('perms'):
        open_vars.append((b'perms', options['perms'].encode()))
    if options.get('serverSize'):
        open_vars.append((b'serverSize', str(len(data)).encode()))
    if options.get('digest', True):
        open_vars.append((b'digest', digest.encode()))
    conn.call('client-OpenFile', open_vars)
    block = max(1, int(conn.scenario.block_size))
    drop = options.get('dropAfter')
    for pos in range(0, len(data), block):
        if drop is not None and pos >= int(drop) * block:
            break
        conn.call('client-WriteFile', [(b'handle', handle.encode()),
                                       (b'data', data[pos:pos + block])])
    if drop is not None:
        # A server that goes away in the middle of a file: no close.
        conn.note('sending fault close')
        conn.abrupt_close(False)
    close_vars = [(b'handle', handle.encode())]
    if options.get('commit', True):
        close_vars.append((b'commit', b''))
    conn.call('client-CloseFile', close_vars)
    ack = options.get('ack')
    if ack:
        confirm = ack.get('confirm', 'dm-Printed')
        decline = ack.get('decline', 'dm-PrintFailed')
        conn.call('client-Ack', [(b'handle', handle.encode()), (b'confirm', confirm.encode()),
                                 (b'decline', decline.encode())])
        reply = conn.expect([confirm, decline])
        conn.note('ack %s %s' % (rev.path, 'confirmed' if func_of(reply) == confirm
                                 else 'declined'))


def deliver_files(conn, request):
    """The "print" step: {"files": [depot paths], "to": client path, ...}."""
    if conn.server.depot is None:
        raise ValueError('print step without a depot')
    files = request.get('files') or [request['file']]
    for f in files:
        revs = conn.server.depot.match(f)
        if not revs:
            no_such_file(conn, f)
            continue
        for rev in revs:
            send_file(conn, rev, request['to'], request)


COMMANDS = {'print': print_command, 'fstat': fstat_command}
# Counters, attributes and sizes (attributes.py) too.
COMMANDS.update(attributes.COMMANDS)
# The spec forms and listings (specs.py) are served the same way.
COMMANDS.update(specs.COMMANDS)
COMMANDS.update(listings.COMMANDS)
COMMANDS.update(describe.COMMANDS)
COMMANDS.update(configurables.COMMANDS)
COMMANDS.update(filelogs.COMMANDS)
# Where, the shelf fstat and stream logs (shelves.py).
COMMANDS.update(shelves.commands(COMMANDS))


# ---------------------------------------------------------------------------
# Ticket challenge


def challenge_response(secret, challenge, level, address, truncate=False):
    """The answer a client owes to a challenge for one password or ticket."""
    if re.fullmatch(r'[0-9A-Fa-f]{32}', secret):
        key = secret
    else:
        raw = secret.encode('utf-8')
        if truncate:
            raw = raw[:16]
        key = md5_hex(raw)
    response = md5_hex((challenge + key).encode('utf-8'))
    if level >= 29 and address:
        response = md5_hex((response + address).encode('utf-8'))
    return response


def login_challenge(conn, request):
    """Sends "client-Crypto" and checks the answer against the secret the
    scenario names.  True when it matched."""
    challenge = request.get('challenge')
    if not challenge:
        import secrets  # only for a challenge the scenario leaves open
        challenge = secrets.token_hex(16).upper()
    confirm = request.get('confirm', 'dm-Login')
    pairs = [(b'token', challenge.encode()), (b'confirm', confirm.encode())]
    for name in ('serverAddress', 'user'):
        if name in request:
            pairs.append((name.encode(), request[name].encode()))
    if request.get('truncate'):
        pairs.append((b'truncate', b''))
    conn.call('client-Crypto', pairs)
    reply = conn.expect(confirm)
    level = conn.scenario.protocol_level()
    host, port = conn.sock.getsockname()[:2]
    daddr = lookup(reply, 'daddr')
    if host == 'unknown':
        # Over pipes there is no address of ours to compare with.
        address = daddr.decode('utf-8', 'replace') if daddr is not None else ''
    else:
        address = '%s:%d' % (host, port)
    if daddr is not None and daddr.decode('utf-8', 'replace') != address:
        conn.note('mismatch: client-Crypto daddr=%s expected %s'
                  % (conn.log.escape(daddr), address))
    secrets_known = [s for s in (request.get('ticket'), request.get('password')) if s]
    expected = [challenge_response(s, challenge, level, address if daddr is not None else '',
                                   bool(request.get('truncate')))
                for s in secrets_known]
    answers = [v.decode('latin-1') for v in (lookup(reply, 'token'), lookup(reply, 'token2'))
               if v is not None]
    ok = any(a in expected for a in answers if a)
    if ok:
        conn.note('login ok')
        return True
    conn.note('login failed: token %s expected %s'
              % (' '.join(answers) or 'none', ' or '.join(expected) or 'no secret'))
    on_failure = request.get('onFailure', 'error')
    if on_failure == 'error':
        conn.call('client-Message', error_vars(
            {'fmt': 'Password invalid.', 'severity': 3, 'generic': 4,
             'subsystem': 7, 'subcode': 38}))
    elif on_failure == 'unset':
        # What a server says to a client that sent no usable secret.
        conn.call('client-Message', error_vars(
            {'fmt': "Quarnel password (%'ZVPASSWD'%) invalid or unset.", 'severity': 3,
             'generic': 36, 'subsystem': 7, 'subcode': 21}))
    return False
