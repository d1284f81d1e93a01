"""File delivery from the in-memory depot (open, write blocks, close with
commit, acknowledgement), tagged records and info output, the corrupt-transfer
switch, and the ticket challenge at protocol levels 28 and 29.  Digests are
checked with md5sum, not with the server's own code."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import hashlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import depot  # noqa: E402
from serverharness import ServerProcess, func_of, var  # noqa: E402

CONTENT = b'line one\nline two\n\0binary tail'
DEPOT = {
    '//depot/a.txt': {'text': 'hello\n', 'time': 1600000000},
    '//depot/dir/b.bin': {'hex': CONTENT.hex(), 'type': 'binary'},
    '//depot/dir/c.txt': {'revs': [{'text': 'one\n'}, {'text': 'two\n', 'change': 9}]},
}


def md5sum(data):
    out = subprocess.run(['md5sum'], input=data, capture_output=True, check=True,
                         timeout=30).stdout
    return out.split()[0].decode().upper().encode()


def funcs(messages):
    return [func_of(m) for m in messages]


def names(message):
    return [n for n, _ in message]


class DepotSeed(unittest.TestCase):
    def test_seed_from_a_directory_and_matching(self):
        folder = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(folder, 'sub'))
            with open(os.path.join(folder, 'top.txt'), 'wb') as f:
                f.write(b'text\n')
            with open(os.path.join(folder, 'sub', 'img.png'), 'wb') as f:
                f.write(b'\x89PNG\0\0')
            d = depot.Depot.load(folder)
            rows = [('//depot/...', ['//depot/sub/img.png', '//depot/top.txt']),
                    ('//depot/*', ['//depot/top.txt']),
                    ('//depot/sub/img.png#1', ['//depot/sub/img.png']),
                    ('//depot/sub/img.png#2', []),
                    ('//depot/none', [])]
            for request, paths in rows:
                with self.subTest(request=request):
                    self.assertEqual([r.path for r in d.match(request)], paths)
            self.assertEqual([r.type for r in d.match('//depot/...')], ['binary', 'text'])
        finally:
            shutil.rmtree(folder)

    def test_revisions_from_json(self):
        d = depot.Depot.from_json(DEPOT)
        self.assertEqual([(r.rev, r.data) for r in d.match('//depot/dir/c.txt#1')],
                         [(1, b'one\n')])
        self.assertEqual([r.rev for r in d.match('//depot/dir/c.txt@8')], [1])
        self.assertEqual([r.rev for r in d.match('//depot/dir/c.txt@9')], [2])
        self.assertEqual(d.match('//depot/a.txt@0'), [])
        head = d.match('//depot/dir/c.txt')[0]
        self.assertEqual((head.rev, head.change, head.action, head.data), (2, 9, 'edit', b'two\n'))


class Printing(unittest.TestCase):
    def run_print(self, scenario, args, tag=False, reply=None):
        scenario = dict(scenario, depot=DEPOT)
        with ServerProcess(scenario) as server:
            client = server.connect()
            proto = [('client', '96')] + ([('tag', '')] if tag else [])
            client.call('protocol', *proto)
            client.send(*([('', a) for a in args] + [('func', 'user-print')]))
            got = []
            while True:
                m = client.recv()
                self.assertIsNotNone(m, server.log())
                got.append(m)
                if func_of(m) == 'client-Ack' and reply:
                    client.call(reply(m), ('handle', var(m, 'handle').decode()))
                if func_of(m) == 'release':
                    break
            client.close()
            return got[1:], server.wait_log('closed')

    def test_print_to_a_file_opens_writes_and_commits(self):
        got, log = self.run_print({'blockSize': 8},
                                  ['-q', '-o', '/tmp/x.tmp', '//depot/dir/b.bin'])
        self.assertEqual(funcs(got), ['client-OpenFile'] + ['client-WriteFile'] * 4 +
                         ['client-CloseFile', 'release'])
        opened = got[0]
        self.assertEqual(names(opened), ['path', 'handle', 'type', 'time', 'fileSize', 'digest',
                                         'func'])
        self.assertEqual(var(opened, 'path'), b'/tmp/x.tmp')
        self.assertEqual(var(opened, 'type'), b'1')
        self.assertEqual(var(opened, 'fileSize'), str(len(CONTENT)).encode())
        self.assertEqual(var(opened, 'digest'), md5sum(CONTENT))
        handle = var(opened, 'handle')
        self.assertTrue(all(var(m, 'handle') == handle for m in got[:-1]))
        self.assertEqual(b''.join(var(m, 'data') for m in got[1:5]), CONTENT)
        self.assertEqual(got[5], [('handle', handle), ('commit', b''),
                                  ('func', b'client-CloseFile')])
        self.assertNotIn('fault', log)

    def test_drop_after_closes_the_connection_in_the_middle_of_a_file(self):
        # CONTENT in 8-byte blocks is four blocks; 0 drops right after the open.
        for drop, blocks in ((0, 0), (2, 2), (9, 4)):
            with self.subTest(drop=drop):
                scenario = {'depot': DEPOT, 'blockSize': 8, 'print': {'dropAfter': drop}}
                with ServerProcess(scenario) as server:
                    client = server.connect()
                    client.send(('', '-q'), ('', '-o'), ('', '/tmp/d'), ('', '//depot/dir/b.bin'),
                                ('func', 'user-print'))
                    got = client.recv_until('release')
                    self.assertEqual(funcs(got), ['protocol', 'client-OpenFile'] +
                                     ['client-WriteFile'] * blocks)
                    self.assertEqual(b''.join(var(m, 'data') for m in got[2:]),
                                     CONTENT[:8 * blocks])
                    self.assertIn('sending fault close', server.wait_log('closed'))
                    client.close()

    def test_deliver_to_sends_one_file_to_another_path(self):
        scenario = {'print': {'deliverTo': {'//depot/a.txt': '/elsewhere/f'}}}
        got, _ = self.run_print(scenario, ['-q', '-o', '/tmp/asked', '//depot/a.txt',
                                           '//depot/dir/b.bin'])
        opened = [var(m, 'path') for m in got if func_of(m) == 'client-OpenFile']
        self.assertEqual(opened, [b'/elsewhere/f', b'/tmp/asked'])

    def test_corrupt_switch(self):
        for kind in ('digest', 'data'):
            with self.subTest(kind=kind):
                got, _ = self.run_print({'corrupt': kind},
                                        ['-q', '-o', '/tmp/x.tmp', '//depot/a.txt'])
                sent = var(got[1], 'data')
                digest = var(got[0], 'digest')
                # Either the bytes or the digest is off, never both right.
                self.assertNotEqual(md5sum(sent), digest)
                if kind == 'digest':
                    self.assertEqual(sent, b'hello\n')
                else:
                    self.assertEqual(digest, md5sum(b'hello\n'))

    def test_acknowledgement_confirmed_or_declined(self):
        scenario = {'print': {'ack': {'confirm': 'dm-Ok', 'decline': 'dm-Bad'}}}
        for answer, word in (('dm-Ok', 'confirmed'), ('dm-Bad', 'declined')):
            with self.subTest(answer=answer):
                got, log = self.run_print(scenario, ['-q', '-o', '/tmp/y', '//depot/a.txt'],
                                          reply=lambda m: answer)
                ack = [m for m in got if func_of(m) == 'client-Ack'][0]
                self.assertEqual(names(ack), ['handle', 'confirm', 'decline', 'func'])
                self.assertIn('ack //depot/a.txt %s' % word, log)

    def test_print_as_output_tagged_and_untagged(self):
        got, _ = self.run_print({}, ['//depot/a.txt', '//depot/dir/b.bin'], tag=True)
        self.assertEqual(funcs(got), ['client-FstatInfo', 'client-OutputText',
                                      'client-FstatInfo', 'client-OutputBinary', 'release'])
        self.assertEqual(got[0], [('depotFile', b'//depot/a.txt'), ('rev', b'1'),
                                  ('change', b'1'), ('action', b'add'), ('type', b'text'),
                                  ('time', b'1600000000'), ('fileSize', b'6'),
                                  ('func', b'client-FstatInfo')])
        self.assertEqual(var(got[3], 'data'), CONTENT)
        got, _ = self.run_print({}, ['//depot/dir/c.txt#1'])
        self.assertEqual(got[0], [('data', b'//depot/dir/c.txt#1 - add change 1 (text)'),
                                  ('level', b'0'), ('func', b'client-OutputInfo')])
        self.assertEqual(var(got[1], 'data'), b'one\n')

    def test_missing_file_is_a_warning_message(self):
        got, _ = self.run_print({}, ['//depot/nothing'])
        self.assertEqual(funcs(got), ['client-Message', 'release'])
        code = int(var(got[0], 'code0'))
        self.assertEqual((code >> 28) & 15, 2)
        self.assertEqual((code >> 24) & 15, 1)
        self.assertEqual(var(got[0], 'depotFile'), b'//depot/nothing')

    def test_depot_given_on_the_command_line(self):
        folder = tempfile.mkdtemp()
        try:
            with open(os.path.join(folder, 'pic.png'), 'wb') as f:
                f.write(b'\x89PNG\r\n\x1a\n\0\0')
            seed = os.path.join(folder, 'seed.json')
            with open(seed, 'w') as f:
                f.write('{"//depot/from.json": {"file": "pic.png", "type": "binary"}}')
            for arg, path in ((folder, '//depot/pic.png'), (seed, '//depot/from.json')):
                with self.subTest(arg=arg), ServerProcess(args=['--depot', arg]) as server:
                    client = server.connect()
                    client.send(('', '-q'), ('', '-o'), ('', '/tmp/p'), ('', path),
                                ('func', 'user-print'))
                    got = client.recv_until('release')
                    self.assertEqual(funcs(got), ['protocol', 'client-OpenFile',
                                                  'client-WriteFile', 'client-CloseFile',
                                                  'release'])
                    self.assertEqual(var(got[1], 'type'), b'1')
                    self.assertEqual(var(got[2], 'data'), b'\x89PNG\r\n\x1a\n\0\0')
                    client.close()
        finally:
            shutil.rmtree(folder)

    def test_print_step_and_fstat(self):
        scenario = {'depot': DEPOT, 'commands': {'thumb': [
            {'print': {'files': ['//depot/dir/c.txt'], 'to': '/tmp/t', 'handle': 'sync'}}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-thumb')
            got = client.recv_until('release')
            self.assertEqual(funcs(got)[1:], ['client-OpenFile', 'client-WriteFile',
                                              'client-CloseFile', 'release'])
            self.assertEqual(var(got[1], 'handle'), b'sync')
            self.assertEqual(var(got[2], 'data'), b'two\n')
            client.send(('', '//depot/dir/...'), ('func', 'user-fstat'))
            got = client.recv_until('release')
            self.assertEqual([var(m, 'depotFile') for m in got[:-1]],
                             [b'//depot/dir/b.bin', b'//depot/dir/c.txt'])
            self.assertEqual(var(got[1], 'headRev'), b'2')
            self.assertEqual(var(got[0], 'digest'), md5sum(CONTENT))
            client.close()


def client_answer(secret, challenge, level, address):
    """The client's side of the challenge, written out here on its own."""
    if len(secret) == 32 and all(c in '0123456789ABCDEFabcdef' for c in secret):
        key = secret
    else:
        key = hashlib.md5(secret.encode()).hexdigest().upper()
    r = hashlib.md5((challenge + key).encode()).hexdigest().upper()
    if level >= 29:
        r = hashlib.md5((r + address).encode()).hexdigest().upper()
    return r


