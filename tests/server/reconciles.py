"""Reconcile and match on the client: the "reconcile", "match" and
"exactmatch" steps.

"reconcile" plays a server that keeps records of a workspace: "files" maps
each local path the server believes is in the workspace to its content
("text", "hex", with "repeat"), optional "type" (a type code, default
"text") and "time".  The step asks the client about each of them with
"client-ReconcileEdit" (the MD5 of the recorded content as "digest"), then
asks for the new files below "root" with "client-ReconcileAdd" (map
"root/...", the flags named in "flags", in "summary" form also the recorded
files and their directories) and reads every batch until the
acknowledgement it asks for after the add comes back.  Then it forgets
with "client-ReconcileFlush" and logs what a reconcile would open:

    reconcile edit <path>        a recorded file that changed
    reconcile delete <path>      a recorded file that is gone
    reconcile add <path> [digest=<d>] [fileSize=<n>]
    reconcile batches <n>

"match" sends a depot file ("text"/"hex") with "client-OpenMatch",
"client-WriteMatch" blocks and "client-CloseMatch" together with the
"candidates" (local paths, index "i<n>"), then "client-AckMatch", and logs

    match fromFile=<f> key=<k> toFile=<t> index=<i> lower=<n> upper=<n>

with "-" for a value the answer lacks.  "exactmatch" asks
"client-ExactMatch" for the candidate holding exactly "text"/"hex" (by MD5,
unless "digest" is given or is null) and logs "exactmatch toFile=<t>
index=<i>".
"""

import hashlib
import os

from messages import func_of, lookup, to_bytes


def md5_hex(data):
    return hashlib.md5(data).hexdigest().upper().encode()


def indexed(pairs, name):
    """The values name0, name1, ... of one message, up to the first gap."""
    out = []
    while True:
        value = lookup(pairs, name + str(len(out)))
        if value is None:
            return out
        out.append(value)


def text_of(value):
    return '-' if value is None else value.decode('utf-8', 'replace')


def reconcile_step(conn, request):
    root = request['root'].rstrip('/')
    files = request.get('files', {})
    flags = request.get('flags', [])
    summary = 'summary' in flags

    status = {}
    for path in sorted(files):
        record = files[path]
        pairs = [(b'path', path.encode()), (b'type', to_bytes(record.get('type', 'text'))),
                 (b'digest', md5_hex(to_bytes(record))),
                 (b'confirm', b'dm-ReconcileEdit')]
        if 'time' in record:
            pairs.append((b'time', str(record['time']).encode()))
        conn.call('client-ReconcileEdit', pairs)
        answer = conn.expect('dm-ReconcileEdit')
        status[path] = text_of(lookup(answer, 'status'))

    pairs = [(b'dir', root.encode()), (b'confirm', b'dm-ReconcileAdd'),
             (b'mapTable0', (root + '/...').encode())]
    pairs += [(flag.encode(), b'') for flag in flags]
    if summary:
        for i, path in enumerate(sorted(files)):
            pairs.append((('depotFiles%d' % i).encode(), path.encode()))
        dirs = sorted({os.path.dirname(p) for p in files} - {root})
        for i, path in enumerate(dirs):
            pairs.append((('depotDirs%d' % i).encode(), path.encode()))
    conn.call('client-ReconcileAdd', pairs)
    # The client answers in order: once this acknowledgement comes back,
    # every batch of the add has arrived.
    conn.call('client-Ack', [(b'confirm', b'dm-ReconcileDone')])
    added = []
    batches = 0
    while True:
        message = conn.next_message()
        if message is None:
            break
        func = func_of(message)
        if func == 'dm-ReconcileDone':
            break
        if func != 'dm-ReconcileAdd':
            if not conn.handle_flow(message):
                conn.note('unexpected during reconcile: %s' % func)
            continue
        batches += 1
        names = indexed(message, 'file')
        for i, name in enumerate(names):
            extra = ''
            for var in ('digest', 'fileSize'):
                value = lookup(message, '%s%d' % (var, i))
                if value is not None:
                    extra += ' %s=%s' % (var, text_of(value))
            added.append(text_of(name) + extra)
    conn.call('client-ReconcileFlush')

    for path in sorted(files):
        if status[path] == 'exists':
            conn.note('reconcile edit %s' % path)
        elif status[path] == 'missing':
            conn.note('reconcile delete %s' % path)
    for entry in added:
        conn.note('reconcile add %s' % entry)
    conn.note('reconcile batches %d' % batches)


def match_step(conn, request):
    content = to_bytes(request)
    handle = b'match1'
    pairs = [(b'path', to_bytes(request.get('path', request['candidates'][0]))),
             (b'handle', handle), (b'fromFile', to_bytes(request.get('fromFile', '//depot/f'))),
             (b'key', to_bytes(request.get('key', 'k')))]
    if 'diffFlags' in request:
        pairs.append((b'diffFlags', to_bytes(request['diffFlags'])))
    for i, path in enumerate(request['candidates']):
        pairs += [(('index%d' % i).encode(), ('i%d' % i).encode()),
                  (('toFile%d' % i).encode(), path.encode())]
    conn.call('client-OpenMatch', pairs)
    block = int(request.get('blockSize', 4096))
    for pos in range(0, len(content), block):
        conn.call('client-WriteMatch', [(b'handle', handle), (b'data', content[pos:pos + block])])
    conn.call('client-CloseMatch', [(b'handle', handle)])
    conn.call('client-AckMatch', [(b'handle', handle), (b'confirm', b'dm-AckMatch')])
    answer = conn.expect('dm-AckMatch')
    conn.note('match ' + ' '.join('%s=%s' % (name, text_of(lookup(answer, name)))
                                  for name in ('fromFile', 'key', 'toFile', 'index', 'lower',
                                               'upper')))


def exact_match_step(conn, request):
    pairs = [(b'confirm', b'dm-ExactMatch')]
    if 'type' in request:
        pairs.append((b'type', to_bytes(request['type'])))
    digest = request.get('digest', '')
    if digest == '':
        pairs.append((b'digest', md5_hex(to_bytes(request))))
    elif digest is not None:
        pairs.append((b'digest', to_bytes(digest)))
    for i, path in enumerate(request['candidates']):
        pairs += [(('toFile%d' % i).encode(), path.encode()),
                  (('index%d' % i).encode(), ('i%d' % i).encode())]
    conn.call('client-ExactMatch', pairs)
    answer = conn.expect('dm-ExactMatch')
    conn.note('exactmatch toFile=%s index=%s' % (text_of(lookup(answer, 'toFile')),
                                                  text_of(lookup(answer, 'index'))))
