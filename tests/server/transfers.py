"""Batches of files for a workspace ("sync"), delivered on the command's own
connection or over parallel connections.

The scenario's "sync" object:

    {"sync": {"root": "/abs/folder", "parallel": 4, "minFiles": 2,
              "confirm": "dm-TransferFailed", "extra": {"blockCount": "8"},
              "failWorker": 2}}

- `sync files...` sends every matching revision to root + "/" + its depot
  path without the leading "//depot/" (or "//"), through client-OpenFile,
  client-WriteFile and client-CloseFile as print does (the scenario's
  "print" options apply).
- With "parallel" N (a number or a text: it goes out as "peer" as it is)
  and at least "minFiles" files (2), the server instead calls
  client-ReceiveFiles with a fresh "token", "peer" and "confirm" (default
  dm-TransferFailed; null leaves it out) plus the "extra" variables, then a
  flush1 carrying transferWait: the client runs its transfer before it
  answers, so a call of the confirm function comes before the echo.
- A tagged sync (the "tag" variable in the client's protocol or with the
  command) reports each file first with a tagged record: "depotFile",
  "clientFile", "rev", "action" ("added" for revision 1, else "updated"),
  "fileSize", and on the first record "totalFileCount", the number of
  files of the whole sync.  Without parallel connections each record comes
  just before its file; with them all records come before the transfer.
- Each `transmit -t<token>` from another connection takes files from the
  batch one at a time until none are left, so the batch is divided among
  however many connections come.  A token that names no batch gets the
  error "Invalid transfer token." (severity 3).  The "failWorker" k-th
  connection of a batch (1 = the first to come) gets the error "Transfer
  refused." and no file.

The log says

    parallel <token> asked <peer> files <n>
    transmit <token> worker <k> files <n>
    parallel <token> done files <sent> connections <k> left <unsent>
    parallel <token> failed <confirm function>
    transmit <token> unknown
"""

import os
import threading

import depot as depotmod
from messages import await_answer, error_vars, func_of

_lock = threading.Lock()
_batches = {}


class Batch:
    def __init__(self, token, files, options, fail_worker):
        self.token = token
        self.files = list(files)   # (rev, client path) still to send
        self.total = len(self.files)
        self.options = options
        self.fail_worker = fail_worker
        self.workers = 0
        self.sent = 0

    def join(self):
        with _lock:
            self.workers += 1
            return self.workers

    def take(self):
        with _lock:
            return self.files.pop(0) if self.files else None

    def count_sent(self):
        with _lock:
            self.sent += 1


def client_path(root, depot_path):
    rel = depot_path[len('//depot/'):] if depot_path.startswith('//depot/') else depot_path[2:]
    return os.path.join(root, depotmod.unescape_path(rel))


def file_record(rev, path, total):
    record = [(b'depotFile', rev.path.encode()), (b'clientFile', path.encode()),
              (b'rev', str(rev.rev).encode()),
              (b'action', b'added' if rev.rev == 1 else b'updated'),
              (b'fileSize', str(len(rev.data)).encode())]
    if total is not None:
        record.append((b'totalFileCount', str(total).encode()))
    return record


def sync_command(conn, pairs):
    """sync files...: see the module text."""
    config = conn.scenario.data.get('sync') or {}
    root = config.get('root')
    if not root:
        raise ValueError('sync without a "sync" root in the scenario')
    options = conn.scenario.data.get('print', {})
    batch = []
    for request in [a for a in depotmod.positional(pairs) if not a.startswith('-')]:
        revs = conn.server.depot.match(request)
        if not revs:
            depotmod.no_such_file(conn, request)
            continue
        batch += [(rev, client_path(root, rev.path)) for rev in revs]
    tagged = depotmod.tagged(conn) or any(n == b'tag' for n, _ in pairs)
    peer = config.get('parallel')
    parallel = peer and len(batch) >= int(config.get('minFiles', 2))
    for i, (rev, path) in enumerate(batch):
        if tagged:
            conn.call('client-FstatInfo', file_record(rev, path, len(batch) if i == 0 else None))
        if not parallel:
            depotmod.send_file(conn, rev, path, options)
    if not parallel:
        return
    token = os.urandom(8).hex()
    state = Batch(token, batch, options, config.get('failWorker'))
    with _lock:
        _batches[token] = state
    confirm = config.get('confirm', 'dm-TransferFailed')
    call = [(b'token', token.encode()), (b'peer', str(peer).encode())]
    if confirm is not None:
        call.append((b'confirm', confirm.encode()))
    for name, value in (config.get('extra') or {}).items():
        call.append((name.encode(), str(value).encode()))
    conn.note('parallel %s asked %s files %d' % (token, peer, len(batch)))
    conn.call('client-ReceiveFiles', call)
    answer = await_answer(conn, [confirm] if confirm else [], b'transferWait', token.encode())
    with _lock:
        del _batches[token]
    conn.note('parallel %s done files %d connections %d left %d'
              % (token, state.sent, state.workers, len(state.files)))
    if answer is not None:
        conn.note('parallel %s failed %s' % (token, func_of(answer)))


def transmit_command(conn, pairs):
    """transmit -t<token> [options]: this connection's share of a batch."""
    token = next((a[2:] for a in depotmod.positional(pairs) if a.startswith('-t')), '')
    with _lock:
        state = _batches.get(token)
    if state is None:
        conn.note('transmit %s unknown' % token)
        conn.call('client-Message', error_vars({'fmt': 'Invalid transfer token.',
                                                'severity': 3}))
        return
    worker = state.join()
    if state.fail_worker is not None and worker == int(state.fail_worker):
        conn.note('transmit %s worker %d refused' % (token, worker))
        conn.call('client-Message', error_vars({'fmt': 'Transfer refused.', 'severity': 3}))
        return
    count = 0
    while True:
        item = state.take()
        if item is None:
            break
        rev, path = item
        depotmod.send_file(conn, rev, path, state.options)
        state.count_sent()
        count += 1
    conn.note('transmit %s worker %d files %d' % (token, worker, count))


COMMANDS = {'sync': sync_command, 'transmit': transmit_command}
# Served like the depot's own commands.
depotmod.COMMANDS.update(COMMANDS)
