"""The test server's change descriptions: "describe [-f] [-s] [-S] N ...",
one tagged record per change (or its lines untagged), as servers send them:
the change's own fields under their server names ("change", "user",
"client", "time", "desc", "status", "changeType"), then one numbered group
per file of the change ("depotFile0", "action0", "type0", "rev0",
"digest0", "fileSize0", ...), then its jobs ("job0", ...).

A change is a row of the scenario's "listings" "changes" (or, without
that list, one of the changes of the seeded depot, by "bob" on "ws"); its
files are the depot revisions that change made, in path order. The
scenario's "describe" object adds fields to a change's record by number:
{"describe": {"12": {"stream": "//s/main", "job0": "job1", "shelved": ""}}}.
A number that names no change gets "[%argc% - no|No] such changelist.",
a word that is no number "Invalid changelist number '%change%'."."""


import listings
import specs

NO_SUCH_CHANGE = (2, 17, 6, 365, '[%argc% - no|No] such changelist.')
INVALID_NUMBER = (3, 1, 6, 14, "Invalid changelist number '%change%'.")


def change_row(conn, number):
    given = listings.listing(conn, 'changes')
    rows = given if given is not None else listings.depot_changes(conn)
    for row in rows:
        if str(row.get('change')) == str(number):
            return dict(row)
    return None


def change_record(conn, number, row):
    record = [('change', str(number))]
    for name in ('user', 'client', 'time', 'desc'):
        if name in row:
            record.append((name, str(row[name])))
    record.append(('status', row.get('status', 'submitted')))
    record.append(('changeType', row.get('changeType', 'public')))
    depot = conn.server.depot
    revisions = []
    if depot is not None:
        for path in sorted(depot.files):
            revisions += [r for r in depot.files[path] if r.change == number]
    for i, rev in enumerate(revisions):
        record += [('depotFile%d' % i, rev.path), ('action%d' % i, rev.action),
                   ('type%d' % i, rev.type), ('rev%d' % i, str(rev.rev)),
                   ('digest%d' % i, rev.digest()),
                   ('fileSize%d' % i, str(len(rev.data)))]
    extra = (conn.scenario.data.get('describe') or {}).get(str(number)) or {}
    record += [(name, str(value)) for name, value in extra.items()]
    return record


def describe_command(conn, pairs):
    for word in [a for a in specs.positional(pairs) if not a.startswith('-')]:
        if not word.isdigit():
            specs.send_messages(conn, [(INVALID_NUMBER, {'change': word})])
            continue
        number = int(word)
        row = change_row(conn, number)
        if row is None:
            specs.send_messages(conn, [(NO_SUCH_CHANGE, {'argc': word})])
            continue
        specs.send_record(conn, pairs, change_record(conn, number, row))


COMMANDS = {'describe': describe_command}
