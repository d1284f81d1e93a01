"""Batches for a workspace (transfers.py): sync on the command's own
connection, and a batch handed over with client-ReceiveFiles that the
transmit connections share out, with a refused worker and an unknown token."""

import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

FILES = {'//depot/a.txt': 'alpha\n', '//depot/d/b.bin': 'x' * 70000,
         '//depot/d/c.txt': '', '//depot/e/f.txt': 'f\n', '//depot/g.txt': 'g' * 10}


def scenario(**sync):
    config = {'root': '/ws'}
    config.update(sync)
    return {'depot': {p: {'text': t} for p, t in FILES.items()}, 'sync': config,
            'blockSize': 4096}


def files_of(messages):
    """The files a connection received: client path -> bytes."""
    files, open_paths = {}, {}
    for m in messages:
        handle = var(m, 'handle')
        if func_of(m) == 'client-OpenFile':
            open_paths[handle] = var(m, 'path').decode()
            files[open_paths[handle]] = b''
        elif func_of(m) == 'client-WriteFile':
            files[open_paths[handle]] += var(m, 'data')
    return files


def expected():
    return {'/ws/' + p[len('//depot/'):]: t.encode() for p, t in FILES.items()}


class TransferTest(unittest.TestCase):
    def start(self, server):
        client = server.connect()
        client.call('protocol', ('client', '96'))
        client.call('user-sync', ('', '//depot/...'))
        return client

    def transmit(self, server, token, results, i):
        worker = server.connect()
        worker.call('protocol', ('api', '99999'))
        worker.call('user-transmit', ('', '-t' + token))
        results[i] = worker.recv_until('release')
        worker.close()

    def test_sync_without_parallel_sends_on_the_command_connection(self):
        with ServerProcess(scenario()) as server:
            client = self.start(server)
            got = client.recv_until('release')
            self.assertNotIn('client-ReceiveFiles', [func_of(m) for m in got])
            client.close()
            self.assertEqual(files_of(got), expected())

    def test_the_transmit_connections_share_the_batch(self):
        for fail in (None, 2):
            with self.subTest(fail=fail):
                sync = {'parallel': 3, 'extra': {'blockCount': '8'}}
                if fail:
                    sync['failWorker'] = fail
                with ServerProcess(scenario(**sync)) as server:
                    client = self.start(server)
                    call = client.recv_until('client-ReceiveFiles')[-1]
                    self.assertEqual(var(call, 'peer'), b'3')
                    self.assertEqual(var(call, 'confirm'), b'dm-TransferFailed')
                    self.assertEqual(var(call, 'blockCount'), b'8')
                    token = var(call, 'token').decode()
                    results = [None] * 3
                    threads = [threading.Thread(target=self.transmit,
                                                args=(server, token, results, i))
                               for i in range(3)]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join()
                    received = {}
                    for r in results:
                        received.update(files_of(r))
                    self.assertEqual(received, expected())
                    flush = client.recv()
                    self.assertEqual(func_of(flush), 'flush1')
                    if fail:
                        client.call('dm-TransferFailed', ('token', token))
                    client.call('flush2', ('transferWait', var(flush, 'transferWait')))
                    self.assertEqual(func_of(client.recv_until('release')[-1]), 'release')
                    client.close()
                    log = server.wait_log('left 0')
                    self.assertIn('done files 5 connections 3 left 0', log)
                    self.assertEqual('failed dm-TransferFailed' in log, bool(fail))
                    self.assertEqual('refused' in log, bool(fail))

    def test_an_unknown_token_is_an_error(self):
        with ServerProcess(scenario(parallel=2)) as server:
            worker = server.connect()
            worker.call('protocol')
            worker.call('user-transmit', ('', '-tnosuch'))
            got = worker.recv_until('release')
            worker.close()
            self.assertEqual([func_of(m) for m in got], ['protocol', 'client-Message', 'release'])
            self.assertEqual(var(got[1], 'fmt0'), b'Invalid transfer token.')


if __name__ == '__main__':
    unittest.main()
