"""The test server's list commands: changes, clients, streams, users and
depots, as tagged records (or one info line each without tags), newest
change first, with the options the client sends: "-m N" (at most N rows),
"-s status" (changes of that status), "-l" (whole descriptions; without
it a change's description is cut to 31 characters, as servers do), and for
changes "-e N": only those numbered N or above, newest first like every
other listing, so that "-e N -m 1" names the newest of them.

Rows come from the scenario's "listings" object: {"changes": [...],
"clients": [...], "streams": [...], "users": [...], "depots": [...]}, each
a list of records of field names and values sent as given (a change
record's "change" is its number; its "status" defaults to "submitted").
Without a "changes" list the changes are those of the seeded depot: one
per change number of its revisions, by "bob" on "ws"."""

from messages import lookup

SHORT_DESCRIPTION = 31

# The command, the scenario list, and the field the rows are sorted by.
LISTS = {
    'clients': 'client',
    'streams': 'Stream',
    'users': 'User',
    'depots': 'name',
}


def positional(pairs):
    return [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']


def options(args):
    """(-m limit or None, -s status or None, -l given, the other words, -e
    lowest change or None)."""
    limit = status = lowest = None
    long_form = False
    words = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ('-m', '-s', '-e') and i + 1 < len(args):
            if a == '-m':
                limit = int(args[i + 1]) if args[i + 1].isdigit() else None
            elif a == '-e':
                lowest = int(args[i + 1]) if args[i + 1].isdigit() else None
            else:
                status = args[i + 1]
            i += 2
            continue
        if a == '-l':
            long_form = True
        elif not a.startswith('-'):
            words.append(a)
        i += 1
    return limit, status, long_form, words, lowest


def listing(conn, name):
    return (conn.scenario.data.get('listings') or {}).get(name)


def depot_changes(conn):
    depot = conn.server.depot
    numbers = {}
    for revs in depot.files.values():
        for rev in revs:
            numbers.setdefault(rev.change, rev.time)
    return [{'change': str(n), 'time': str(t), 'user': 'bob', 'client': 'ws',
             'desc': 'change %d\n' % n} for n, t in numbers.items()]


def tagged(conn, pairs):
    """Tagged output: "tag" with the command or in the client's protocol."""
    protocol = conn.client_protocol or []
    return lookup(pairs, b'tag') is not None or any(n == b'tag' for n, _ in protocol)


def send_rows(conn, pairs, rows, line_of):
    for row in rows:
        if tagged(conn, pairs):
            conn.call('client-FstatInfo',
                      [(str(k).encode(), str(v).encode()) for k, v in row.items()])
        else:
            conn.call('client-OutputInfo', [(b'data', line_of(row).encode()), (b'level', b'0')])


def changes_command(conn, pairs):
    limit, status, long_form, _, lowest = options(positional(pairs))
    given = listing(conn, 'changes')
    rows = [dict(r) for r in (given if given is not None else depot_changes(conn))]
    for row in rows:
        row.setdefault('status', 'submitted')
        row.setdefault('changeType', 'public')
    if status is not None:
        rows = [r for r in rows if r['status'] == status]
    if lowest is not None:
        rows = [r for r in rows if int(r['change']) >= lowest]
    rows.sort(key=lambda r: int(r['change']), reverse=True)
    if limit is not None:
        rows = rows[:limit]
    if not long_form:
        for row in rows:
            if 'desc' in row:
                row['desc'] = row['desc'][:SHORT_DESCRIPTION]
    send_rows(conn, pairs, rows, lambda r: 'Change %s by %s@%s' % (
        r['change'], r.get('user', ''), r.get('client', '')))


def list_command(name):
    key = LISTS[name]

    def command(conn, pairs):
        limit = options(positional(pairs))[0]
        rows = sorted((dict(r) for r in listing(conn, name) or []),
                      key=lambda r: str(r.get(key, '')))
        if limit is not None:
            rows = rows[:limit]
        send_rows(conn, pairs, rows, lambda r: '%s %s' % (name[:-1].capitalize(), r.get(key, '')))
    command.__doc__ = '%s [-m N]: the scenario\'s %s, by %s.' % (name, name, key)
    return command


COMMANDS = {'changes': changes_command}
COMMANDS.update({name: list_command(name) for name in LISTS})
