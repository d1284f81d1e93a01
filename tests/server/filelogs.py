"""The test server's file histories: "filelog [-l] [-m N] file[#rev] ...",
one tagged record per file, as servers send them: "depotFile", then one
numbered group per revision from the one named (the head without a
revision) downward: "rev0", "change0", "action0", "type0", "time0",
"user0", "client0", "fileSize0" (not for a delete), "digest0", "desc0"
(whole with -l, else its first 31 characters), and the revision's
integration records as nested groups "how0,0", "file0,0", "srev0,0",
"erev0,0".

The user, workspace and description of a revision come from the row of
its change in the scenario's "listings" "changes" (else "bob", "ws" and
"change N"); integration records from the scenario's "integrations",
keyed by file and revision:
{"integrations": {"//depot/b.txt#2": [{"how": "copy from",
  "file": "//depot/a.txt", "srev": "#none", "erev": "#3"}]}}.
A file argument that names no revision gets "[%argc% - no|No] such
file(s).". The fstat helpers that serve workspace files live here too:
the client-syntax and local forms of a path under the client's root, and
the path messages of files the workspace cannot reach."""

import hashlib
import re

import describe
import specs
from messages import lookup

NO_SUCH_FILE = (2, 17, 6, 375, '[%argc% - no|No] such file(s).')
NOT_IN_VIEW = (2, 17, 6, 367, '[%argc% - file(s)|File(s)] not in client view.')
NOT_UNDER_ROOT = (3, 1, 4, 39, "Path '%path%' is not under client's root '%root%'.")
PROTECTED = (2, 17, 6, 370, '[%argc% - protected|Protected] namespace - access denied.')
MUST_REFER = (3, 2, 6, 100, "%path% - must refer to client '%client%' or a depot.")

SHORT_DESCRIPTION = 31

# The scenario keys read here.
SCENARIO_KEYS = ('integrations', 'have', 'opened', 'locks', 'protected')


def options(args):
    """(long descriptions, maximum revisions per file or None, file args)."""
    long_desc, most, files = False, None, []
    i = 0
    while i < len(args):
        a = args[i]
        if a == '-l':
            long_desc = True
        elif a == '-m' and i + 1 < len(args):
            i += 1
            most = int(args[i]) if args[i].isdigit() else None
        elif a.startswith('-m') and a[2:].isdigit():
            most = int(a[2:])
        elif not a.startswith('-'):
            files.append(a)
        i += 1
    return long_desc, most, files


def revision_rows(conn, rev, i, long_desc):
    row = describe.change_row(conn, rev.change) or {}
    desc = str(row.get('desc', 'change %d\n' % rev.change))
    if not long_desc:
        desc = desc[:SHORT_DESCRIPTION]
    record = [('rev%d' % i, str(rev.rev)), ('change%d' % i, str(rev.change)),
              ('action%d' % i, rev.action), ('type%d' % i, rev.type),
              ('time%d' % i, str(rev.time)), ('user%d' % i, str(row.get('user', 'bob'))),
              ('client%d' % i, str(row.get('client', 'ws')))]
    if rev.action != 'delete':
        record.append(('fileSize%d' % i, str(len(rev.data))))
    record += [('digest%d' % i, hashlib.md5(rev.data).hexdigest().upper()),
               ('desc%d' % i, desc)]
    given = (conn.scenario.data.get('integrations') or {}).get('%s#%d' % (rev.path, rev.rev))
    for j, entry in enumerate(given or []):
        key = '%d,%d' % (i, j)
        record += [('how' + key, entry['how']), ('file' + key, entry['file']),
                   ('srev' + key, entry['srev']), ('erev' + key, entry['erev'])]
    return record


def filelog_command(conn, pairs):
    long_desc, most, files = options(specs.positional(pairs))
    depot = conn.server.depot
    for request in files:
        named = depot.match(request) if depot is not None else []
        if not named:
            specs.send_messages(conn, [(NO_SUCH_FILE, {'argc': request})])
            continue
        for top in named:
            history = [r for r in depot.files[top.path] if r.rev <= top.rev]
            history.reverse()
            if most is not None:
                history = history[:most]
            record = [('depotFile', top.path)]
            for i, rev in enumerate(history):
                record += revision_rows(conn, rev, i, long_desc)
            specs.send_record(conn, pairs, record)


# Workspace files for fstat ----------------------------------------------

def client_form(conn, pairs):
    client = (lookup(pairs, b'client') or b'').decode('utf-8', 'replace')
    form = specs.specs(conn).get('client', {}).get(client)
    return client, form


def view_rules(form):
    """The View lines of a client form as (excluded, depot pattern, client
    side) triples, in order."""
    lines = [form[k] for k in sorted((k for k in form if re.fullmatch(r'View\d+', k)),
                                     key=lambda k: int(k[4:]))]
    rules = []
    for line in lines:
        words = line.split()
        if len(words) != 2:
            continue
        excluded = words[0].startswith('-')
        rules.append((excluded, words[0].lstrip('-+'), words[1]))
    return rules


