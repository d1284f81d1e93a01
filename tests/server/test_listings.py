"""The test server's list commands: changes newest first with -m, -s and
-l (a description cut to 31 characters without -l), from a number on with
-e (newest first too, so that -m keeps the newest), changes taken from
the seeded depot when the scenario lists none, and the clients, streams,
users and depots of the scenario sorted by name, with -m."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

DEPOT = {
    '//depot/a.txt': {'revs': [{'text': 'one\n', 'change': 3}, {'text': 'two\n', 'change': 8}]},
    '//depot/b.txt': {'text': 'b\n', 'change': 5},
}

LONG = 'A description that is longer than thirty-one characters.\n'

LISTINGS = {
    'changes': [
        {'change': '12', 'user': 'ann', 'client': 'ws1', 'time': '1700000012', 'desc': LONG},
        {'change': '41', 'user': 'bob', 'client': 'ws2', 'time': '1700000041', 'desc': 'short\n'},
        {'change': '9', 'user': 'ann', 'client': 'ws1', 'time': '1700000009', 'desc': 'nine\n',
         'status': 'pending'},
        {'change': '100', 'user': 'cy', 'client': 'ws3', 'time': '1700000100', 'desc': 'x\n'},
    ],
    'clients': [{'client': 'ws2', 'Owner': 'bob'}, {'client': 'ws1', 'Owner': 'ann'}],
    'users': [{'User': 'bob'}, {'User': 'ann'}, {'User': 'cy'}],
    'streams': [{'Stream': '//streams/main', 'Type': 'mainline'}],
    'depots': [{'name': 'depot', 'type': 'local'}, {'name': 'dep', 'type': 'stream'}],
}


def run(command, args, listings=LISTINGS, tag=True):
    """The records (or info lines) the server sends for one command."""
    scenario = {'depot': DEPOT}
    if listings is not None:
        scenario['listings'] = listings
    with ServerProcess(scenario) as server:
        client = server.connect()
        client.call('protocol', ('client', '96'))
        pairs = [('', a) for a in args] + ([('tag', '')] if tag else [])
        client.send(*(pairs + [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
        got = []
        while True:
            m = client.recv()
            if m is None:
                raise AssertionError(server.log())
            if func_of(m) == 'release':
                break
            if func_of(m) in ('client-FstatInfo', 'client-OutputInfo'):
                got.append(m)
        client.close()
        return got


def field(records, name):
    return [var(m, name).decode() for m in records]


class ChangesTest(unittest.TestCase):
    def test_options(self):
        cases = [
            ('submitted, newest first', ['-s', 'submitted'], ['100', '41', '12']),
            ('one row: the newest submitted', ['-s', 'submitted', '-l', '-m', '1'], ['100']),
            ('all statuses', [], ['100', '41', '12', '9']),
            ('pending only', ['-s', 'pending'], ['9']),
            ('two rows', ['-m', '2'], ['100', '41']),
            ('from a number on, newest first', ['-s', 'submitted', '-e', '13'], ['100', '41']),
            ('one row from a number on: the newest', ['-s', 'submitted', '-e', '13', '-m', '1'],
             ['100']),
            ('a number that is a change', ['-s', 'submitted', '-e', '41'], ['100', '41']),
            ('a pending change is not submitted', ['-s', 'submitted', '-e', '9'],
             ['100', '41', '12']),
            ('the newest is the number', ['-s', 'submitted', '-e', '100', '-m', '1'], ['100']),
            ('none at or above', ['-s', 'submitted', '-e', '101'], []),
            ('far above every change', ['-s', 'submitted', '-e', '99999999999999'], []),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(field(run('changes', args), 'change'), expected)

    def test_descriptions_are_cut_without_l(self):
        short = run('changes', ['-s', 'submitted'])
        whole = run('changes', ['-s', 'submitted', '-l'])
        self.assertEqual(field(short, 'desc')[2], LONG[:31])
        self.assertEqual(field(whole, 'desc')[2], LONG)
        self.assertEqual(field(whole, 'status'), ['submitted'] * 3)
        self.assertEqual(field(whole, 'user'), ['cy', 'bob', 'ann'])

    def test_changes_of_the_depot_without_a_list(self):
        records = run('changes', ['-s', 'submitted', '-l'], listings={})
        self.assertEqual(field(records, 'change'), ['8', '5', '3'])
        self.assertEqual(field(run('changes', ['-m', '1'], listings=None), 'change'), ['8'])

    def test_untagged_lines(self):
        lines = run('changes', ['-m', '1'], tag=False)
        self.assertEqual([var(m, 'data') for m in lines], [b'Change 100 by cy@ws3'])


class ListsTest(unittest.TestCase):
    def test_lists_sorted_with_a_limit(self):
        cases = [
            ('clients', [], 'client', ['ws1', 'ws2']),
            ('clients', ['-m', '1'], 'client', ['ws1']),
            ('users', ['-a', '-l'], 'User', ['ann', 'bob', 'cy']),
            ('streams', [], 'Stream', ['//streams/main']),
            ('depots', [], 'name', ['dep', 'depot']),
        ]
        for command, args, key, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(field(run(command, args), key), expected)

    def test_an_absent_list_is_empty(self):
        self.assertEqual(run('users', ['-a'], listings={}), [])


if __name__ == '__main__':
    unittest.main()
