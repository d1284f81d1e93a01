"""What the test server keeps beyond the depot's file contents: counters
("counter"), the attributes of file revisions ("attrib", read back by
fstat's -Oa/-Od) and the sizes of revisions ("sizes").

Counters start from the scenario's "counters" object (name -> text; a text
that is not a number is served as it is). A revision's size is its
content's length unless its "fields" give a "fileSize" (so a test can name
a file of 4 GiB without holding one). When the scenario names a "dump"
file, the counters and every revision's attributes (upper-case hex) are
written there as JSON after each command that changed them, before the
command ends, so a test reads what the server stored.
"""

import json
import os
import threading

from messages import error_vars

_lock = threading.Lock()


def _positional(pairs):
    return [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']


def _tagged(conn, pairs):
    """Tagged output: "tag" with the command or in the client's protocol."""
    return (any(n == b'tag' for n, _ in pairs) or
            any(n == b'tag' for n, _ in (conn.client_protocol or [])))


def _no_such_file(conn, request):
    conn.call('client-Message', error_vars(
        {'fmt': '%depotFile% - no such file(s).', 'args': {'depotFile': request},
         'severity': 2, 'generic': 17}))


def _counters(conn):
    server = conn.server
    if not hasattr(server, 'counters'):
        start = server.data.get('counters') or {}
        server.counters = {str(k): str(v) for k, v in start.items()}
    return server.counters


def _options(args, with_value):
    """Splits the arguments into flags, option values and the rest."""
    flags, values, rest = set(), {}, []
    i = 0
    while i < len(args):
        a = args[i]
        if a in with_value and i + 1 < len(args):
            values[a] = args[i + 1]
            i += 2
            continue
        if a.startswith('-') and len(a) > 1:
            flags.add(a)
        else:
            rest.append(a)
        i += 1
    return flags, values, rest


def state(server):
    """The dump's content: counters and attributes by "path#rev"."""
    if hasattr(server, 'counters'):
        counters = dict(server.counters)
    else:
        counters = {str(k): str(v) for k, v in (server.data.get('counters') or {}).items()}
    attributes = {}
    # "dumpAttributes": false leaves them out, for runs of thousands of
    # stores whose dump would otherwise be rewritten whole after each.
    if server.depot is not None and server.data.get('dumpAttributes', True):
        for path in sorted(server.depot.files):
            for rev in server.depot.files[path]:
                if rev.attrs:
                    attributes['%s#%d' % (path, rev.rev)] = {
                        n: v.hex().upper() for n, v in sorted(rev.attrs.items())}
    return {'counters': counters, 'attributes': attributes,
            'attribCommands': getattr(server, 'attrib_commands', 0)}


def write_dump(conn):
    path = conn.server.data.get('dump')
    if not path:
        return
    data = state(conn.server)
    temp = path + '.tmp'
    with open(temp, 'w', encoding='utf-8') as f:
        json.dump(data, f, indent=1, sort_keys=True, ensure_ascii=False)
    os.replace(temp, path)


def counter_command(conn, pairs):
    """counter NAME [VALUE]: a read answers the value ("0" for a counter
    never set), tagged as a record of counter and value; a write stores the
    value's text."""
    flags, _, rest = _options(_positional(pairs), ())
    if not rest:
        conn.call('client-Message', error_vars(
            {'fmt': 'Missing/wrong number of arguments.', 'severity': 3, 'generic': 1}))
        return
    name = rest[0]
    with _lock:
        counters = _counters(conn)
        if len(rest) >= 2 and '-d' not in flags:
            counters[name] = rest[1]
            value = None
            write_dump(conn)
        elif '-d' in flags:
            counters.pop(name, None)
            value = None
            write_dump(conn)
        else:
            value = counters.get(name, '0')
    if value is None:
        conn.call('client-Message', error_vars(
            {'fmt': 'Counter %counterName% set.', 'args': {'counterName': name}, 'severity': 1}))
    elif _tagged(conn, pairs):
        conn.call('client-FstatInfo', [(b'counter', name.encode()), (b'value', value.encode())])
    else:
        conn.call('client-OutputInfo', [(b'data', value.encode()), (b'level', b'0')])


def attrib_command(conn, pairs):
    """attrib [-e] [-f] -n NAME [-v VALUE] files...: sets the attribute of
    each named revision (the head without a revision), the value taken as
    hexadecimal text with -e; without -v it is deleted."""
    flags, values, rest = _options(_positional(pairs), ('-n', '-v'))
    name = values.get('-n')
    if not name or not rest:
        conn.call('client-Message', error_vars(
            {'fmt': 'Missing/wrong number of arguments.', 'severity': 3, 'generic': 1}))
        return
    value = values.get('-v')
    data = None
    if value is not None:
        if '-e' in flags:
            try:
                data = bytes.fromhex(value)
            except ValueError:
                conn.call('client-Message', error_vars(
                    {'fmt': 'Invalid hex value.', 'severity': 3, 'generic': 1}))
                return
        else:
            data = value.encode('utf-8')
    with _lock:
        conn.server.attrib_commands = getattr(conn.server, 'attrib_commands', 0) + 1
    for request in rest:
        revs = conn.server.depot.match(request)
        if not revs:
            _no_such_file(conn, request)
            continue
        for rev in revs:
            with _lock:
                if data is None:
                    rev.attrs.pop(name, None)
                else:
                    rev.attrs[name] = data
            conn.call('client-Message', error_vars(
                {'fmt': '%depotFile%%depotRev% - attribute %attribute% %action%',
                 'args': {'depotFile': rev.path, 'depotRev': '#%d' % rev.rev,
                          'attribute': name, 'action': 'cleared' if data is None else 'set'},
                 'severity': 1}))
    with _lock:
        write_dump(conn)


def size_of(rev):
    return int(rev.fields.get('fileSize', len(rev.data)))


def sizes_command(conn, pairs):
    """sizes [-s] [-m N] files...: a row per revision (depotFile, rev,
    fileSize), or with -s one per argument (path, fileCount, fileSize)."""
    flags, values, rest = _options(_positional(pairs), ('-m',))
    limit = int(values['-m']) if values.get('-m', '').isdigit() else 0
    rows = 0
    for request in rest:
        revs = conn.server.depot.match(request)
        if not revs:
            _no_such_file(conn, request)
            continue
        if '-s' in flags:
            record = [(b'path', request.encode()), (b'fileCount', str(len(revs)).encode()),
                      (b'fileSize', str(sum(size_of(r) for r in revs)).encode())]
            conn.call('client-FstatInfo', record)
            continue
        for rev in revs:
            if limit and rows >= limit:
                return
            rows += 1
            conn.call('client-FstatInfo', [
                (b'depotFile', rev.path.encode()), (b'rev', str(rev.rev).encode()),
                (b'fileSize', str(size_of(rev)).encode())])


COMMANDS = {'counter': counter_command, 'attrib': attrib_command, 'sizes': sizes_command}
