"""Files from the workspace (submits.py): submit with its change form and the
files sent on the command's connection, the new change then described, a
parallel submit whose transmit connections each send part of the batch, a
refused worker failing the submit, shelve, a form without files, and the
tagged records of sync with "totalFileCount" on the first."""

import hashlib
import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

CONTENT = {'//depot/a.txt': b'alpha\n', '//depot/d/b.bin': bytes(range(256)) * 300,
           '//depot/d/c.txt': b''}
FORM = ('Change:\tnew\n\nDescription:\n\tthree files\n\nFiles:\n' +
        ''.join('\t%s\t# edit\n' % p for p in CONTENT))


def scenario(**submit):
    config = {'root': '/ws'}
    config.update(submit)
    return {'depot': {'//depot/old.txt': {'text': 'old\n', 'change': 7}}, 'submit': config}


class Client:
    """Plays the client's side of a submit: the form, then every file asked
    for, from CONTENT by its path under /ws."""

    def __init__(self, wire, form=FORM):
        self.wire = wire
        self.form = form
        self.sent = []

    def answer_until(self, func):
        got = []
        while True:
            m = self.wire.recv()
            if m is None:
                return got
            got.append(m)
            name = func_of(m)
            if name == func:
                return got
            if name == 'client-InputData':
                self.wire.call(var(m, 'confirm').decode(), ('data', self.form))
            elif name == 'client-SendFile':
                self.send_file(m)
            elif name == 'flush1':
                self.wire.call('flush2', *[(n, v) for n, v in m if n != 'func'])

    def send_file(self, m):
        path = var(m, 'path').decode()
        data = CONTENT['//depot/' + path[len('/ws/'):]]
        handle = var(m, 'handle')
        self.wire.call(var(m, 'open').decode(), ('handle', handle))
        for pos in range(0, len(data), 8192):
            self.wire.call(var(m, 'write').decode(), ('handle', handle),
                           ('data', data[pos:pos + 8192]))
        self.wire.call(var(m, 'confirm').decode(), ('handle', handle),
                       ('digest', hashlib.md5(data).hexdigest().upper()))
        self.sent.append(path)


def records(messages):
    return [dict((n, v.decode()) for n, v in m if n != 'func')
            for m in messages if func_of(m) == 'client-FstatInfo']


class SubmitTest(unittest.TestCase):
    def start(self, server, command='user-submit', form=FORM):
        wire = server.connect()
        wire.call('protocol', ('client', '96'), ('tag', ''))
        wire.call(command, ('', '-i'))
        return Client(wire, form)

    def test_submit_makes_a_change_that_describe_shows(self):
        with ServerProcess(scenario()) as server:
            client = self.start(server)
            got = client.answer_until('release')
            client.wire.close()
            self.assertEqual(sorted(client.sent), sorted('/ws/' + p[8:] for p in CONTENT))
            rows = records(got)
            self.assertEqual(rows[0], {'change': '8', 'openFiles': '3'})
            self.assertEqual(rows[-1], {'submittedChange': '8'})
            self.assertEqual(sorted(r['depotFile'] for r in rows[1:-1]), sorted(CONTENT))

            wire = server.connect()
            wire.call('protocol', ('client', '96'))
            wire.call('user-describe', ('', '-s'), ('', '8'), ('tag', ''))
            described = records(wire.recv_until('release'))[0]
            wire.close()
            files = {described['depotFile%d' % i]: described['digest%d' % i]
                     for i in range(3)}
            self.assertEqual(files, {p: hashlib.md5(d).hexdigest().upper()
                                     for p, d in CONTENT.items()})

    def test_parallel_submit_shares_the_files_among_the_transmits(self):
        for fail in (None, 2):
            with self.subTest(fail=fail):
                config = {'parallel': 2}
                if fail:
                    config['failWorker'] = fail
                with ServerProcess(scenario(**config)) as server:
                    client = self.start(server)
                    call = client.answer_until('client-ReceiveFiles')[-1]
                    self.assertEqual(var(call, 'peer'), b'2')
                    self.assertIsNotNone(var(call, 'clientSend'))
                    token = var(call, 'token').decode()
                    workers = []

                    def transmit():
                        wire = server.connect()
                        wire.call('protocol', ('api', '99999'))
                        wire.call('user-transmit', ('', '-t' + token), ('', '-r'))
                        worker = Client(wire)
                        worker.answer_until('release')
                        wire.close()
                        workers.append(worker)

                    threads = [threading.Thread(target=transmit) for _ in range(2)]
                    for t in threads:
                        # One after the other, so the worker numbers are known:
                        # the first takes every file.
                        t.start()
                        t.join()
                    if fail:
                        client.wire.call('dm-TransferFailed')
                    got = client.answer_until('release')
                    client.wire.close()
                    sent = sorted(p for w in workers for p in w.sent)
                    self.assertEqual(sent, sorted('/ws/' + p[8:] for p in CONTENT))
                    if fail:
                        self.assertEqual(records(got), [])
                        self.assertIn('submit %s failed dm-TransferFailed' % token, server.log())
                    else:
                        self.assertEqual(records(got)[-1], {'submittedChange': '8'})

    def test_shelve_and_a_form_without_files(self):
        with ServerProcess(scenario()) as server:
            client = self.start(server, 'user-shelve')
            rows = records(client.answer_until('release'))
            client.wire.close()
            self.assertEqual(sorted(r['depotFile'] for r in rows), sorted(CONTENT))
            self.assertIn('shelve change 8 files 3', server.log())

            client = self.start(server, form='Change:\tnew\n\nDescription:\n\tnone\n')
            got = client.answer_until('release')
            client.wire.close()
            self.assertIn(b'No files to submit.',
                          [var(m, 'fmt0') for m in got if func_of(m) == 'client-Message'])

    def test_shelve_of_a_pending_change_shelves_its_opened_files(self):
        config = scenario()
        config['opened'] = {p: {'action': 'edit', 'change': '9'} for p in CONTENT}
        config['opened']['//depot/other.txt'] = {'action': 'edit', 'change': '10'}
        with ServerProcess(config) as server:
            wire = server.connect()
            wire.call('protocol', ('client', '96'), ('tag', ''))
            wire.call('user-shelve', ('', '-c'), ('', '9'))
            client = Client(wire)
            got = client.answer_until('release')
            wire.close()
            self.assertEqual(sorted(client.sent), sorted('/ws/' + p[8:] for p in CONTENT))
            self.assertNotIn('client-InputData', [func_of(m) for m in got])
            rows = records(got)
            self.assertEqual(sorted(r['depotFile'] for r in rows), sorted(CONTENT))
            self.assertEqual({r['change'] for r in rows}, {'9'})
            self.assertIn('shelve change 9 files 3', server.log())


class SyncRecordTest(unittest.TestCase):
    def test_each_file_has_a_record_and_the_first_the_total(self):
        depot = {'//depot/%d.txt' % i: {'text': 'x%d' % i} for i in range(5)}
        with ServerProcess({'depot': depot, 'sync': {'root': '/ws'}}) as server:
            wire = server.connect()
            wire.call('protocol', ('client', '96'), ('tag', ''))
            wire.call('user-sync', ('', '//depot/...'))
            got = wire.recv_until('release')
            wire.close()
            rows = records(got)
            self.assertEqual([r['depotFile'] for r in rows], sorted(depot))
            self.assertEqual(rows[0]['totalFileCount'], '5')
            self.assertTrue(all('totalFileCount' not in r for r in rows[1:]))
            self.assertEqual(rows[1]['clientFile'], '/ws/1.txt')


if __name__ == '__main__':
    unittest.main()
