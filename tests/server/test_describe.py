"""The test server's describe and spec commands: a change's record with its
fields under the server's names and one numbered group per file of the
change (also for a change of 10^4 files), the scenario's extra fields, the
two refusals of a change number, and the form specifications of spec -o."""

import hashlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

DEPOT = {
    '//depot/b.txt': {'text': 'bee\n', 'change': 7},
    '//depot/a%2Ab.txt': {'revs': [{'text': 'one\n', 'change': 3},
                                   {'text': 'two\n', 'change': 7}]},
    '//depot/c.txt': {'text': 'c\n', 'change': 9},
}

LISTINGS = {'changes': [
    {'change': '7', 'user': 'ann', 'client': 'ws1', 'time': '1700000007', 'desc': 'two files\n'},
    {'change': '3', 'user': 'bob', 'client': 'ws', 'time': '1700000003', 'desc': 'one\n'},
]}


def run(command, args, scenario):
    """The tagged records and the messages the server sends for a command."""
    with ServerProcess(scenario) as server:
        client = server.connect()
        client.call('protocol', ('client', '96'))
        pairs = [('', a) for a in args] + [('tag', '')]
        client.send(*(pairs + [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
        records, messages = [], []
        while True:
            m = client.recv()
            if m is None:
                raise AssertionError(server.log())
            if func_of(m) == 'release':
                break
            if func_of(m) == 'client-FstatInfo':
                records.append(m)
            if func_of(m) == 'client-Message':
                messages.append(m)
        client.close()
        return records, messages


def text(m, name):
    value = var(m, name)
    return None if value is None else value.decode()


class DescribeTest(unittest.TestCase):
    def test_a_change_with_its_files_in_path_order(self):
        records, _ = run('describe', ['-s', '7'], {'depot': DEPOT, 'listings': LISTINGS,
                                                   'describe': {'7': {'job0': 'job12'}}})
        self.assertEqual(len(records), 1)
        r = records[0]
        for name, value in [('change', '7'), ('user', 'ann'), ('client', 'ws1'),
                            ('time', '1700000007'), ('desc', 'two files\n'),
                            ('status', 'submitted'), ('depotFile0', '//depot/a%2Ab.txt'),
                            ('rev0', '2'), ('action0', 'edit'), ('depotFile1', '//depot/b.txt'),
                            ('rev1', '1'), ('action1', 'add'), ('fileSize1', '4'),
                            ('job0', 'job12')]:
            self.assertEqual(text(r, name), value, name)
        self.assertEqual(text(r, 'digest1'), hashlib.md5(b'bee\n').hexdigest().upper())
        self.assertIsNone(text(r, 'depotFile2'))

    def test_the_changes_of_the_depot_without_a_listing(self):
        records, _ = run('describe', ['-s', '9'], {'depot': DEPOT})
        self.assertEqual([text(r, 'depotFile0') for r in records], ['//depot/c.txt'])
        self.assertEqual(text(records[0], 'user'), 'bob')

    def test_ten_thousand_files(self):
        depot = {'//depot/big/f%05d.txt' % i: {'text': 'x', 'change': 5} for i in range(10000)}
        records, _ = run('describe', ['-s', '5'], {'depot': depot})
        self.assertEqual(text(records[0], 'depotFile9999'), '//depot/big/f09999.txt')
        self.assertIsNone(text(records[0], 'depotFile10000'))

    def test_refused_numbers(self):
        records, messages = run('describe', ['-s', '44', 'abc'], {'depot': DEPOT})
        self.assertEqual(records, [])
        self.assertEqual([text(m, 'fmt0') for m in messages],
                         ['[%argc% - no|No] such changelist.',
                          "Invalid changelist number '%change%'."])
        self.assertEqual(text(messages[0], 'argc'), '44')
        self.assertEqual(text(messages[1], 'change'), 'abc')


class SpecTest(unittest.TestCase):
    def test_each_form_type_names_its_fields(self):
        for kind, first, stream_field in [('client', '301 Client word 32 key', True),
                                          ('stream', '701 Stream word 64 key', False),
                                          ('change', '201 Change word 32 always', False)]:
            records, _ = run('spec', ['-o', kind], {'depot': DEPOT})
            self.assertEqual(len(records), 1, kind)
            self.assertEqual(text(records[0], 'Fields0'), first)
            fields = [text(records[0], 'Fields%d' % i) for i in range(20)]
            self.assertEqual(any(f and f.split(' ')[1] == 'Stream' for f in fields[1:]),
                             stream_field, kind)
            self.assertIn('#  ', text(records[0], 'Comments'))

    def test_an_unknown_type_sends_nothing(self):
        records, _ = run('spec', ['-o', 'nosuch'], {'depot': DEPOT})
        self.assertEqual(records, [])


if __name__ == '__main__':
    unittest.main()
