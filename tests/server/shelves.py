"""The test server's workspace mapping, shelves and stream histories.

"where PATH..." answers one tagged record per path the workspace maps:
"depotFile", "clientFile" (client syntax) and "path" (local); a path the
view leaves out gets "[%argc% - file(s)|File(s)] not on client.".

"fstat ... -Rs -e CHANGE PATH..." (the shelf) answers from the scenario's
"shelves", keyed by change number, one record per shelved file named:
{"shelves": {"123": {"//depot/a.txt": {"rev": 4, "action": "edit",
  "type": "text", "fileSize": 12, "digest": "ABCD", "movedFile": "..."}}}};
a path not shelved there gets "[%argc% - no|No] such file(s).". Any other
fstat is the depot's.

"streamlog [-l] STREAM..." answers one tagged record per stream with its
entries as indexed fields change0, time0, user0, client0, desc0, action0,
associatedChange0, ..., newest first, from the scenario's "streamlogs":
{"streamlogs": {"//streams/main": [{"change": 42, "user": "ann", ...}]}}.
A stream without entries gets "[%argc% - no|No] such file(s).", as a
stream path the depot does not hold."""

import filelogs
import specs

NOT_ON_CLIENT = (2, 17, 6, 376, '[%argc% - file(s)|File(s)] not on client.')

SCENARIO_KEYS = ('shelves', 'streamlogs')

STREAMLOG_FIELDS = ('change', 'time', 'user', 'client', 'desc', 'action', 'associatedChange')


def positional(pairs):
    return [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']


def where_command(conn, pairs):
    client, form = filelogs.client_form(conn, pairs)
    for given in positional(pairs):
        if given.startswith('-'):
            continue
        depot_path, refusal = filelogs.workspace_request(conn, pairs, given)
        if form is None or refusal is not None or depot_path == given:
            specs.send_messages(conn, [(NOT_ON_CLIENT, {'argc': given})])
            continue
        client_path = filelogs.depot_to_client(form, depot_path)
        local = filelogs.local_of(client, form.get('Root', ''), client_path)
        conn.call('client-FstatInfo', [(b'depotFile', depot_path.encode()),
                                       (b'clientFile', client_path.encode()),
                                       (b'path', local.encode())])


def shelf_fstat(conn, pairs, depot_fstat):
    """The shelf form of fstat; every other form goes to the depot's."""
    args = positional(pairs)
    if '-Rs' not in args or '-e' not in args[:-1]:
        depot_fstat(conn, pairs)
        return
    change = args[args.index('-e') + 1]
    files = [a for i, a in enumerate(args)
             if not a.startswith('-') and (i == 0 or args[i - 1] not in ('-A', '-e'))]
    shelf = (conn.scenario.data.get('shelves') or {}).get(change) or {}
    for given in files:
        entry = shelf.get(given)
        if entry is None:
            specs.send_messages(conn, [(filelogs.NO_SUCH_FILE, {'argc': given})])
            continue
        record = [(b'depotFile', given.encode()), (b'shelved', b''),
                  (b'headType', str(entry.get('type', 'text')).encode()),
                  (b'change', change.encode()),
                  (b'action', str(entry.get('action', 'edit')).encode()),
                  (b'haveRev', str(entry.get('rev', 1)).encode())]
        for name in ('type', 'fileSize', 'digest', 'movedFile'):
            if name in entry:
                record.append((name.encode(), str(entry[name]).encode()))
        conn.call('client-FstatInfo', record)


def streamlog_command(conn, pairs):
    logs = conn.scenario.data.get('streamlogs') or {}
    for stream in positional(pairs):
        if stream.startswith('-'):
            continue
        entries = logs.get(stream)
        if not entries:
            specs.send_messages(conn, [(filelogs.NO_SUCH_FILE, {'argc': stream})])
            continue
        record = [(b'stream', stream.encode())]
        for i, entry in enumerate(sorted(entries, key=lambda e: -int(e.get('change', 0)))):
            for name in STREAMLOG_FIELDS:
                if name in entry:
                    record.append((('%s%d' % (name, i)).encode(), str(entry[name]).encode()))
        conn.call('client-FstatInfo', record)


def commands(depot_commands):
    """The commands of this module; the shelf fstat wraps the depot's."""
    depot_fstat = depot_commands['fstat']
    return {'where': where_command, 'streamlog': streamlog_command,
            'fstat': lambda conn, pairs: shelf_fstat(conn, pairs, depot_fstat)}
