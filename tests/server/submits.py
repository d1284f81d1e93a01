"""Files that come from the workspace: "submit" and "shelve", with the files
sent on the command's own connection or over parallel connections.

The scenario's "submit" object (shelve reads "shelve", else "submit"):

    {"submit": {"root": "/abs/folder", "parallel": 4, "minFiles": 2,
                "save": "/abs/out", "failWorker": 2, "dropWorker": 3,
                "holdWorker": 1}}

- "shelve -c N" shelves the files that the scenario's "opened" object
  ({"opened": {depot path: {"action": "edit", "change": "N"}}}) has open in
  the pending change N, and reports them under N.
- Otherwise the command asks for its change form through client-InputData (confirm
  dm-SubmitChange) and reads the form as the change form is read ("Files:"
  lines name depot paths, a "#" comment after them is dropped).  A form that
  does not parse gets the three messages of a form-syntax error; a form
  without files gets "No files to submit." (severity 3).
- Each file is asked of the client with client-SendFile for root + "/" + its
  depot path without the leading "//depot/" (or "//"), as the transfer module
  maps them.  With "parallel" N and at least "minFiles" files the server
  instead calls client-ReceiveFiles with a fresh "token", "peer" N,
  "clientSend" and "confirm" dm-TransferFailed, then waits for the client's
  transfer as sync does: each `transmit -t<token> -r` connection asks the
  client for the batch's files one at a time until none are left.  The
  "failWorker" k-th connection of a batch gets "Transfer refused."; the
  "dropWorker" k-th is closed abruptly without a word; the "holdWorker" k-th
  stays silent until the client goes away.
- With every file received, submit stores them as new revisions of a new
  change (one above the depot's highest), so that describe, changes and fstat
  show it, reports tagged records ({"change", "openFiles"}, one {"depotFile",
  "rev", "action"} per file, {"submittedChange"}) or the lines "Submitting
  change N." and "Change N submitted.", and copies each file into "save"
  (under its path in the depot without "//depot/") when one is given.  With
  "store": false the change is numbered and reported but its files are not
  kept (for benchmarks that submit the same files over and over).
  Shelve keeps the files out of the depot and reports {"change",
  "depotFile", "action"} per file or "Change N files shelved.".
- A transfer the client reports failed (dm-TransferFailed) leaves the depot
  untouched and ends the command without a word of its own (the client has
  reported the failure); so does a client that goes away before it answers
  the wait for the transfer, whatever files arrived; files missing without such a report end it with
  "Submit failed: files were not transferred." (severity 3).

The log says

    submit change <n> files <k>        (shelve: shelve change <n> files <k>)
    submit <token> asked <peer> files <n>
    submit <token> done files <sent> connections <k> left <unsent>
    submit <token> failed <confirm function>
    submit <token> abandoned
    transmit <token> send worker <k> files <n>
    transmit <token> send worker <k> refused|dropped|held
"""

import hashlib
import os
import threading

import depot as depotmod
import specs
import transfers
from messages import error_vars, func_of, lookup

_lock = threading.Lock()
_batches = {}

NO_FILES = {'fmt': 'No files to submit.', 'severity': 3}
NOT_TRANSFERRED = {'fmt': 'Submit failed: files were not transferred.', 'severity': 3}


class SendBatch:
    def __init__(self, files, config):
        self.files = list(files)    # (depot path, client path) still to ask for
        self.received = {}          # depot path -> bytes
        self.config = config
        self.workers = 0

    def join(self):
        with _lock:
            self.workers += 1
            return self.workers

    def take(self):
        with _lock:
            return self.files.pop(0) if self.files else None

    def put(self, path, data):
        with _lock:
            self.received[path] = data


def form_files(fields):
    """The depot paths of a parsed change form's "Files" lines."""
    out = []
    for line in fields.get('Files') or []:
        path = line.split('#', 1)[0].strip()
        if path:
            out.append(path)
    return out


