"""The test server's spec forms and the small listing commands: info, dirs,
annotate, and the form commands for clients, streams and changes ("-o" to
send a form as a tagged record, "-i" to read one back through
client-InputData). Forms come from the scenario's "specs" object, the info
record from its "info" key; everything else from the depot (depot.py).

Errors are sent with the codes of the message catalogue the client knows,
as several messages in one client-Message where the server sends them so:
a form that does not parse gives the failing message, "Error detected at
line %line%." and "Error in %domain% specification."."""

import re

from messages import lookup, to_bytes


def message_code(severity, argc, generic, subsystem, subcode):
    code = (severity << 28) | (argc << 24) | (generic << 16) | (subsystem << 10) | subcode
    return code - 0x100000000 if code >= 0x80000000 else code


# (severity, generic, subsystem, sub-code, format) of the messages sent here.
UNKNOWN_FIELD = (3, 1, 4, 47, "Unknown field name '%field%'.")
DETECTED_AT_LINE = (3, 1, 4, 51, 'Error detected at line %line%.')
ERROR_IN_SPEC = (3, 4, 7, 323, 'Error in %domain% specification.')
NOT_CLIENT_OR_DEPOT = (3, 2, 6, 100, "%path% - must refer to client '%client%' or a depot.")
UNLOADED = (3, 36, 6, 702,
            '%domainType% %domain% has been unloaded, and must be reloaded to be used.')
SAVED = (1, 0, 6, 226, '%domainType% %domainName% saved.')
NO_SUCH_FILE = (2, 17, 6, 0, '%depotFile% - no such file(s).')


def send_messages(conn, messages):
    """One client-Message of several messages: each (entry, {arg: value}),
    numbered from 0; the arguments of all of them follow, first wins."""
    pairs = []
    args = []
    seen = set()
    for i, (entry, values) in enumerate(messages):
        severity, generic, subsystem, subcode, fmt = entry
        argc = len(re.findall(r'%[A-Za-z]+%', fmt))
        pairs.append((b'code%d' % i, str(message_code(severity, argc, generic, subsystem,
                                                     subcode)).encode()))
        pairs.append((b'fmt%d' % i, fmt.encode()))
        for name, value in values.items():
            if name not in seen:
                seen.add(name)
                args.append((name.encode(), to_bytes(value)))
    conn.call('client-Message', pairs + args)


