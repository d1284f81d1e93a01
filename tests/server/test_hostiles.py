"""What a hostile server sends in front of a command's answer (hostiles.py):
pieces of a variable with the announced size and offset, at the start of
the answer or in front of a given function; a print replayed to a path and
handle of its own; a file question whose answer (or its absence) the log
notes; rows nobody asked for after a listing's own; a server that refuses
an option it does not know; an answer dripped at a given rate, a TLS
handshake too; an answer that never ends; and the rules' own mistakes
refused at start."""

import os
import socket
import ssl
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of  # noqa: E402
from serverharness import var as raw_var  # noqa: E402
from test_failures import DEPOT, run  # noqa: E402


def var(message, name):
    value = raw_var(message, name)
    return value.decode('utf-8') if value is not None else None


class HostileRuleTest(unittest.TestCase):
    def test_var_partials_go_in_front_of_the_answer(self):
        cases = [
            {'name': 'at the start', 'rule': {}, 'first': 0},
            # The print's header comes first, then the pieces, then the file.
            {'name': 'in front of a function', 'rule': {'before': 'client-OutputBinary'},
             'first': 1},
        ]
        for case in cases:
            with self.subTest(case['name']):
                rule = {'command': 'print', 'do': 'varpartial', 'size': 1073741808,
                        'handles': 2, 'pieces': 3}
                rule.update(case['rule'])
                with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
                    got = run(server, 'print', ['//depot/a.png'])
                    funcs = [func_of(m) for m in got]
                    first = case['first']
                    self.assertEqual(funcs[first:first + 3],
                                     ['client-WriteVarPartial'] * 2 + [funcs[first + 2]])
                    self.assertIn('client-OutputBinary', funcs[first + 2:])
                    pieces = got[first:first + 2]
                    self.assertEqual([var(m, 'handle') for m in pieces], ['hv1', 'hv2'])
                    for m in pieces:
                        self.assertEqual(raw_var(m, 'data'), b'v' * 16)
                        self.assertEqual(var(m, 'size'), '1073741808')
                        self.assertEqual(var(m, 'offset'), '1073741792')
                        self.assertEqual(var(m, 'sequence'), '0')
                        self.assertEqual(var(m, 'count'), '3')
                    self.assertIn('varpartial handles 2 size 1073741808 offset 1073741792 '
                                  'length 16', server.wait_log('varpartial handles'))

    def test_a_replayed_print_names_its_own_path_and_handle(self):
        rule = {'command': 'counter', 'do': 'replay', 'files': ['//depot/b.png'],
                'to': '/tmp/elsewhere.png', 'handle': 'h9'}
        with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
            got = run(server, 'counter', ['zvtd-ws'])
            funcs = [func_of(m) for m in got]
            self.assertEqual(funcs[:3], ['client-OpenFile', 'client-WriteFile',
                                         'client-CloseFile'])
            self.assertEqual(var(got[0], 'path'), '/tmp/elsewhere.png')
            self.assertEqual([var(m, 'handle') for m in got[:3]], ['h9'] * 3)
            self.assertEqual(raw_var(got[1], 'data'), bytes.fromhex('89504e4700'))
            # The counter is answered after it.
            self.assertEqual(var(got[3], 'counter'), 'zvtd-ws')
            self.assertIn('replay //depot/b.png to /tmp/elsewhere.png',
                          server.wait_log('replay'))

    def test_the_answer_to_a_file_question_is_noted(self):
        cases = [{'name': 'answered', 'answer': [('type', 'binary'), ('status', 'missing')],
                  'logged': 'checkfile /etc/hostname answered type=binary status=missing'},
                 {'name': 'not answered', 'answer': None,
                  'logged': 'checkfile /etc/hostname no answer'}]
        for case in cases:
            with self.subTest(case['name']):
                rule = {'command': 'counter', 'do': 'checkfile', 'path': '/etc/hostname',
                        'vars': [['type', 'binary']]}
                with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
                    client = server.connect()
                    client.call('protocol', ('client', '96'))
                    client.send(('', 'zvtd-ws'), ('user', 'bob'), ('func', 'user-counter'))
                    question = None
                    while True:
                        m = client.recv()
                        self.assertIsNotNone(m)
                        if func_of(m) == 'client-CheckFile':
                            question = m
                            if case['answer'] is not None:
                                client.send(*(case['answer'] + [('func', 'dm-Checked')]))
                        elif func_of(m) == 'flush1':
                            client.send(('himark', '2000'), ('fseq', '0'), ('rseq', '0'),
                                        ('func', 'flush2'))
                        elif func_of(m) == 'release':
                            break
                    client.close()
                    self.assertEqual(var(question, 'path'), '/etc/hostname')
                    self.assertEqual(var(question, 'type'), 'binary')
                    self.assertEqual(var(question, 'confirm'), 'dm-Checked')
                    self.assertIn(case['logged'], server.wait_log('checkfile'))

    def test_extra_rows_follow_the_listing_s_own(self):
        cases = [
            # Below the number asked from, counting down to 0 and round again.
            {'name': 'below the number asked', 'rule': {'rows': 7}, 'args': ['-e', '4'],
             'extra': ['3', '2', '1', '0', '3', '2', '1'], 'logged': 'rows 7 from 3'},
            {'name': 'numbered from first', 'rule': {'rows': 3, 'first': 900}, 'args': ['-m', '1'],
             'extra': ['900', '899', '898'], 'logged': 'rows 3 from 900'},
        ]
        for case in cases:
            with self.subTest(case['name']):
                rule = {'command': 'changes', 'do': 'rows'}
                rule.update(case['rule'])
                with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
                    got = run(server, 'changes', ['-s', 'submitted'] + case['args'])
                    numbers = [var(m, 'change') for m in got]
                    own = [n for n in ['6', '5'] if case['args'][0] != '-e' or int(n) >= 4]
                    own = own[:1] if case['args'][0] == '-m' else own
                    self.assertEqual(numbers, own + case['extra'])
                    self.assertEqual({func_of(m) for m in got}, {'client-FstatInfo'})
                    self.assertEqual(var(got[-1], 'status'), 'submitted')
                    self.assertIn(case['logged'], server.wait_log('rows '))

    def test_an_option_the_server_does_not_know_is_refused(self):
        rule = {'command': 'changes', 'match': '-e', 'count': 0, 'do': 'usage'}
        with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
            refused = run(server, 'changes', ['-s', 'submitted', '-e', '5'])
            self.assertEqual([func_of(m) for m in refused], ['client-Message'])
            self.assertEqual(var(refused[0], 'fmt0'),
                             "Illegal command usage.  Try '%'zv help'%' for info.")
            # Severity 3, usage error, subsystem 7, code 329.
            code = int(var(refused[0], 'code0')) & 0xFFFFFFFF
            self.assertEqual((code >> 28, (code >> 16) & 0xFF, (code >> 10) & 0x3F, code & 0x3FF),
                             (3, 1, 7, 329))
            self.assertIn('usage changes', server.wait_log('usage '))
            # Without the option the listing is served.
            listed = run(server, 'changes', ['-s', 'submitted', '-m', '1'])
            self.assertEqual([var(m, 'change') for m in listed], ['6'])

    def test_a_drip_sends_the_answer_at_its_rate(self):
        # The counter's answer (about 80 bytes) at 200 bytes a second after
        # its first 10: most of half a second, all of it in order.
        rule = {'command': 'counter', 'do': 'drip', 'rate': 200, 'afterBytes': 10}
        with ServerProcess({'depot': DEPOT, 'counters': {'zvtd-ws': '7'},
                            'failures': [rule]}) as server:
            started = time.monotonic()
            got = run(server, 'counter', ['zvtd-ws'])
            took = time.monotonic() - started
            self.assertEqual([var(m, 'value') for m in got if var(m, 'value')], ['7'])
            self.assertGreater(took, 0.25)
            self.assertIn('drip 200 bytes/s after 10 bytes', server.wait_log('drip'))

    def test_a_dripped_answer_ends_when_the_client_hangs_up(self):
        rule = {'command': 'counter', 'do': 'drip', 'rate': 5}
        with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
            client = server.connect()
            client.call('protocol', ('client', '96'), ('tag', ''))
            client.send(('', 'zvtd-ws'), ('user', 'bob'), ('func', 'user-counter'))
            client.sock.settimeout(10)
            self.assertEqual(len(client.sock.recv(1)), 1)
            client.sock.close()
            self.assertIn('drip ended by the client after',
                          server.wait_log('drip ended by the client'))

    def test_an_endless_answer_never_releases(self):
        rule = {'command': 'attrib', 'do': 'endless', 'interval': 5, 'length': 100}
        with ServerProcess({'depot': DEPOT, 'failures': [rule]}) as server:
            client = server.connect()
            client.call('protocol', ('client', '96'), ('tag', ''))
            client.send(('', '-n'), ('', 'thumb'), ('', '-v'), ('', 'x'), ('', '//depot/a.png'),
                        ('user', 'bob'), ('client', 'ws'), ('func', 'user-attrib'))
            funcs = []
            lines = []
            while len(lines) < 30:
                m = client.recv()
                self.assertIsNotNone(m)
                funcs.append(func_of(m))
                if func_of(m) == 'client-Message' and var(m, 'fmt0') == 'x' * 100:
                    lines.append(m)
            client.sock.close()
            self.assertNotIn('release', funcs)
            log = server.wait_log('endless answer ended by the client')
            self.assertIn('endless answer every 5 ms', log)
            self.assertIn('endless answer: 10 messages sent', log)
            self.assertIn('endless answer ended by the client after', log)

    def test_a_tls_handshake_is_dripped(self):
        cases = [{'name': 'to the end', 'rate': 4000, 'timeout': 10,
                  'logged': 'tls handshake done after dripping'},
                 {'name': 'given up by the client', 'rate': 20, 'timeout': 0.5,
                  'logged': 'tls handshake ended by the client after'}]
        for case in cases:
            with self.subTest(case['name']):
                with ServerProcess({'tlsDrip': case['rate']}, tls=True) as server:
                    sock = socket.create_connection(('127.0.0.1', server.port), timeout=10)
                    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                    ctx.check_hostname = False
                    ctx.verify_mode = ssl.CERT_NONE
                    sock.settimeout(case['timeout'])
                    try:
                        ctx.wrap_socket(sock, server_hostname='localhost').close()
                    except (OSError, ssl.SSLError):
                        sock.close()
                    log = server.wait_log(case['logged'])
                    self.assertIn('tls handshake dripped at %d bytes/s' % case['rate'], log)
                    self.assertIn(case['logged'], log)

    def test_bad_rules_are_refused(self):
        cases = [({'command': 'print', 'do': 'varpartial'}, 'needs a "size"'),
                 ({'command': 'print', 'do': 'varpartial', 'size': 10, 'handles': 10},
                  'handles is 1 to 9'),
                 ({'command': 'print', 'do': 'varpartial', 'size': 10, 'offset': -1},
                  'offset is a whole'),
                 ({'command': 'print', 'do': 'replay', 'to': '/tmp/x'}, 'needs "files"'),
                 ({'command': 'print', 'do': 'checkfile'}, 'needs a "path"'),
                 ({'command': 'print', 'do': 'checkfile', 'path': '/x', 'before': 3},
                  'before is a function name'),
                 ({'command': 'changes', 'do': 'rows', 'rows': -1}, 'rows is a whole'),
                 ({'command': 'changes', 'do': 'rows', 'first': 'x'}, 'first is a whole'),
                 ({'command': 'print', 'do': 'drip'}, 'needs a "rate"'),
                 ({'command': 'print', 'do': 'endless', 'interval': 0}, 'interval is a whole')]
        for rule, why in cases:
            with self.subTest(rule=rule):
                with self.assertRaisesRegex(RuntimeError, why):
                    ServerProcess({'failures': [rule]})


if __name__ == '__main__':
    unittest.main()
