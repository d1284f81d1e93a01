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

- "rows": "rows" (1) extra tagged rows of submitted changes (a "change"
  and a "status" each), sent after
  the command's own rows (in front of its release), numbered from "first"
  down to 0 and from "first" again (default: one below the command's
  "-e" number, else 0); with "instead": true they are the whole answer.
  Logged as "rows <n> from <first>".
- "usage": the command is refused as a server refuses an option it does
  not know (a server without "changes -e"): "Illegal command usage.  Try
  'zv help' for info." (7/329, usage error), and nothing else is served.
  Logged as "usage <command>".
- "drip": the command served as usual, but what the connection sends from
  then on (this answer and every later one) goes at "rate" bytes per
  second, in pieces of a tenth of a second's bytes (at least one), after
  its first "afterBytes" (0) at full speed.  Logged as
  "drip <rate> bytes/s after <n> bytes", and "drip ended by the client
  after <n> bytes" once the client hangs up.
- "endless": the command served as usual, but in place of its release an
  informational client-Message of "length" (100) bytes of text every
  "interval" (10) milliseconds, until the client hangs up.  Logged as
  "endless answer every <i> ms", "endless answer: <n> messages sent" at
  the 1st, 10th, 100th and 1000th, and "endless answer ended by the client
  after <n> messages".

With "before" (a function name) the messages go right in front of the
first message of the command that calls that function, not at its start.
"""

import threading

import depot as depotmod
import wirecodec
from messages import error_vars, func_of, lookup

ACTIONS = ('varpartial', 'replay', 'checkfile', 'rows', 'usage', 'drip', 'endless')
# The actions that answer in place of the command.
REFUSALS = ('usage',)
KEYS = {'before', 'size', 'offset', 'length', 'pieces', 'handles', 'files', 'to', 'handle',
        'path', 'vars', 'rows', 'first', 'instead', 'rate', 'interval'}

USAGE_TEXT = "Illegal command usage.  Try '%'zv help'%' for info."
_rows_lock = threading.Lock()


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
    elif what == 'rows':
        for key in ('rows', 'first'):
            if key in rule and not _whole(rule[key]):
                raise ValueError('%s: failure %d: %s is a whole number >= 0' % (where, i, key))
    elif what == 'drip':
        if not _whole(rule.get('rate'), 1):
            raise ValueError('%s: failure %d: a drip needs a "rate" >= 1' % (where, i))
    elif what == 'endless':
        for key in ('interval', 'length'):
            if key in rule and not _whole(rule[key], 1):
                raise ValueError('%s: failure %d: %s is a whole number >= 1' % (where, i, key))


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


def _asked_from(pairs):
    words = [v.decode('utf-8', 'replace') for n, v in pairs if n == b'']
    for option, value in zip(words, words[1:]):
        if option == '-e' and value.isdigit():
            return int(value)
    return None


def _drip(conn, rule):
    conn.drip_after(int(rule.get('afterBytes', 0)), int(rule['rate']))


def _endless(conn, rule):
    conn.endless_answer(int(rule.get('interval', 10)), int(rule.get('length', 100)))



def _row_bytes(first, count):
    """The frames of count rows numbered from first down to 0, then from
    first again; made once per numbering, as a listing of 300,000 rows is
    asked again and again."""
    key = (first, count)
    with _rows_lock:
        made = _row_cache.get(key)
        if made is None:
            frames = []
            for i in range(count):
                number = first - i % (first + 1)
                frames.append(wirecodec.encode_message([
                    (b'change', str(number).encode()), (b'status', b'submitted'),
                    (b'func', b'client-FstatInfo')]))
            made = _row_cache[key] = b''.join(frames)
        return made


_row_cache = {}


def _rows(conn, rule, pairs):
    count = int(rule.get('rows', 1))
    asked = _asked_from(pairs)
    first = int(rule['first']) if 'first' in rule else max(0, (asked or 1) - 1)
    conn.note('rows %d from %d' % (count, first))
    data = _row_bytes(first, count)
    # In pieces, so that a client that hangs up ends the sending soon.
    piece = 1 << 20
    for at in range(0, len(data), piece):
        conn.send_raw(data[at:at + piece])


def _usage(conn, rule, pairs):
    conn.note('usage %s' % conn.command_name)
    conn.call('client-Message', error_vars(
        {'fmt': USAGE_TEXT, 'severity': 3, 'generic': 1, 'subsystem': 7, 'subcode': 329}))


SENDERS = {'varpartial': lambda conn, rule, pairs: _var_partials(conn, rule),
           'replay': lambda conn, rule, pairs: _replay(conn, rule),
           'checkfile': lambda conn, rule, pairs: _check_file(conn, rule),
           'rows': _rows, 'usage': _usage,
           'drip': lambda conn, rule, pairs: _drip(conn, rule),
           'endless': lambda conn, rule, pairs: _endless(conn, rule)}


def send(conn, rule, pairs=()):
    """Sends what the rule puts in front of the answer, now or (with
    "before") ahead of the first message calling that function; extra rows
    go in front of the release. True when that was the whole answer (a
    refusal): the command is then not served."""
    sender = SENDERS[rule['do']]
    rows_after = rule['do'] == 'rows' and not rule.get('instead')
    before = rule.get('before', ('release', 'release2') if rows_after else None)
    if before is None:
        sender(conn, rule, pairs)
    else:
        conn.ahead_of(before, lambda: sender(conn, rule, pairs))
    return rule['do'] in REFUSALS or bool(rule.get('instead'))
