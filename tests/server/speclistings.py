"""The test server's listings of the other spec types and two reactions of
the workspace commands:

- "groups -v": one tagged record per member row of the scenario's
  listings "groups" (each {"group": .., "user": .., "isUser": "1", ..., and
  the group's limits}), sorted by group; a subgroup has rows of its own
  only where the scenario gives them. "groups NAME": one info line per
  group that is NAME or that has NAME as a member (user or subgroup).
- "jobs [-r] [-m N] [-e Field=value]": the scenario's "jobs" records, by
  job name ("-r" reverses), only those whose field has that value, at most
  N; tagged as records, else one line "JOB on DATE by USER *STATUS*".
- "labels", "branches", "remotes", "repos" with "-m N", as the lists of
  listings.py.
- "streams" with a path argument that is not a depot path ("//...") is
  rejected with "%path% - must refer to client '%client%' or a depot.".
- "sync": a file named in the "opened" object of the scenario's "sync"
  ({"sync": {"opened": {depot path: action}}}) is not synced; the sync says instead "%depotFile%%workRev% - is
  opened for %action% and can't be replaced" (an info). The other files go
  to the sync of transfers.py."""

import depot as depotmod
import listings
import specs
import transfers  # noqa: F401  (its sync must be registered before it is wrapped)

listings.LISTS.update({'labels': 'Label', 'branches': 'Branch', 'remotes': 'RemoteID',
                       'repos': 'Repo'})

OPENED_REPLACED = (1, 0, 6, 344,
                   "%depotFile%%workRev% - is opened for %action% and can't be replaced")


def info_line(conn, text):
    conn.call('client-OutputInfo', [(b'data', text.encode()), (b'level', b'0')])


def groups_command(conn, pairs):
    args = listings.positional(pairs)
    rows = sorted((dict(r) for r in listings.listing(conn, 'groups') or []),
                  key=lambda r: str(r.get('group', '')))
    names = [a for a in args if not a.startswith('-')]
    if names:
        wanted = names[-1]
        seen = []
        for row in rows:
            group = row.get('group', '')
            if (group == wanted or row.get('user') == wanted) and group not in seen:
                seen.append(group)
        for group in seen:
            info_line(conn, group)
        return
    listings.send_rows(conn, pairs, rows, lambda r: r.get('group', ''))


def job_options(args):
    """(-m limit or None, -r given, -e field and value or None)."""
    limit = expression = None
    reverse = False
    i = 0
    while i < len(args):
        a = args[i]
        if a in ('-m', '-e') and i + 1 < len(args):
            if a == '-m':
                limit = int(args[i + 1]) if args[i + 1].isdigit() else None
            else:
                field, _, value = args[i + 1].partition('=')
                expression = (field, value)
            i += 2
            continue
        if a == '-r':
            reverse = True
        i += 1
    return limit, reverse, expression


def jobs_command(conn, pairs):
    limit, reverse, expression = job_options(listings.positional(pairs))
    rows = sorted((dict(r) for r in listings.listing(conn, 'jobs') or []),
                  key=lambda r: str(r.get('Job', '')), reverse=reverse)
    if expression is not None:
        field, value = expression
        rows = [r for r in rows if str(r.get(field, '')).lower() == value.lower()]
    if limit is not None:
        rows = rows[:limit]
    listings.send_rows(conn, pairs, rows, lambda r: '%s on %s by %s *%s*' % (
        r.get('Job', ''), r.get('Date', ''), r.get('User', ''), r.get('Status', '')))


def streams_command(plain):
    def command(conn, pairs):
        paths = [a for a in listings.positional(pairs) if not a.startswith('-')]
        for path in paths:
            if not path.startswith('//'):
                client = (specs.lookup(pairs, b'client') or b'').decode('utf-8', 'replace')
                specs.send_messages(conn, [(specs.NOT_CLIENT_OR_DEPOT,
                                            {'path': path, 'client': client})])
                return
        plain(conn, pairs)
    command.__doc__ = plain.__doc__
    return command


def sync_command(plain):
    def command(conn, pairs):
        opened = (conn.scenario.data.get('sync') or {}).get('opened') or {}
        rest = []
        for name, value in pairs:
            text = value.decode('utf-8', 'replace')
            if name == b'' and text in opened:
                specs.send_messages(conn, [(OPENED_REPLACED, {
                    'depotFile': text, 'workRev': '#1', 'action': opened[text]})])
                continue
            rest.append((name, value))
        if any(n == b'' and not v.startswith(b'-') for n, v in rest):
            plain(conn, rest)
    command.__doc__ = plain.__doc__
    return command


COMMANDS = {'groups': groups_command, 'jobs': jobs_command}
COMMANDS.update({name: listings.list_command(name)
                 for name in ('labels', 'branches', 'remotes', 'repos')})
COMMANDS['streams'] = streams_command(depotmod.COMMANDS['streams'])
COMMANDS['sync'] = sync_command(depotmod.COMMANDS['sync'])

depotmod.COMMANDS.update(COMMANDS)
