"""The server's conversation as a client sees it: frames read by length,
variables logged in order, malformed frames named and the connection closed,
the protocol message once per connection, pipelined commands in order, the
flush and compression exchanges, scripted steps and faults, and TLS."""

import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import testserver  # noqa: E402
import wirecodec  # noqa: E402
from serverharness import ServerProcess, func_of, var  # noqa: E402


def funcs(messages):
    return [func_of(m) for m in messages]


class Framing(unittest.TestCase):
    def test_frames_split_into_single_bytes_are_reassembled(self):
        with ServerProcess() as server:
            client = server.connect()
            client.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            data = wirecodec.encode_message([(b'', b'a b'), (b'', b'second'), (b'dup', b'1'),
                                             (b'dup', b'2'), (b'bin', b'\0%=\xff'),
                                             (b'empty', b''), (b'func', b'user-split')])
            for i in range(len(data)):
                client.sock.sendall(data[i:i + 1])
            self.assertEqual(funcs(client.recv_until('release')), ['protocol', 'release'])
            client.close()
            log = server.wait_log('closed')
            # Order, duplicates and positionals as sent; odd bytes escaped.
            self.assertIn('c1 recv =a%20b =second dup=1 dup=2 bin=%00%25%3D%FF empty= '
                          'func=user-split', log)

    MALFORMED = [
        # (case, bytes the client sends, words in the logged fault)
        ('bad check byte', bytes([0x10]) + wirecodec.encode_message([(b'func', b'release')])[1:],
         'bad check byte'),
        ('body length 10', wirecodec.header(10) + b'func\0\x01\0\0\0x', 'below 11'),
        ('body cut short', wirecodec.encode_message([(b'func', b'release')])[:-3],
         'partial message read'),
        ('header cut short', b'\x11\x11', 'cut header'),
        ('name without NUL', wirecodec.header(11) + b'funcrelease', 'name without NUL'),
        ('no func', wirecodec.encode_message([(b'arg', b'xyz')]), 'message without func'),
    ]

    def test_a_malformed_client_message_is_a_logged_fault_and_a_close(self):
        with ServerProcess() as server:
            for case, data, words in self.MALFORMED:
                with self.subTest(case=case):
                    client = server.connect()
                    client.sock.sendall(data)
                    if case in ('body cut short', 'header cut short'):
                        client.sock.shutdown(socket.SHUT_WR)
                    # The server closes: end of input, not a hang.
                    self.assertEqual(client.read_all(), b'')
                    client.close()
            log = server.wait_log('c%d closed' % len(self.MALFORMED))
            for i, (case, _, words) in enumerate(self.MALFORMED, 1):
                line = [l for l in log.splitlines() if l.startswith('c%d fault' % i)]
                self.assertEqual(len(line), 1, case + '\n' + log)
                self.assertIn(words, line[0], case)