def receive_file(conn, path):
    """Asks the client for one file; its bytes, or None when it declined or
    went away."""
    conn.call('client-SendFile', [
        (b'path', path.encode()), (b'handle', b'sub'), (b'open', b'dm-OpenFile'),
        (b'write', b'dm-WriteFile'), (b'confirm', b'dm-SubmitFile'),
        (b'decline', b'dm-SubmitDecline')])
    blocks = []
    while True:
        message = conn.next_message()
        if message is None:
            return None
        if conn.handle_flow(message):
            continue
        func = func_of(message)
        if func == 'dm-WriteFile':
            blocks.append(lookup(message, 'data') or b'')
        elif func == 'dm-SubmitDecline':
            return None
        elif func == 'dm-SubmitFile':
            data = b''.join(blocks)
            digest = lookup(message, 'digest')
            if digest is not None and digest.upper() != \
                    hashlib.md5(data).hexdigest().upper().encode():
                conn.note('mismatch: submit %s digest=%s' % (path, digest.decode()))
            return data


def pending_change(pairs):
    """The change number of "-c N" (or "-cN"), else None."""
    args = depotmod.positional(pairs)
    for i, arg in enumerate(args):
        if arg == '-c' and i + 1 < len(args):
            value = args[i + 1]
        elif arg.startswith('-c') and len(arg) > 2:
            value = arg[2:]
        else:
            continue
        return value if value.isdigit() else None
    return None


def opened_in(conn, change):
    """The depot paths the scenario's "opened" object puts in the change."""
    opened = conn.scenario.data.get('opened') or {}
    return sorted(p for p, o in opened.items() if str((o or {}).get('change')) == change)


def opened_action(conn, depot_path):
    opened = conn.scenario.data.get('opened') or {}
    return (opened.get(depot_path) or {}).get('action', 'edit')


def await_transfer(conn, token):
    """(the client's dm-TransferFailed or None, whether the client answered
    the wait at all): a client that ends the connection has not."""
    conn.call('flush1', [(b'transferWait', token.encode())])
    answer = None
    while True:
        pairs = conn.receive()
        if pairs is None:
            return answer, answer is not None
        got = func_of(pairs)
        if got == 'dm-TransferFailed' and answer is None:
            answer = pairs
            continue
        if got == 'flush2' and lookup(pairs, 'transferWait') == token.encode():
            return answer, True
        if got in ('flush1', 'compress1', 'compress2', 'flush2'):
            conn.handle_flow(pairs)
            continue
        conn.pending.append(pairs)


def save_copy(config, depot_path, data):
    folder = config.get('save')
    if not folder:
        return
    target = transfers.client_path(folder, depot_path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, 'wb') as f:
        f.write(data)


def next_change(conn):
    numbers = [r.change for revs in conn.server.depot.files.values() for r in revs]
    return max(numbers + [0]) + 1