def wildcard_regex(side):
    return re.escape(side).replace(re.escape('...'), '(.*)').replace(re.escape('*'), '([^/]*)')


def depot_to_client(form, path):
    """The client-syntax path of a depot path, or None when unmapped."""
    found = None
    for excluded, depot_side, client_side in view_rules(form):
        m = re.fullmatch(wildcard_regex(depot_side), path)
        if not m:
            continue
        if excluded:
            found = None
            continue
        pieces = iter(m.groups())
        found = re.sub(r'\.\.\.|\*', lambda _: next(pieces, ''), client_side)
    return found


def client_to_depot(form, path):
    """The depot path of a client-syntax path, or None when unmapped."""
    found = None
    for excluded, depot_side, client_side in view_rules(form):
        m = re.fullmatch(wildcard_regex(client_side), path)
        if not m:
            continue
        if excluded:
            found = None
            continue
        pieces = iter(m.groups())
        found = re.sub(r'\.\.\.|\*', lambda _: next(pieces, ''), depot_side)
    return found


def local_of(client, root, client_path):
    """The local path of a client-syntax path: plain, as servers send it."""
    prefix = '//%s/' % client
    rest = client_path[len(prefix):]
    for escaped, plain in (('%40', '@'), ('%23', '#'), ('%2A', '*'), ('%25', '%')):
        rest = rest.replace(escaped, plain)
    return root.rstrip('/') + '/' + rest


def workspace_request(conn, pairs, request):
    """For a fstat file argument: (depot pattern, None) when the workspace
    maps it, or (None, message) for the message the server sends about it;
    (request, None) unchanged for depot paths or without a client form.
    A path in another workspace's syntax must refer to this one."""
    client, form = client_form(conn, pairs)
    path, sep, rev = request.partition('#')
    if form is None:
        return request, None
    others = [name for name in specs.specs(conn).get('client', {}) if name != client]
    if any(path.startswith('//%s/' % name) for name in others):
        return None, (MUST_REFER, {'path': request, 'client': client})
    local = path.startswith('/') and not path.startswith('//')
    if not local and not path.startswith('//%s/' % client):
        return request, None
    root = form.get('Root', '')
    if not path.startswith('//'):
        if not (path == root or path.startswith(root.rstrip('/') + '/')):
            return None, (NOT_UNDER_ROOT, {'path': request, 'root': root})
        path = '//%s/%s' % (client, path[len(root.rstrip('/')) + 1:])
    depot_path = client_to_depot(form, path)
    if depot_path is None:
        return None, (NOT_IN_VIEW, {'argc': request})
    protected = conn.scenario.data.get('protected') or []
    if any(re.fullmatch(wildcard_regex(p), depot_path) for p in protected):
        return None, (PROTECTED, {'argc': request})
    return depot_path + sep + rev, None


def workspace_fields(conn, pairs, rev, letters):
    """The client-side fields of a depot revision for the command's client,
    sent here only for fstat with "l" among its -O letters (the file
    manager's requests): clientFile, path, haveRev, action, change,
    actionOwner, type, and with "p" pathPermissions, as the scenario's
    "have" and "opened" say: {"have": {"//depot/a.png": 2},
    "opened": {"//depot/a.png": {"action": "edit", "change": "default"}}}."""
    client, form = client_form(conn, pairs)
    if form is None:
        return []
    client_path = depot_to_client(form, rev.path)
    if client_path is None:
        return []
    fields = [(b'clientFile', client_path.encode())]
    root = form.get('Root', '')
    fields.append((b'path', local_of(client, root, client_path).encode()))
    have = (conn.scenario.data.get('have') or {}).get(rev.path)
    if have is not None:
        fields.append((b'haveRev', str(have).encode()))
    opened = (conn.scenario.data.get('opened') or {}).get(rev.path)
    if opened is not None:
        user = (lookup(pairs, b'user') or b'').decode('utf-8', 'replace')
        fields += [(b'action', opened.get('action', 'edit').encode()),
                   (b'change', str(opened.get('change', 'default')).encode()),
                   (b'type', opened.get('type', rev.type).encode()),
                   (b'actionOwner', opened.get('actionOwner', user).encode())]
        if opened.get('ourLock'):
            fields.append((b'ourLock', b''))
    if 'p' in letters:
        writable = opened is not None
        fields.append((b'pathPermissions', b'writable' if writable else b'read-only'))
    return fields


def lock_fields(conn, rev):
    """The lock fields of "-OL -L" from the scenario's "locks":
    {"locks": {"//depot/a.png": {"lockGlobal": true, "otherLock": "ann@ws2"}}}."""
    given = (conn.scenario.data.get('locks') or {}).get(rev.path) or {}
    fields = []
    for flag in ('lockGlobal', 'lockOnCommit'):
        if given.get(flag):
            fields.append((flag.encode(), b''))
    owner = given.get('otherLock')
    if owner:
        fields += [(b'otherOpen0', owner.encode()), (b'otherAction0', b'edit'),
                   (b'otherChange0', b'default'), (b'otherLock0', b'')]
    return fields


COMMANDS = {'filelog': filelog_command}
