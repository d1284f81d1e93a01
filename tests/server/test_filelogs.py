"""The test server's file histories and fstat's workspace side: filelog's
numbered revision groups from the one named downward, -m and -l, the
integration records as nested groups, the refusal of an unknown file;
fstat's client fields for files under the client root (by depot, client
and local path), the lock fields of -OL -L, and the messages about paths
the workspace cannot reach."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

DEPOT = {
    '//depot/a.txt': {'revs': [{'text': 'one\n', 'change': 3},
                               {'text': 'two!\n', 'change': 7},
                               {'text': '', 'change': 9, 'action': 'delete'}]},
    '//depot/b%40x.txt': {'text': 'bee\n', 'change': 7},
    '//depot/secret/s.txt': {'text': 's\n', 'change': 7},
}

LISTINGS = {'changes': [
    {'change': '7', 'user': 'ann', 'client': 'ws1', 'time': '1700000007',
     'desc': 'a long description of the second change\nwith a second line\n'},
    {'change': '3', 'user': 'bob', 'client': 'ws', 'time': '1700000003', 'desc': 'one\n'},
]}

INTEGRATIONS = {'//depot/b%40x.txt#1': [
    {'how': 'copy from', 'file': '//depot/a.txt', 'srev': '#none', 'erev': '#2'},
    {'how': 'ignored', 'file': '//depot/c.txt', 'srev': '#1', 'erev': '#1'}]}

CLIENTS = {'client': {
    'ws': {'Client': 'ws', 'Root': '/work/ws', 'View0': '//depot/... //ws/...',
           'View1': '-//depot/hidden/... //ws/hidden/...'},
    'other': {'Client': 'other', 'Root': '/elsewhere', 'View0': '//depot/... //other/...'}}}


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


class FilelogTest(unittest.TestCase):
    scenario = {'depot': DEPOT, 'listings': LISTINGS, 'integrations': INTEGRATIONS}

    def test_rows_from_the_named_revision_down(self):
        records, _ = run('filelog', ['-l', '//depot/a.txt#2'], self.scenario)
        self.assertEqual(len(records), 1)
        r = records[0]
        for name, value in [('depotFile', '//depot/a.txt'), ('rev0', '2'), ('change0', '7'),
                            ('action0', 'edit'), ('user0', 'ann'), ('client0', 'ws1'),
                            ('time0', '1700000002'), ('fileSize0', '5'), ('rev1', '1'),
                            ('change1', '3'), ('action1', 'add'), ('desc1', 'one\n'),
                            ('desc0', LISTINGS['changes'][0]['desc'])]:
            self.assertEqual(text(r, name), value, name)
        self.assertIsNone(text(r, 'rev2'))

    def test_one_row_per_file_with_m_and_short_descriptions_without_l(self):
        records, _ = run('filelog', ['-m', '1', '//depot/a.txt#2', '//depot/a.txt#1'],
                         self.scenario)
        self.assertEqual([text(r, 'rev0') for r in records], ['2', '1'])
        self.assertEqual([text(r, 'rev1') for r in records], [None, None])
        self.assertEqual(text(records[0], 'desc0'), LISTINGS['changes'][0]['desc'][:31])

    def test_a_delete_has_no_size_and_the_head_is_the_default(self):
        records, _ = run('filelog', ['-l', '-m', '1', '//depot/a.txt'], self.scenario)
        self.assertEqual(text(records[0], 'rev0'), '3')
        self.assertEqual(text(records[0], 'action0'), 'delete')
        self.assertIsNone(text(records[0], 'fileSize0'))

    def test_integration_records_are_nested_groups(self):
        records, _ = run('filelog', ['-l', '-m', '1', '//depot/b%40x.txt#1'], self.scenario)
        r = records[0]
        for name, value in [('how0,0', 'copy from'), ('file0,0', '//depot/a.txt'),
                            ('srev0,0', '#none'), ('erev0,0', '#2'), ('how0,1', 'ignored'),
                            ('erev0,1', '#1')]:
            self.assertEqual(text(r, name), value, name)
        self.assertIsNone(text(r, 'how0,2'))

    def test_an_unknown_file_is_refused(self):
        records, messages = run('filelog', ['-l', '//depot/none.txt#1'], self.scenario)
        self.assertEqual(records, [])
        self.assertEqual(text(messages[0], 'fmt0'), '[%argc% - no|No] such file(s).')
        self.assertEqual(text(messages[0], 'argc'), '//depot/none.txt#1')


class WorkspaceFstatTest(unittest.TestCase):
    scenario = {'depot': DEPOT, 'specs': CLIENTS, 'have': {'//depot/a.txt': 2},
                'opened': {'//depot/a.txt': {'action': 'edit', 'change': '12'}},
                'locks': {'//depot/a.txt': {'lockGlobal': True, 'otherLock': 'ann@ws2'}},
                'protected': ['//depot/secret/...']}

    def test_workspace_fields_by_depot_client_and_local_path(self):
        for request in ['//depot/a.txt', '//ws/a.txt', '/work/ws/a.txt']:
            records, messages = run('fstat', ['-Olhp', request], self.scenario)
            self.assertEqual(messages, [], request)
            r = records[0]
            for name, value in [('depotFile', '//depot/a.txt'), ('clientFile', '//ws/a.txt'),
                                ('path', '/work/ws/a.txt'), ('haveRev', '2'), ('action', 'edit'),
                                ('change', '12'), ('actionOwner', 'bob'),
                                ('pathPermissions', 'writable')]:
                self.assertEqual(text(r, name), value, request + ' ' + name)

    def test_no_workspace_fields_without_l(self):
        records, _ = run('fstat', ['-Oad', '//depot/a.txt'], self.scenario)
        self.assertIsNone(text(records[0], 'clientFile'))

    def test_lock_fields(self):
        records, _ = run('fstat', ['-OL', '-L', '//depot/a.txt#2'], self.scenario)
        r = records[0]
        self.assertEqual(text(r, 'lockGlobal'), '')
        self.assertEqual(text(r, 'otherOpen0'), 'ann@ws2')
        self.assertEqual(text(r, 'otherLock0'), '')
        self.assertIsNone(text(r, 'lockOnCommit'))

    def test_path_messages(self):
        cases = [
            ('/work/ws/hidden/h.txt', '[%argc% - file(s)|File(s)] not in client view.', 'argc'),
            ('/tmp/x.txt', "Path '%path%' is not under client's root '%root%'.", 'path'),
            ('//ws/secret/s.txt', '[%argc% - protected|Protected] namespace - access denied.',
             'argc'),
            ('//other/a.txt', "%path% - must refer to client '%client%' or a depot.", 'path'),
            ('//depot/none.txt', '[%argc% - no|No] such file(s).', 'argc'),
        ]
        for request, fmt, argument in cases:
            records, messages = run('fstat', ['-Olhp', request], self.scenario)
            self.assertEqual(records, [], request)
            self.assertEqual(text(messages[0], 'fmt0'), fmt, request)
            self.assertEqual(text(messages[0], argument), request, request)


if __name__ == '__main__':
    unittest.main()
