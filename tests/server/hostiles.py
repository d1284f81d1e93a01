"""What a hostile server puts in front of a command's answer: failure rules
(failures.py) whose "do" is one of these, the command then served as usual.

- "varpartial": "handles" (1) client-WriteVarPartial messages, handles
  "hv1", "hv2", ..., each announcing the total "size" and carrying
  "length" (16) bytes of data at "offset" (default: size - length), as
  sequence 0 of "pieces" (1).  Logged as
  "varpartial handles <n> size <s> offset <o> length <l>".
- "replay": the files of "files" (depot paths) delivered as a print with a
  file of its own delivers them (client-OpenFile, client-WriteFile,
  client-CloseFile), to the local path "to" under the handle "handle"
  ("replay").  Logged as "replay <files> to <path>".
- "checkfile": client-CheckFile about the local "path" with the confirm
  function "dm-Checked" and the variables of "vars" (pairs), then a flush,
  so that an answer comes before its echo.  Logged as
  "checkfile <path> answered type=<t> status=<s>" or
  "checkfile <path> no answer".

With "before" (a function name) the messages go right in front of the
first message of the command that calls that function, not at its start.
"""

import depot as depotmod
from messages import func_of, lookup

ACTIONS = ('varpartial', 'replay', 'checkfile')
KEYS = {'before', 'size', 'offset', 'length', 'pieces', 'handles', 'files', 'to', 'handle',
        'path', 'vars'}


def _whole(value, low=0):
    return isinstance(value, int) and not isinstance(value, bool) and value >= low


def validate(rule, where, i):
    what = rule.get('do')
    if 'before' in rule and not isinstance(rule['before'], str):
        raise ValueError('%s: failure %d: before is a function name' % (where, i))
    if what == 'varpartial':
        if not _whole(rule.get('size')):
            raise ValueError('%s: failure %d: a varpartial needs a "size" >= 0' % (where, i))
        for key in ('offset', 'length', 'pieces', 'handles'):
            if key in rule and not _whole(rule[key]):
                raise ValueError('%s: failure %d: %s is a whole number >= 0' % (where, i, key))
        if not 1 <= rule.get('handles', 1) <= 9:
            raise ValueError('%s: failure %d: handles is 1 to 9' % (where, i))
    elif what == 'replay':
        if not isinstance(rule.get('files'), list) or not isinstance(rule.get('to'), str):
            raise ValueError('%s: failure %d: a replay needs "files" and "to"' % (where, i))
    elif what == 'checkfile':
        if not isinstance(rule.get('path'), str):
            raise ValueError('%s: failure %d: a checkfile needs a "path"' % (where, i))


def _var_partials(conn, rule):
    size = int(rule['size'])
    length = int(rule.get('length', 16))
    offset = int(rule.get('offset', max(0, size - length)))
    handles = int(rule.get('handles', 1))
    # Noted first: a client that refuses a piece may hang up before the
    # rest is sent.
    conn.note('varpartial handles %d size %d offset %d length %d'
              % (handles, size, offset, length))
    for n in range(1, handles + 1):
        conn.call('client-WriteVarPartial', [
            (b'handle', b'hv%d' % n), (b'data', b'v' * length),
            (b'offset', str(offset).encode()), (b'size', str(size).encode()),
            (b'sequence', b'0'), (b'count', str(int(rule.get('pieces', 1))).encode())])


def _replay(conn, rule):
    conn.note('replay %s to %s' % (' '.join(rule['files']), rule['to']))
    depotmod.deliver_files(conn, {'files': rule['files'], 'to': rule['to'],
                                  'handle': rule.get('handle', 'replay')})


def _check_file(conn, rule):
    pairs = [(b'path', rule['path'].encode()), (b'confirm', b'dm-Checked')]
    pairs += [(n.encode(), v.encode()) for n, v in rule.get('vars', [])]
    conn.call('client-CheckFile', pairs)
    conn.call('flush1', [(b'himark', b'2000'), (b'fseq', b'0'), (b'rseq', b'0')])
    answer = None
    while True:
        message = conn.receive()
        if message is None:
            break
        func = func_of(message)
        if func == 'dm-Checked':
            answer = message
        elif func == 'flush2':
            break
        elif not conn.handle_flow(message):
            conn.pending.append(message)
    if answer is None:
        conn.note('checkfile %s no answer' % rule['path'])
        return
    shown = [(lookup(answer, n) or b'<absent>').decode('utf-8', 'replace')
             for n in ('type', 'status')]
    conn.note('checkfile %s answered type=%s status=%s' % (rule['path'], shown[0], shown[1]))


SENDERS = {'varpartial': _var_partials, 'replay': _replay, 'checkfile': _check_file}


def send(conn, rule):
    """Sends what the rule puts in front of the answer, now or (with
    "before") ahead of the first message calling that function."""
    sender = SENDERS[rule['do']]
    before = rule.get('before')
    if before is None:
        sender(conn, rule)
    else:
        conn.ahead_of(before, lambda: sender(conn, rule))
