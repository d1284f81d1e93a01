"""Injected failures and the inbox of the test server (failures.py): a rule
fires on the matching commands after its skip and for its count only, each
of its kinds; "*" matches any command; a stall sends the head of the reply
and keeps the link open and silent; a frame announcing a given length
stands in place of a given message; random drops follow their seed; a
scenario can close the link after every command; a bad rule is refused at
start; a depot file written to
the inbox is merged before the next command, its revision after the known
ones, and the submitted change list names it at once."""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of  # noqa: E402
from serverharness import var as raw_var  # noqa: E402
import wirecodec  # noqa: E402


def var(message, name):
    value = raw_var(message, name)
    return value.decode('utf-8') if value is not None else None

DEPOT = {
    '//depot/a.png': {'hex': '89504e47', 'change': 5},
    '//depot/b.png': {'hex': '89504e4700', 'change': 6},
}


def run(server, command, args):
    """The messages of one command, or None when the server hung up."""
    client = server.connect()
    client.call('protocol', ('client', '96'), ('tag', ''))
    client.send(*([('', a) for a in args] +
                  [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
    got = []
    while True:
        m = client.recv()
        if m is None:
            client.close()
            return None
        if func_of(m) == 'release':
            break
        if func_of(m) != 'protocol':
            got.append(m)
    client.close()
    return got


def message_texts(messages):
    return [var(m, 'fmt0') for m in messages if func_of(m) == 'client-Message']


class FailureRuleTest(unittest.TestCase):
    def test_skip_count_and_kinds(self):
        rules = [
            {'command': 'counter', 'match': 'zvtd-ws 7', 'skip': 1, 'count': 2,
             'text': 'Counter write refused.'},
            {'command': 'sizes', 'match': 'b.png', 'do': 'empty', 'count': 0},
            {'command': 'print', 'do': 'drop'},
            {'command': 'fstat', 'do': 'delay', 'seconds': 0.2},
            {'command': 'counter', 'match': 'zvtd-ws 9', 'text': 'Password invalid.',
             'generic': 4, 'subsystem': 7, 'subcode': 38},
        ]
        with ServerProcess({'depot': DEPOT, 'failures': rules}) as server:
            # Served, failed twice, then served again.
            outcomes = [message_texts(run(server, 'counter', ['zvtd-ws', '7']))
                        for _ in range(4)]
            self.assertEqual(outcomes, [['Counter %counterName% set.'],
                                        ['Counter write refused.'],
                                        ['Counter write refused.'],
                                        ['Counter %counterName% set.']])
            # Another argument text does not match.
            self.assertEqual(message_texts(run(server, 'counter', ['zvtd-ws', '8'])),
                             ['Counter %counterName% set.'])
            # count 0: every matching query goes without rows.
            for _ in range(3):
                self.assertEqual(run(server, 'sizes', ['//depot/b.png']), [])
            rows = run(server, 'sizes', ['//depot/a.png'])
            self.assertEqual([var(m, 'fileSize') for m in rows], ['4'])
            # The first print hangs up, the second is delivered.
            self.assertIsNone(run(server, 'print', ['//depot/a.png']))
            self.assertIsNotNone(run(server, 'print', ['//depot/a.png']))
            self.assertIn('failure drop print', server.wait_log('failure drop print'))
            # A delay serves the command after all.
            rows = run(server, 'fstat', ['//depot/a.png'])
            self.assertEqual([var(m, 'depotFile') for m in rows], ['//depot/a.png'])
            self.assertIn('failure delay fstat', server.wait_log('failure delay fstat'))
            # An error with its identifier.
            refused = run(server, 'counter', ['zvtd-ws', '9'])
            self.assertEqual(message_texts(refused), ['Password invalid.'])
            self.assertEqual(int(var(refused[0], 'code0')) & 0xFFFF, (7 << 10) | 38)
            self.assertIn('failure error counter', server.wait_log('failure error counter'))

    def test_any_command_drops_once(self):
        with ServerProcess({'depot': DEPOT,
                            'failures': [{'command': '*', 'skip': 1, 'do': 'drop'}]}) as server:
            self.assertIsNotNone(run(server, 'counter', ['zvtd-ws']))
            # The second command, whatever it is, loses its connection...
            self.assertIsNone(run(server, 'fstat', ['//depot/a.png']))
            # ...and every later one is served.
            for command, args in (('counter', ['zvtd-ws']), ('print', ['//depot/a.png'])):
                self.assertIsNotNone(run(server, command, args))
            self.assertIn('failure drop fstat', server.wait_log('failure drop fstat'))

    def test_stall_sends_the_head_of_the_reply_and_keeps_the_link(self):
        for after in (0, 7, 40):
            with self.subTest(after=after):
                rules = [{'command': 'print', 'do': 'stall', 'afterBytes': after}]
                # No protocol message: every byte counted is the command's.
                with ServerProcess({'depot': DEPOT, 'failures': rules,
                                    'protocol': None}) as server:
                    client = server.connect()
                    client.call('protocol', ('client', '96'))
                    client.send(('', '//depot/a.png'), ('user', 'bob'), ('func', 'user-print'))
                    client.sock.settimeout(1.0)
                    got = b''
                    try:
                        while True:
                            chunk = client.sock.recv(65536)
                            if not chunk:
                                self.fail('the server closed a stalled connection')
                            got += chunk
                    except TimeoutError:
                        pass
                    # Exactly the head of the reply, then silence on an open link.
                    self.assertEqual(len(got), after)
                    self.assertIn('stalled', server.wait_log('stalled'))
                    client.close()
                    self.assertIn('client closed while the server was silent',
                                  server.wait_log('client closed while the server was silent'))
                    # The next command is served in full.
                    self.assertIsNotNone(run(server, 'print', ['//depot/a.png']))

    def test_cut_closes_the_link_at_a_byte_of_the_answer(self):
        def answer(rules):
            """The bytes of a print's answer up to the end of the stream."""
            # No protocol message: every byte counted is the command's.
            with ServerProcess({'depot': DEPOT, 'failures': rules, 'protocol': None}) as server:
                client = server.connect()
                client.call('protocol', ('client', '96'))
                client.send(('', '//depot/a.png'), ('user', 'bob'), ('func', 'user-print'))
                client.sock.settimeout(5.0)
                got = b''
                while True:
                    chunk = client.sock.recv(65536)
                    if not chunk:
                        break
                    got += chunk
                    # A clean answer ends with its release; the link stays.
                    messages, fault = wirecodec.decode_stream(got)
                    if (not rules and fault is None and messages
                            and wirecodec.func_name(messages[-1]) == b'release'):
                        break
                client.close()
                if rules:
                    self.assertIn('cut after %d bytes' % len(got), server.wait_log('cut after'))
                    # The next command is served in full.
                    self.assertIsNotNone(run(server, 'print', ['//depot/a.png']))
                return got

        whole = answer([])
        self.assertGreater(len(whole), 20)
        cases = [('at its start', {'afterBytes': 0}, 0),
                 ('inside the first header', {'afterBytes': 3}, 3),
                 ('before its last byte', {'afterBytes': len(whole) - 1}, len(whole) - 1),
                 ('at its last byte', {'beforeEnd': 1}, len(whole) - 1),
                 ('before the end of the last header', {'beforeEnd': 15}, len(whole) - 15),
                 ('longer than the answer', {'beforeEnd': len(whole) + 1}, 0)]
        for name, keys, length in cases:
            with self.subTest(name):
                rule = dict({'command': 'print', 'do': 'cut'}, **keys)
                self.assertEqual(answer([rule]), whole[:length])

    def test_frame_announces_its_length_in_place_of_the_message(self):
        # Two files printed to the output: two client-OutputBinary.
        cases = [{'name': 'the first one', 'frames': 1, 'long': [True, False]},
                 {'name': 'every one', 'frames': 0, 'long': [True, True]}]
        length = 70000
        for case in cases:
            with self.subTest(case['name']):
                rules = [{'command': 'print', 'do': 'frame', 'inPlaceOf': 'client-OutputBinary',
                          'length': length, 'frames': case['frames']}]
                with ServerProcess({'depot': DEPOT, 'failures': rules}) as server:
                    got = run(server, 'print', ['-q', '//depot/a.png', '//depot/b.png'])
                    blocks = [m for m in got if func_of(m) == 'client-OutputBinary']
                    lengths = [len(wirecodec.encode_body([(n.encode(), v) for n, v in m]))
                               for m in blocks]
                    self.assertEqual([n == length for n in lengths], case['long'])
                    # The message is all there, the pad after it.
                    self.assertEqual(b''.join(raw_var(m, 'data') for m in blocks),
                                     bytes.fromhex('89504e47' '89504e4700'))
                    self.assertEqual([raw_var(m, 'pad') is not None for m in blocks],
                                     case['long'])
                    self.assertIn('frame %d in place of client-OutputBinary' % length,
                                  server.wait_log('in place of'))

    def test_frame_too_short_for_its_message_ends_the_link(self):
        rules = [{'command': 'print', 'do': 'frame', 'inPlaceOf': 'client-OutputBinary',
                  'length': 11}]
        with ServerProcess({'depot': DEPOT, 'failures': rules}) as server:
            self.assertIsNone(run(server, 'print', ['-q', '//depot/b.png']))
            self.assertIn('cannot hold', server.wait_log('cannot hold'))

    def test_random_drops_follow_the_seed(self):
        def picks(seed):
            rules = [{'command': 'counter', 'do': 'drop', 'every': 4, 'seed': seed}]
            with ServerProcess({'depot': DEPOT, 'failures': rules}) as server:
                return [run(server, 'counter', ['zvtd-ws']) is None for _ in range(40)]

        first = picks(1)
        self.assertEqual(first, picks(1))
        self.assertNotEqual(first, picks(2))
        # One in four on average: some dropped, most served.
        self.assertTrue(0 < sum(first) < 20, first)

    def test_close_after_every_command(self):
        with ServerProcess({'depot': DEPOT, 'closeAfterCommand': True}) as server:
            client = server.connect()
            client.call('protocol', ('client', '96'))
            for _ in range(2):
                client.send(('', 'zvtd-ws'), ('user', 'bob'), ('func', 'user-counter'))
            messages = []
            while True:
                m = client.recv()
                if m is None:
                    break
                messages.append(func_of(m))
            # The first command is answered in full, then the link ends.
            self.assertEqual(messages.count('release'), 1)
            self.assertEqual(messages[-1], 'release')
            client.close()
            self.assertIn('closed after command', server.wait_log('closed after command'))
            # A new connection is served again.
            self.assertIsNotNone(run(server, 'counter', ['zvtd-ws']))

    def test_bad_rules_are_refused(self):
        cases = [({'match': 'x'}, 'needs a "command"'),
                 ({'command': 'counter', 'do': 'explode'}, 'do is one of'),
                 ({'command': 'counter', 'times': 2}, 'unknown key "times"'),
                 ({'command': 'print', 'do': 'stall', 'afterBytes': -1}, 'afterBytes is a whole'),
                 ({'command': '*', 'do': 'drop', 'every': 0}, 'every is at least 1'),
                 ({'command': 'print', 'do': 'cut', 'afterBytes': 1, 'beforeEnd': 1},
                  'afterBytes or beforeEnd, not both'),
                 ({'command': 'print', 'do': 'cut', 'beforeEnd': -1}, 'beforeEnd is a whole'),
                 ({'command': 'print', 'do': 'frame', 'length': 20}, 'needs "inPlaceOf"'),
                 ({'command': 'print', 'do': 'frame', 'inPlaceOf': 'client-WriteFile',
                   'length': 1 << 32}, 'length is a whole number of 32 bits'),
                 ({'command': 'print', 'do': 'frame', 'inPlaceOf': 'client-WriteFile',
                   'length': 20, 'frames': -1}, 'frames is a whole')]
        for rule, why in cases:
            with self.subTest(rule=rule):
                with self.assertRaisesRegex(RuntimeError, why):
                    ServerProcess({'failures': [rule]})


class InboxTest(unittest.TestCase):
    def test_submission_while_running(self):
        with tempfile.TemporaryDirectory() as folder:
            inbox = os.path.join(folder, 'inbox.json')
            with ServerProcess({'depot': DEPOT, 'inbox': inbox}) as server:
                newest = run(server, 'changes', ['-s', 'submitted', '-m', '1'])
                self.assertEqual([var(m, 'change') for m in newest], ['6'])
                temp = inbox + '.tmp'
                with open(temp, 'w', encoding='utf-8') as f:
                    json.dump({'//depot/a.png': {'hex': '00', 'change': 9},
                               '//depot/c.png': {'hex': '01', 'change': 9}}, f)
                os.replace(temp, inbox)
                newest = run(server, 'changes', ['-s', 'submitted', '-m', '1'])
                self.assertEqual([var(m, 'change') for m in newest], ['9'])
                self.assertFalse(os.path.exists(inbox))
                listed = run(server, 'fstat', ['-e', '9', '//...'])
                self.assertEqual(sorted((var(m, 'depotFile'), var(m, 'headRev'))
                                        for m in listed),
                                 [('//depot/a.png', '2'), ('//depot/c.png', '1')])
                self.assertIn('inbox merged 2 revisions',
                              server.wait_log('inbox merged 2 revisions'))


if __name__ == '__main__':
    unittest.main()