class TicketChallenge(unittest.TestCase):
    TICKET = '0123456789ABCDEF0123456789ABCDEF'

    def challenge(self, level, secret, answer_secret, use_address=True, token2=None):
        scenario = {'protocol': [['server2', str(level)]],
                    'login': {'password': secret, 'serverAddress': 'ssl:here:1666',
                              'user': 'bob', 'confirm': 'dm-Login'},
                    'commands': {'info': [{'echo': 'in'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-info')
            got = client.recv_until('client-Crypto')
            crypto = got[-1]
            self.assertEqual(names(crypto), ['token', 'confirm', 'serverAddress', 'user', 'func'])
            challenge = var(crypto, 'token').decode()
            address = '127.0.0.1:%d' % server.port
            reply = [('daddr', address)] if use_address else []
            reply.append(('token', client_answer(answer_secret, challenge, level, address)))
            if token2:
                reply.append(('token2', client_answer(token2, challenge, level, address)))
            client.call('dm-Login', *reply)
            got = client.recv_until('release')
            client.close()
            return funcs(got), server.wait_log('closed')

    def test_answers_accepted_at_each_level(self):
        rows = [
            # (level, server secret, client secret, second candidate)
            (28, 'secret', 'secret', None),
            (29, 'secret', 'secret', None),
            (29, self.TICKET, self.TICKET, None),
            (33, 'secret', 'wrong', 'secret'),
        ]
        for level, secret, answer, second in rows:
            with self.subTest(level=level, secret=secret, second=second):
                got, log = self.challenge(level, secret, answer, token2=second)
                self.assertEqual(got, ['echo', 'release'], log)
                self.assertIn('login ok', log)

    def test_wrong_answers_are_refused(self):
        rows = [
            (29, 'secret', 'other'),
            # At 29 the address counts: an answer computed as at 28 fails.
            (29, 'secret', None),
            (28, self.TICKET, 'secret'),
        ]
        for level, secret, answer in rows:
            with self.subTest(level=level, answer=answer):
                if answer is None:
                    got, log = self.challenge_without_address_digest(level, secret)
                else:
                    got, log = self.challenge(level, secret, answer)
                self.assertEqual(got, ['client-Message', 'release'], log)
                self.assertIn('login failed', log)

    def test_truncated_password_and_a_wrong_address(self):
        scenario = {'protocol': [['server2', '29']],
                    'login': {'password': 'a-password-longer-than-16', 'truncate': True}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-info')
            crypto = client.recv_until('client-Crypto')[-1]
            self.assertEqual(var(crypto, 'truncate'), b'')
            challenge = var(crypto, 'token').decode()
            # The digest is checked against the server's own address; a
            # different daddr is reported but does not decide.
            key = hashlib.md5(b'a-password-longe').hexdigest().upper()
            r = hashlib.md5((challenge + key).encode()).hexdigest().upper()
            r = hashlib.md5((r + '127.0.0.1:%d' % server.port).encode()).hexdigest().upper()
            client.call('dm-Login', ('daddr', '10.0.0.1:1'), ('token', r))
            self.assertEqual(funcs(client.recv_until('release')), ['release'])
            client.close()
            log = server.wait_log('closed')
            self.assertIn('mismatch: client-Crypto daddr=10.0.0.1:1 expected 127.0.0.1:', log)
            self.assertIn('login ok', log)

    def challenge_without_address_digest(self, level, secret):
        scenario = {'protocol': [['server2', str(level)]], 'login': {'password': secret}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-info')
            crypto = client.recv_until('client-Crypto')[-1]
            challenge = var(crypto, 'token').decode()
            client.call(var(crypto, 'confirm').decode(),
                        ('daddr', '127.0.0.1:%d' % server.port),
                        ('token', client_answer(secret, challenge, 28, '')))
            got = client.recv_until('release')
            client.close()
            return funcs(got), server.wait_log('closed')


if __name__ == '__main__':
    unittest.main()