def files_command(conn, pairs, word):
    """submit / shelve: see the module text."""
    config = conn.scenario.data.get(word) or conn.scenario.data.get('submit') or {}
    root = config.get('root')
    if not root:
        raise ValueError('%s without a "submit" root in the scenario' % word)
    pending = pending_change(pairs) if word == 'shelve' else None
    if pending is not None:
        wanted = opened_in(conn, pending)
    else:
        conn.call('client-InputData', [(b'confirm', b'dm-SubmitChange')])
        reply = conn.expect('dm-SubmitChange')
        text = (lookup(reply, 'data') or b'').decode('utf-8', 'replace')
        fields, error = specs.parse_form('change', text)
        if error is not None:
            entry, values, line = error
            specs.send_messages(conn, [(entry, values), (specs.DETECTED_AT_LINE, {'line': line}),
                                       (specs.ERROR_IN_SPEC, {'domain': 'change'})])
            return
        wanted = form_files(fields)
    if not wanted:
        conn.call('client-Message', error_vars(NO_FILES))
        return

    files = [(p, transfers.client_path(root, p)) for p in wanted]
    received = {}
    peer = config.get('parallel')
    if peer and len(files) >= int(config.get('minFiles', 2)):
        batch = SendBatch(files, config)
        token = os.urandom(8).hex()
        with _lock:
            _batches[token] = batch
        conn.note('%s %s asked %s files %d' % (word, token, peer, len(files)))
        conn.call('client-ReceiveFiles', [(b'token', token.encode()),
                                          (b'peer', str(peer).encode()),
                                          (b'clientSend', b''),
                                          (b'confirm', b'dm-TransferFailed')])
        answer, answered = await_transfer(conn, token)
        with _lock:
            del _batches[token]
            received = dict(batch.received)
        conn.note('%s %s done files %d connections %d left %d'
                  % (word, token, len(received), batch.workers, len(batch.files)))
        if answer is not None:
            # The client has reported what failed: nothing is added to it.
            conn.note('%s %s failed %s' % (word, token, func_of(answer)))
            return
        if not answered:
            # A client that went away mid-transfer (a cancel) never said the
            # transfer was whole: nothing is kept, whatever arrived.
            conn.note('%s %s abandoned' % (word, token))
            return
    else:
        for depot_path, path in files:
            data = receive_file(conn, path)
            if data is not None:
                received[depot_path] = data
    if len(received) != len(files):
        conn.call('client-Message', error_vars(NOT_TRANSFERRED))
        return

    tagged = specs.tagged(pairs) or depotmod.tagged(conn)
    depot = conn.server.depot
    with _lock:
        number = int(pending) if pending is not None else next_change(conn)
        if word == 'submit' and config.get('store', True):
            for depot_path, _ in files:
                revs = depot.files.setdefault(depot_path, [])
                rev = depotmod.Revision(depot_path, len(revs) + 1, received[depot_path],
                                        {'change': number})
                revs.append(rev)
    conn.note('%s change %d files %d' % (word, number, len(files)))
    for depot_path, _ in files:
        save_copy(config, depot_path, received[depot_path])

    if word == 'shelve':
        for depot_path, _ in files:
            if tagged:
                action = opened_action(conn, depot_path) if pending is not None else 'edit'
                conn.call('client-FstatInfo', [(b'change', str(number).encode()),
                                               (b'depotFile', depot_path.encode()),
                                               (b'action', action.encode())])
        if not tagged:
            conn.call('client-OutputInfo', [(b'data', b'Change %d files shelved.' % number),
                                            (b'level', b'0')])
        return
    if tagged:
        conn.call('client-FstatInfo', [(b'change', str(number).encode()),
                                       (b'openFiles', str(len(files)).encode())])
        for depot_path, _ in files:
            rev = depot.files[depot_path][-1]
            conn.call('client-FstatInfo', [(b'depotFile', depot_path.encode()),
                                           (b'rev', str(rev.rev).encode()),
                                           (b'action', rev.action.encode())])
        conn.call('client-FstatInfo', [(b'submittedChange', str(number).encode())])
    else:
        for line in (b'Submitting change %d.' % number, b'Change %d submitted.' % number):
            conn.call('client-OutputInfo', [(b'data', line), (b'level', b'0')])


def submit_command(conn, pairs):
    files_command(conn, pairs, 'submit')


def shelve_command(conn, pairs):
    files_command(conn, pairs, 'shelve')


def transmit_command(conn, pairs):
    """transmit -t<token> -r: this connection's share of a batch the client
    sends; any other transmit is the transfer module's."""
    args = depotmod.positional(pairs)
    token = next((a[2:] for a in args if a.startswith('-t')), '')
    with _lock:
        batch = _batches.get(token)
    if batch is None or '-r' not in args:
        transfers.transmit_command(conn, pairs)
        return
    worker = batch.join()
    config = batch.config
    for key, what in (('failWorker', 'refused'), ('dropWorker', 'dropped'),
                      ('holdWorker', 'held')):
        if config.get(key) is not None and worker == int(config[key]):
            conn.note('transmit %s send worker %d %s' % (token, worker, what))
            if what == 'refused':
                conn.call('client-Message', error_vars({'fmt': 'Transfer refused.',
                                                        'severity': 3}))
                return
            if what == 'dropped':
                conn.abrupt_close(True)
            conn.drain()
    count = 0
    while True:
        item = batch.take()
        if item is None:
            break
        depot_path, path = item
        data = receive_file(conn, path)
        if data is None:
            break
        batch.put(depot_path, data)
        count += 1
    conn.note('transmit %s send worker %d files %d' % (token, worker, count))


SCENARIO_KEYS = ('submit', 'shelve')
COMMANDS = {'submit': submit_command, 'shelve': shelve_command, 'transmit': transmit_command}
# Served like the depot's own commands.
depotmod.COMMANDS.update(COMMANDS)