def positional(pairs):
    return [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']


def tagged(pairs):
    return lookup(pairs, b'tag') is not None


def send_record(conn, pairs, record):
    """A tagged record, or "name value" lines for an untagged command."""
    if tagged(pairs):
        conn.call('client-FstatInfo', [(n.encode(), to_bytes(v)) for n, v in record])
    else:
        for n, v in record:
            conn.call('client-OutputInfo', [(b'data', ('%s %s' % (n, v)).encode()),
                                            (b'level', b'0')])


def specs(conn):
    return conn.scenario.data.setdefault('specs', {})


# info -----------------------------------------------------------------

def info_command(conn, pairs):
    """The scenario's "info": one record (an object) or several (a list),
    each sent as it is; without one, a record naming the user and client."""
    info = conn.scenario.data.get('info')
    if info is None:
        user = (lookup(pairs, b'user') or b'').decode('utf-8', 'replace')
        client = (lookup(pairs, b'client') or b'').decode('utf-8', 'replace')
        info = {'userName': user, 'clientName': client, 'clientRoot': '*unknown*',
                'serverName': 'testserver', 'serverAddress': '%s:%d' % conn.sock.getsockname()[:2],
                'serverVersion': 'TESTSERVER/LINUX64/2024.1/1'}
    for record in (info if isinstance(info, list) else [info]):
        send_record(conn, pairs, list(record.items()))


# dirs -----------------------------------------------------------------

def dirs_command(conn, pairs):
    """dirs //depot/path/*: the subdirectories holding depot files."""
    client = (lookup(pairs, b'client') or b'').decode('utf-8', 'replace')
    for request in [a for a in positional(pairs) if not a.startswith('-')]:
        if not request.startswith('//'):
            send_messages(conn, [(NOT_CLIENT_OR_DEPOT, {'path': request, 'client': client})])
            continue
        parent = request[:-2] if request.endswith('/*') else request.rstrip('/')
        found = set()
        for path in conn.server.depot.files:
            if path.startswith(parent + '/'):
                rest = path[len(parent) + 1:]
                if '/' in rest:
                    found.add(parent + '/' + rest.split('/', 1)[0])
        if not found:
            send_messages(conn, [(NO_SUCH_FILE, {'depotFile': request})])
        for directory in sorted(found):
            send_record(conn, pairs, [('dir', directory)])


# annotate -------------------------------------------------------------

def annotate_command(conn, pairs):
    """annotate files...: a header record with the file's type, then one
    record per line ("upper", "lower": the revision; "data": the line)."""
    for request in [a for a in positional(pairs) if not a.startswith('-')]:
        revs = conn.server.depot.match(request)
        if not revs:
            send_messages(conn, [(NO_SUCH_FILE, {'depotFile': request})])
            continue
        for rev in revs:
            send_record(conn, pairs, [('depotFile', rev.path), ('rev', rev.rev),
                                      ('change', rev.change), ('action', rev.action),
                                      ('type', rev.type), ('time', rev.time),
                                      ('fileSize', len(rev.data))])
            for line in rev.data.splitlines(keepends=True):
                conn.call('client-FstatInfo', [(b'upper', str(rev.rev).encode()),
                                               (b'lower', str(rev.rev).encode()),
                                               (b'data', line)])


# forms ----------------------------------------------------------------

# The fields each form type accepts, in form order, and its key field.
FORM_FIELDS = {
    'client': ('Client', ['Client', 'Update', 'Access', 'Owner', 'Host', 'Description', 'Root',
                          'AltRoots', 'Options', 'SubmitOptions', 'LineEnd', 'Stream', 'View']),
    'stream': ('Stream', ['Stream', 'Update', 'Access', 'Owner', 'Name', 'Parent', 'Type',
                          'Description', 'Options', 'Paths', 'Remapped', 'Ignored']),
    'change': ('Change', ['Change', 'Date', 'Client', 'User', 'Status', 'Type', 'Description',
                          'Files']),
}
DOMAIN_TYPES = {'client': 'Client', 'stream': 'Stream', 'change': 'Change'}


def default_form(kind, name, pairs):
    user = (lookup(pairs, b'user') or b'').decode('utf-8', 'replace')
    if kind == 'client':
        return {'Client': name, 'Owner': user, 'Root': '/tmp/' + name, 'Options': 'noallwrite',
                'View0': '//depot/... //%s/...' % name}
    if kind == 'stream':
        return {'Stream': name, 'Owner': user, 'Name': name.rsplit('/', 1)[-1],
                'Parent': 'none', 'Type': 'mainline', 'Paths0': 'share ...'}
    return {'Change': name, 'Client': 'ws', 'User': user, 'Status': 'new',
            'Description': '<enter description here>'}


def form_record(kind, name, form):
    record = [('specdef', '%s;code:301;rq;;' % FORM_FIELDS[kind][0])]
    record += [(n, v) for n, v in form.items() if n != 'unloaded']
    return record


def parse_form(kind, text):
    """The fields of a form text, or (error entry, values, line) for the first
    line that does not parse."""
    allowed = FORM_FIELDS[kind][1]
    fields = {}
    current = None
    for number, line in enumerate(text.split('\n'), start=1):
        if not line.strip() or line.startswith('#'):
            continue
        if line[0] in ' \t':
            if current is None:
                return None, (UNKNOWN_FIELD, {'field': line.strip()}, number)
            fields.setdefault(current, []).append(line.strip())
            continue
        m = re.match(r'([A-Za-z]+):\s*(.*)$', line)
        if not m or m.group(1) not in allowed:
            name = m.group(1) if m else line.split(':', 1)[0]
            return None, (UNKNOWN_FIELD, {'field': name}, number)
        current = m.group(1)
        fields[current] = [m.group(2)] if m.group(2) else []
    return fields, None


def form_command(kind):
    def command(conn, pairs):
        args = positional(pairs)
        key, _ = FORM_FIELDS[kind]
        table = specs(conn).setdefault(kind, {})
        if '-i' in args:
            conn.call('client-InputData', [(b'confirm', b'dm-SpecIn')])
            reply = conn.expect('dm-SpecIn')
            text = (lookup(reply, b'data') or b'').decode('utf-8', 'replace')
            fields, error = parse_form(kind, text)
            if error is not None:
                entry, values, line = error
                send_messages(conn, [(entry, values), (DETECTED_AT_LINE, {'line': line}),
                                     (ERROR_IN_SPEC, {'domain': kind})])
                return
            name = (fields.get(key) or [''])[0]
            form = {}
            for field, values in fields.items():
                if len(values) == 1 and field not in ('View', 'Paths', 'Files'):
                    form[field] = values[0]
                else:
                    for i, value in enumerate(values):
                        form['%s%d' % (field, i)] = value
            table[name] = form
            send_messages(conn, [(SAVED, {'domainType': DOMAIN_TYPES[kind],
                                          'domainName': name})])
            return
        names = [a for a in args if not a.startswith('-')]
        name = names[-1] if names else (lookup(pairs, b'client') or b'').decode()
        form = table.get(name) or default_form(kind, name, pairs)
        if form.get('unloaded'):
            send_messages(conn, [(UNLOADED, {'domainType': DOMAIN_TYPES[kind],
                                             'domain': name})])
            return
        send_record(conn, pairs, form_record(kind, name, form))
    return command


# spec ------------------------------------------------------------------

# The specifications "spec -o <type>" sends: per field "code name type
# length option", and the words, formats, values and presets lines.
SPEC_FIELDS = {
    'client': ['301 Client word 32 key', '302 Update date 20 always', '303 Access date 20 always',
               '304 Owner word 32 optional', '305 Host word 32 optional',
               '306 Description text 128 optional', '307 Root line 64 required',
               '308 AltRoots llist 64 optional', '309 Options line 64 optional',
               '310 SubmitOptions select 25 optional', '311 LineEnd select 12 optional',
               '314 Stream line 64 optional', '312 View wlist 64 optional'],
    'stream': ['701 Stream word 64 key', '705 Update date 20 always', '706 Access date 20 always',
               '704 Owner word 32 optional', '703 Name line 32 required',
               '702 Parent word 64 required', '708 Type select 32 required',
               '709 Description text 128 optional', '707 Options line 64 optional',
               '710 Paths wlist 64 required', '711 Remapped wlist 64 optional',
               '712 Ignored wlist 64 optional', '713 View wlist 64 optional',
               '714 ParentView select 12 optional'],
    'change': ['201 Change word 32 always', '202 Date date 20 always', '203 Client word 32 always',
               '204 User word 32 always', '205 Status word 10 always',
               '211 Type select 10 optional', '206 Description text 0 required',
               '207 Jobs wlist 32 optional', '210 Files wlist 64 optional'],
}
SPEC_EXTRAS = {
    'client': {'Words': ['View 2'], 'Values': ['SubmitOptions submitunchanged/revertunchanged',
                                               'LineEnd local/unix/win'],
               'Presets': ['SubmitOptions submitunchanged', 'LineEnd local']},
    'stream': {'Words': ['Paths 2', 'Remapped 2', 'Ignored 1', 'View 2'],
               'Values': ['Type mainline/release/development/virtual/task/sparsedev/sparserel',
                          'ParentView inherit/noinherit'],
               'Presets': ['ParentView inherit']},
    'change': {'Words': ['Files 1'], 'Values': ['Type public/restricted'],
               'Presets': ['Type public']},
}


def spec_command(conn, pairs):
    """spec -o <type>: the definition of a form type as a tagged record."""
    kinds = [a for a in positional(pairs) if not a.startswith('-')]
    kind = kinds[-1] if kinds else ''
    if kind not in SPEC_FIELDS:
        return
    record = [('Fields%d' % i, line) for i, line in enumerate(SPEC_FIELDS[kind])]
    for prefix, lines in SPEC_EXTRAS[kind].items():
        record += [('%s%d' % (prefix, i), line) for i, line in enumerate(lines)]
    names = [line.split(' ')[1] for line in SPEC_FIELDS[kind]]
    record.append(('Comments', '# A %s specification.\n' % kind.capitalize() +
                   ''.join('#  %s: the %s.\n' % (n, n.lower()) for n in names)))
    send_record(conn, pairs, record)


COMMANDS = {
    'spec': spec_command,
    'info': info_command,
    'dirs': dirs_command,
    'annotate': annotate_command,
    'client': form_command('client'),
    'stream': form_command('stream'),
    'change': form_command('change'),
}
