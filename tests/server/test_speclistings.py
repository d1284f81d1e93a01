"""The other spec types over the wire: the nine "-o" forms and their
"spec -o" definitions, "groups" with and without a name, "jobs" with -r,
-m and -e, the labels, branches, remotes and repos lists, the streams
listing's rejection of a path outside client and depot, and a sync that
leaves opened files alone."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

SPECS = {
    'group': {'dev': {'Group': 'dev', 'MaxResults': '50', 'Users0': 'ann', 'Users1': 'bob'}},
    'user': {'ann': {'User': 'ann', 'Email': 'ann@x', 'Access': '2024/01/02 03:04:05'}},
    'protect': {'Protections0': 'write user * * //...'},
}

LISTINGS = {
    'groups': [{'group': 'dev', 'user': 'ann', 'isUser': '1'},
               {'group': 'ops', 'user': 'dev', 'isSubGroup': '1'},
               {'group': 'dev', 'user': 'de', 'isUser': '1'}],
    'jobs': [{'Job': 'job2', 'Status': 'open'}, {'Job': 'job1', 'Status': 'closed'},
             {'Job': 'job3', 'Status': 'open'}],
    'labels': [{'Label': 'rel2'}, {'Label': 'rel1'}],
    'branches': [{'Branch': 'b1'}],
    'remotes': [{'RemoteID': 'origin'}],
    'repos': [{'Repo': '//repo/a'}],
    'streams': [{'Stream': '//streams/main'}],
}


SCENARIO = {'depot': {'//depot/a.txt': {'text': 'a\n', 'change': 1}}, 'specs': SPECS,
            'listings': LISTINGS,
            'sync': {'root': '/nonexistent-root', 'opened': {'//depot/a.txt': 'edit'}}}
SERVER = None


def setUpModule():
    global SERVER
    SERVER = ServerProcess(SCENARIO).__enter__()


def tearDownModule():
    SERVER.__exit__(None, None, None)


def run(command, args, tag=True):
    """What one command gets, on a connection of its own to the one server."""
    client = SERVER.connect()
    client.call('protocol', ('client', '96'))
    pairs = [('', a) for a in args] + ([('tag', '')] if tag else [])
    client.send(*(pairs + [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
    got = []
    while True:
        m = client.recv()
        if m is None:
            raise AssertionError(SERVER.log())
        if func_of(m) == 'release':
            break
        if func_of(m) in ('client-FstatInfo', 'client-OutputInfo', 'client-Message'):
            got.append(m)
    client.close()
    return got


def field(records, name):
    return [(var(m, name) or b'').decode() for m in records]


class FormsTest(unittest.TestCase):
    def test_forms_and_defaults(self):
        cases = [
            ('group', ['-o', 'dev'], 'Users1', 'bob'),
            ('group', ['-o', 'dev'], 'MaxResults', '50'),
            ('user', ['-o', 'ann'], 'Access', '2024/01/02 03:04:05'),
            ('user', ['-o', 'zed'], 'User', 'zed'),
            ('user', ['-o', 'zed'], 'Access', ''),
            ('depot', ['-o', 'depot'], 'Type', 'local'),
            ('job', ['-o', 'job9'], 'Status', 'open'),
            ('label', ['-o', 'rel1'], 'Update', ''),
            ('remote', ['-o', 'origin'], 'RemoteID', 'origin'),
            ('protect', ['-o'], 'Protections0', 'write user * * //...'),
        ]
        for command, args, name, expected in cases:
            with self.subTest(command=command, args=args, field=name):
                self.assertEqual(field(run(command, args), name), [expected])

    def test_specs_of_every_kind(self):
        for kind in ('group', 'user', 'depot', 'job', 'label', 'branch', 'remote', 'repo',
                     'protect'):
            with self.subTest(kind):
                record = run('spec', ['-o', kind])
                self.assertEqual(len(record), 1)
                self.assertTrue(field(record, 'Fields0')[0])


class ListingsTest(unittest.TestCase):
    def test_lists(self):
        cases = [
            ('groups', ['-v'], 'group', ['dev', 'dev', 'ops']),
            ('jobs', [], 'Job', ['job1', 'job2', 'job3']),
            ('jobs', ['-r'], 'Job', ['job3', 'job2', 'job1']),
            ('jobs', ['-r', '-m', '1'], 'Job', ['job3']),
            ('jobs', ['-e', 'Status=open'], 'Job', ['job2', 'job3']),
            ('jobs', ['-m', '1', '-e', 'Job=job1'], 'Job', ['job1']),
            ('jobs', ['-m', '1', '-e', 'Job=job7'], 'Job', []),
            ('labels', ['-m', '1'], 'Label', ['rel1']),
            ('branches', [], 'Branch', ['b1']),
            ('remotes', [], 'RemoteID', ['origin']),
            ('repos', [], 'Repo', ['//repo/a']),
            ('streams', ['//streams/...'], 'Stream', ['//streams/main']),
        ]
        for command, args, key, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(field(run(command, args), key), expected)

    def test_groups_of_a_name_are_info_lines(self):
        cases = [('dev', [b'dev', b'ops']), ('de', [b'dev']), ('nobody', [])]
        for name, expected in cases:
            with self.subTest(name):
                self.assertEqual([var(m, 'data') for m in run('groups', [name], tag=False)],
                                 expected)

    def test_a_stream_path_outside_client_and_depot_is_rejected(self):
        got = run('streams', ['streams/...'])
        self.assertEqual(len(got), 1)
        self.assertEqual(func_of(got[0]), 'client-Message')
        self.assertIn(b'must refer to client', var(got[0], 'fmt0'))


class OpenedSyncTest(unittest.TestCase):
    def test_an_opened_file_is_reported_and_not_synced(self):
        got = run('sync', ['//depot/a.txt'])
        self.assertEqual([func_of(m) for m in got], ['client-Message'])
        self.assertIn(b"can't be replaced", var(got[0], 'fmt0'))
        self.assertEqual(var(got[0], 'action'), b'edit')


if __name__ == '__main__':
    unittest.main()