class Conversation(unittest.TestCase):
    def test_protocol_once_per_connection_and_commands_in_order(self):
        scenario = {
            'protocol': [['server2', '46'], ['unicode', ''], ['nocase', ''], ['xfiles', '3'],
                         ['security', '2'], ['extensionsEnabled', '0'],
                         ['clientStatsFunc', 'dm-Stats']],
            'commands': {n: [{'echo': n}] for n in ('one', 'two', 'three')},
        }
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('protocol', ('client', '96'))
            # Pipelined: all three before any reply.
            for n in ('one', 'two', 'three'):
                client.call('user-' + n)
            got = client.recv_until('release')
            got += client.recv_until('release')
            got += client.recv_until('release')
            self.assertEqual(funcs(got), ['protocol', 'echo', 'release', 'echo', 'release',
                                          'echo', 'release'])
            self.assertEqual([var(m, 'arg') for m in got if func_of(m) == 'echo'],
                             [b'one', b'two', b'three'])
            self.assertEqual([n for n, _ in got[0]],
                             ['server2', 'unicode', 'nocase', 'xfiles', 'security',
                              'extensionsEnabled', 'clientStatsFunc', 'func'])
            # The statistics call after release, then release2 and EOF.
            client.call('dm-Stats', ('recvFileCount', '1'))
            client.call('release2')
            # The server ends its side after release2 without waiting for ours.
            self.assertIsNone(client.recv())
            client.close()
            log = server.wait_log('closed')
            self.assertNotIn('unsolicited', log)
            self.assertNotIn('fault', log)
            self.assertIn('c1 recv recvFileCount=1 func=dm-Stats', log)

    def test_anything_after_release2_is_logged(self):
        with ServerProcess() as server:
            client = server.connect()
            client.call('release2')
            client.call('user-late')
            client.sock.shutdown(socket.SHUT_WR)
            self.assertIsNone(client.recv())
            client.close()
            self.assertIn('c1 unsolicited after release2: user-late', server.wait_log('closed'))

    def test_a_reply_that_never_comes_ends_the_connection_in_bounded_time(self):
        scenario = {'commands': {'wait': [{'expect': 'dm-Never', 'timeout': 0.2}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-wait')
            self.assertEqual(funcs(client.recv_until('release')), ['protocol'])
            client.close()
            self.assertIn('c1 fault: timeout: no input for 0.2s (waiting for dm-Never)',
                          server.wait_log('closed'))

    def test_stopping_keeps_what_a_closed_client_sent(self):
        server = ServerProcess()
        try:
            client = server.connect()
            client.call('protocol', ('client', '96'))
            client.call('release2')
            client.close()
            server.stop()
            self.assertIn('c1 recv func=release2', server.log())
        finally:
            server.close()

    def test_discover_gets_just_release_and_protocol_can_be_left_out(self):
        for scenario, expected in [({}, ['protocol', 'release']),
                                   ({'protocol': None}, ['release'])]:
            with self.subTest(scenario=scenario), ServerProcess(scenario) as server:
                client = server.connect()
                client.call('user-discover')
                self.assertEqual(funcs(client.recv_until('release')), expected)
                client.close()

    def test_end_of_a_command_per_scenario(self):
        scenario = {'commands': {'a': {'steps': [], 'end': 'release2'},
                                 'b': {'steps': [{'echo': 'x'}], 'end': 'none'},
                                 'c': [{'release': 'release2'}, {'echo': 'never'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-a')
            self.assertEqual(funcs(client.recv_until('release2')), ['protocol', 'release2'])
            client.call('user-b')
            client.call('user-c')
            self.assertEqual(funcs(client.recv_until('release2')), ['echo', 'release2'])
            client.close()

    def test_flush_exchange_both_ways(self):
        scenario = {'commands': {
            'good': [{'flush': [['himark', '2000'], ['fseq', '100'], ['rseq', '7']]}],
            'bad': [{'flush': [['himark', '2000'], ['fseq', '100']]}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            # The client's own flush1 is echoed at once by flush2.
            client.call('flush1', ('himark', '0'), ('fseq', '60'))
            reply = client.recv()
            self.assertEqual(reply, [('himark', b'0'), ('fseq', b'60'), ('func', b'flush2')])
            for command, echo in [('good', None), ('bad', [('himark', b'1')])]:
                client.call('user-' + command)
                got = client.recv_until('flush1')
                flush1 = got[-1]
                if echo is None:
                    echo = [(n, v) for n, v in flush1 if n != 'func']
                client.send(*(echo + [('func', 'flush2')]))
                self.assertEqual(funcs(client.recv_until('release')), ['release'])
            client.close()
            log = server.wait_log('mismatch')
            self.assertIn('flush2 echo ok', log)
            self.assertIn('mismatch: flush2 echo himark=1 expected himark=2000 fseq=100', log)

    def test_expect_checks_the_reply_and_pipelined_commands_wait(self):
        scenario = {'commands': {
            'ask': [[['confirm', 'dm-Answer'], ['func', 'client-InputData']],
                    {'expect': 'dm-Answer', 'vars': {'data': 'yes', 'gone': None}},
                    {'echo': 'after'}],
            'next': [{'echo': 'next'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-ask')
            got = client.recv_until('client-InputData')
            self.assertEqual(var(got[-1], 'confirm'), b'dm-Answer')
            # A pipelined command and a flush request arrive before the answer.
            client.call('user-next')
            client.call('flush1', ('himark', '0'))
            self.assertEqual(funcs([client.recv()]), ['flush2'])
            client.call('dm-Answer', ('data', 'no'), ('gone', 'here'))
            got = client.recv_until('release') + client.recv_until('release')
            self.assertEqual([(func_of(m), var(m, 'arg')) for m in got],
                             [('echo', b'after'), ('release', None), ('echo', b'next'),
                              ('release', None)])
            client.close()
            log = server.wait_log('mismatch: dm-Answer gone')
            self.assertIn('mismatch: dm-Answer data=no expected yes', log)
            self.assertIn('mismatch: dm-Answer gone=here expected absent', log)

    def test_compression_started_by_either_side(self):
        scenario = {'commands': {'zip': [{'compress': True}, {'echo': 'packed'},
                                         {'expect': 'dm-Done'}, {'echo': 'end'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-zip')
            got = client.recv_until('compress1')
            self.assertEqual(funcs(got), ['protocol', 'compress1'])
            client.start_inflate()
            # Our side answers compress2 in plain, then deflates.
            client.call('compress2')
            client.start_deflate()
            self.assertEqual(var(client.recv(), 'arg'), b'packed')
            client.call('dm-Done')
            got = client.recv_until('release')
            self.assertEqual([(func_of(m), var(m, 'arg')) for m in got],
                             [('echo', b'end'), ('release', None)])
            client.close()
            log = server.wait_log('closed')
            self.assertIn('c1 recv func=dm-Done', log)
            self.assertNotIn('fault', log)

        with ServerProcess({'commands': {'after': [{'echo': 'z'}]}}) as server:
            client = server.connect()
            client.call('compress1')
            client.start_deflate()
            client.call('user-after')
            self.assertEqual(funcs([client.recv()]), ['compress2'])
            client.start_inflate()
            got = client.recv_until('release')
            self.assertEqual(funcs(got), ['protocol', 'echo', 'release'])
            client.close()
            self.assertNotIn('fault', server.wait_log('closed'))

    def test_values_and_client_message(self):
        scenario = {'commands': {'v': [
            [['bin', {'hex': '00ff'}], ['rep', {'text': 'ab', 'repeat': 3}], ['n', 5],
             ['func', 'client-OutputBinary']],
            {'message': {'fmt': 'Oops %name%.', 'args': {'name': 'x'}, 'severity': 3,
                         'generic': 1, 'subsystem': 7, 'subcode': 26}}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-v')
            got = client.recv_until('release')
            self.assertEqual(got[1], [('bin', b'\0\xff'), ('rep', b'ababab'), ('n', b'5'),
                                      ('func', b'client-OutputBinary')])
            code = (3 << 28) | (1 << 24) | (1 << 16) | (7 << 10) | 26
            self.assertEqual(got[2], [('code0', str(code).encode()), ('fmt0', b'Oops %name%.'),
                                      ('name', b'x'), ('func', b'client-Message')])
            client.close()


class Faults(unittest.TestCase):
    # (kind, what decoding the server's stream after the release of 'ok' reports)
    BROKEN = [
        ('badcheck', 'bad check byte'),
        ('shortlength', 'below 11'),
        ('longlength', 'above 536870910'),
        ('cutbody', 'partial message read'),
        ('headeronly', 'partial message read'),
        ('nulless', 'name without NUL'),
        ('badterminator', 'no NUL terminator'),
    ]

    def test_stream_faults_decode_as_named(self):
        scenario = {'commands': {k: [{'fault': k}] for k, _ in self.BROKEN}}
        with ServerProcess(scenario) as server:
            for kind, words in self.BROKEN:
                with self.subTest(kind=kind):
                    client = server.connect()
                    client.call('user-' + kind)
                    if kind not in ('cutbody', 'headeronly'):
                        client.sock.shutdown(socket.SHUT_WR)
                    data = client.read_all()
                    messages, fault = wirecodec.decode_stream(data)
                    self.assertEqual([wirecodec.func_name(m) for m in messages], [b'protocol'])
                    self.assertIn(words, fault)
                    client.close()

    def test_well_formed_faults(self):
        scenario = {'commands': {
            'unknown': [{'fault': 'unknown', 'name': 'client-Nonsense'}],
            'nofunc': [{'fault': 'nofunc'}],
            'flood': [{'fault': 'flood', 'count': 3000}],
            'close': [{'fault': 'close'}],
            'reset': [{'fault': 'close', 'reset': True}],
            'silent': [{'fault': 'silent'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-unknown')
            self.assertEqual(funcs(client.recv_until('release')),
                             ['protocol', 'client-Nonsense', 'release'])
            client.call('user-flood')
            got = client.recv_until('release')
            self.assertEqual(len(got), 3001)
            client.call('user-nofunc')
            self.assertEqual(client.recv(), [('arg', b'no function')])
            client.close()

            client = server.connect()
            client.call('user-close')
            self.assertEqual(funcs(client.recv_until('release')), ['protocol'])
            client.close()

            client = server.connect()
            client.call('user-reset')
            with self.assertRaises(ConnectionResetError):
                client.recv_until('release')
            client.close()

            client = server.connect()
            client.call('user-silent')
            self.assertEqual(funcs([client.recv()]), ['protocol'])
            client.call('release2')
            client.close()
            log = server.wait_log('c4 closed')
            self.assertIn('c4 client closed while the server was silent', log)
            self.assertIn('c2 closed abruptly', log)


    def test_peers_that_hang_up_or_never_answer_at_connect(self):
        for mode, words in (('close', 'c1 closed at connect'),
                            ('silent', 'c1 client closed while the server was silent')):
            with self.subTest(mode=mode), ServerProcess({'onConnect': mode}, tls=True) as server:
                client = server.connect()
                client.call('user-info')
                if mode == 'silent':
                    client.sock.settimeout(0.3)
                    with self.assertRaises(socket.timeout):
                        client.recv()
                    client.close()
                else:
                    self.assertEqual(client.read_all(), b'')
                    client.close()
                self.assertIn(words, server.wait_log(words))


class ScenarioFile(unittest.TestCase):
    BAD = [
        # (scenario text, words of the refusal)
        ('{"comands": {}}', 'unknown key "comands"'),
        ('{"commands": {"x": [{"expcet": "f"}]}}', 'command x step 1: expected one of'),
        ('{"commands": {"x": [{"echo": "a", "sleep": 1}]}}', 'command x step 1'),
        ('{"commands": {"x": [{"fault": "badcrc"}]}}', 'unknown fault "badcrc"'),
        ('{"commands": {"x": {"steps": [], "end": "done"}}}', 'end is release, release2 or none'),
        ('{"onConnect": "hang"}', 'onConnect'),
        ('{"perConnection": [{}, {"commands": {"y": [{"nope": 1}]}}]}',
         'perConnection 2: command y step 1'),
        ('{"commands": ', 'testserver:'),
    ]

    def test_mistakes_are_refused_at_start(self):
        folder = tempfile.mkdtemp()
        try:
            path = os.path.join(folder, 's.json')
            for text, words in self.BAD:
                with self.subTest(text=text):
                    with open(path, 'w') as f:
                        f.write(text)
                    p = subprocess.run([sys.executable, '-B', os.path.join(HERE, 'testserver.py'),
                                        '--script', path, '--port-file',
                                        os.path.join(folder, 'port')],
                                       capture_output=True, timeout=60)
                    self.assertEqual(p.returncode, 1)
                    self.assertIn(words, p.stderr.decode())
                    self.assertFalse(os.path.exists(os.path.join(folder, 'port')))
        finally:
            shutil.rmtree(folder)

    def test_per_connection_scenarios(self):
        scenario = {'commands': {'info': [{'echo': 'base'}]},
                    'perConnection': [{'onConnect': 'close'}, None,
                                      {'commands': {'info': [{'echo': 'third'}]}}]}
        with ServerProcess(scenario) as server:
            got = []
            for _ in range(4):
                client = server.connect()
                try:
                    client.call('user-info')
                    got.append([var(m, 'arg') for m in client.recv_until('release')
                                if func_of(m) == 'echo'])
                except OSError:
                    got.append('reset')
                client.close()
            self.assertIn(got[0], ([], 'reset'))
            self.assertEqual(got[1:], [[b'base'], [b'third'], [b'base']])


class Stdio(unittest.TestCase):
    def test_one_connection_on_standard_input_and_output(self):
        folder = tempfile.mkdtemp()
        try:
            log = os.path.join(folder, 'log')
            scenario = os.path.join(folder, 's.json')
            with open(scenario, 'w') as f:
                f.write('{"commands": {"hi": [{"echo": "there"}]}}')
            frames = b''.join(wirecodec.encode_message(m) for m in [
                [(b'client', b'96'), (b'func', b'protocol')], [(b'func', b'user-hi')],
                [(b'func', b'release2')]])
            p = subprocess.run([sys.executable, '-B', os.path.join(HERE, 'testserver.py'),
                                '--stdio', '--log', log, '--script', scenario],
                               input=frames, capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            messages, fault = wirecodec.decode_stream(p.stdout)
            self.assertIsNone(fault)
            self.assertEqual([wirecodec.func_name(m) for m in messages],
                             [b'protocol', b'echo', b'release'])
            with open(log) as f:
                text = f.read()
            self.assertIn('c1 recv func=release2', text)
            self.assertNotIn('fault', text)
        finally:
            shutil.rmtree(folder)


class Tls(unittest.TestCase):
    def test_tls_conversation_and_fingerprint(self):
        with ServerProcess(tls=True) as server:
            cert = server.info['cert']
            # openssl as the oracle for the public-key digest.
            pub = subprocess.run(['openssl', 'x509', '-in', cert, '-noout', '-pubkey'],
                                 capture_output=True, check=True, timeout=30).stdout
            der = subprocess.run(['openssl', 'pkey', '-pubin', '-outform', 'DER'], input=pub,
                                 capture_output=True, check=True, timeout=30).stdout
            digest = hashlib.sha1(der).hexdigest().upper()
            self.assertEqual(server.info['fingerprint'],
                             ':'.join(digest[i:i + 2] for i in range(0, 40, 2)))
            client = server.connect(tls=True)
            client.call('user-info')
            self.assertEqual(funcs(client.recv_until('release')), ['protocol', 'release'])
            client.close()
            log = server.wait_log('closed')
            self.assertRegex(log, r'c1 tls TLSv1\.[23]')
            # A close without a TLS close-notify is an end, not a fault.
            self.assertIn('c1 eof', log)
            self.assertNotIn('fault', log)

    def test_fingerprint_of_a_chain_file_is_the_leafs(self):
        # A certificate file may carry the chain after the leaf; only the
        # leaf's key names the server.
        folder = tempfile.mkdtemp(prefix='testserver-chain-')
        try:
            leaf, key = testserver.generate_certificate(folder)
            other_dir = os.path.join(folder, 'other')
            os.mkdir(other_dir)
            other, _ = testserver.generate_certificate(other_dir)
            chain = os.path.join(folder, 'chain.pem')
            with open(chain, 'w') as out, open(leaf) as a, open(other) as b:
                out.write(a.read() + b.read())
            pub = subprocess.run(['openssl', 'x509', '-in', leaf, '-noout', '-pubkey'],
                                 capture_output=True, check=True, timeout=30).stdout
            der = subprocess.run(['openssl', 'pkey', '-pubin', '-outform', 'DER'], input=pub,
                                 capture_output=True, check=True, timeout=30).stdout
            digest = hashlib.sha1(der).hexdigest().upper()
            with ServerProcess(tls=True, args=['--cert', chain, '--key', key]) as server:
                self.assertEqual(server.info['fingerprint'],
                                 ':'.join(digest[i:i + 2] for i in range(0, 40, 2)))
        finally:
            shutil.rmtree(folder)

    def test_a_certificate_folder_that_cannot_be_made_is_named_with_the_reason(self):
        folder = tempfile.mkdtemp(prefix='testserver-certdir-')
        try:
            plain = os.path.join(folder, 'plain')
            with open(plain, 'w') as f:
                f.write('a file, not a folder')
            cases = [
                # (name, --cert-dir, the system's reason)
                ('a file on the way', os.path.join(plain, 'certs'), 'Not a directory'),
                ('the folder is a file', plain, 'File exists'),
            ]
            for name, directory, reason in cases:
                with self.subTest(name):
                    p = subprocess.run([sys.executable, '-B', os.path.join(HERE, 'testserver.py'),
                                        '--tls', '--cert-dir', directory, '--port-file',
                                        os.path.join(folder, 'port')],
                                       capture_output=True, timeout=60)
                    self.assertEqual(p.returncode, 1)
                    self.assertEqual(p.stderr.decode(),
                                     'testserver: the certificate folder %s cannot be made or '
                                     'written to: %s\n' % (directory, reason))
                    self.assertFalse(os.path.exists(os.path.join(folder, 'port')))
            # An openssl that fails is quoted, not shown as a bare exit status.
            tools = os.path.join(folder, 'tools')
            os.mkdir(tools)
            with open(os.path.join(tools, 'openssl'), 'w') as f:
                f.write('#!/bin/sh\necho "req: no entropy" >&2\nexit 3\n')
            os.chmod(os.path.join(tools, 'openssl'), 0o755)
            certs = os.path.join(folder, 'certs')
            p = subprocess.run([sys.executable, '-B', os.path.join(HERE, 'testserver.py'),
                                '--tls', '--cert-dir', certs],
                               capture_output=True, timeout=60,
                               env=dict(os.environ, PATH=tools + os.pathsep + os.environ['PATH']))
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stderr.decode(),
                             'testserver: openssl could not make a certificate in %s (exit '
                             'status 3): req: no entropy\n' % certs)
            # A folder that is missing is made, for its owner only.
            made = os.path.join(folder, 'new', 'certs')
            with ServerProcess(tls=True, args=['--cert-dir', made]) as server:
                self.assertEqual(server.info['cert'], os.path.join(made, 'cert.pem'))
            self.assertEqual(os.stat(made).st_mode & 0o777, 0o700)
            self.assertEqual(sorted(os.listdir(made)), ['cert.pem', 'key.pem'])
        finally:
            shutil.rmtree(folder)

    def test_plain_client_is_told_in_clear_text(self):
        with ServerProcess(tls=True) as server:
            client = server.connect()
            client.call('user-info')
            self.assertEqual(client.read_all(),
                             b'Failed client connect, server using SSL.\n'
                             b'Client must add SSL protocol prefix to ZVPORT.')
            client.close()
            self.assertIn('c1 fault: not a TLS client', server.wait_log('c1 fault'))

    def test_version_range(self):
        import ssl
        with ServerProcess(tls=True, args=['--tls-max', '1.2']) as server:
            sock = socket.create_connection(('127.0.0.1', server.port), timeout=10)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            ctx.minimum_version = ssl.TLSVersion.TLSv1_3
            with self.assertRaises(ssl.SSLError):
                ctx.wrap_socket(sock, server_hostname='localhost')
            sock.close()
            self.assertIn('c1 fault: TLS handshake failed', server.wait_log('c1 fault'))


if __name__ == '__main__':
    unittest.main()
