"""The test server's where, shelf fstat and stream logs: where's depot,
client and local paths for mapped paths and "not on client" for the rest;
the shelf's records for shelved files of a change and "no such file" for
others, while a plain fstat stays the depot's; a stream's history as
indexed fields, newest first."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402
from test_filelogs import CLIENTS, DEPOT, run  # noqa: E402


def text(m, name):
    value = var(m, name)
    return None if value is None else value.decode()


SHELVES = {'123': {'//depot/a.txt': {'rev': 4, 'action': 'edit', 'type': 'binary',
                                     'fileSize': 12, 'digest': 'ABCD'}}}
STREAMLOGS = {'//streams/main': [
    {'change': 40, 'time': 1700000040, 'user': 'bob', 'client': 'ws', 'desc': 'older\n',
     'action': 'add', 'associatedChange': 'none'},
    {'change': 42, 'time': 1700000042, 'user': 'ann', 'client': 'ws2', 'desc': 'newer\n',
     'action': 'edit', 'associatedChange': '41'}]}


class ShelvesTest(unittest.TestCase):
    scenario = {'depot': DEPOT, 'specs': CLIENTS, 'shelves': SHELVES, 'streamlogs': STREAMLOGS}

    def test_where_maps_local_paths_and_refuses_the_rest(self):
        records, messages = run('where', ['/work/ws/a.txt', '/work/ws/hidden/h.txt'],
                                self.scenario)
        self.assertEqual(len(records), 1)
        self.assertEqual(text(records[0], 'depotFile'), '//depot/a.txt')
        self.assertEqual(text(records[0], 'clientFile'), '//ws/a.txt')
        self.assertEqual(text(records[0], 'path'), '/work/ws/a.txt')
        self.assertEqual(text(messages[0], 'fmt0'), '[%argc% - file(s)|File(s)] not on client.')
        self.assertEqual(text(messages[0], 'argc'), '/work/ws/hidden/h.txt')

    def test_the_shelf_fstat(self):
        records, messages = run('fstat', ['-Op', '-Rs', '-e', '123', '//depot/a.txt',
                                          '//depot/none.txt'], self.scenario)
        self.assertEqual(len(records), 1)
        for name, value in [('depotFile', '//depot/a.txt'), ('haveRev', '4'),
                            ('action', 'edit'), ('type', 'binary'), ('fileSize', '12'),
                            ('digest', 'ABCD'), ('change', '123')]:
            self.assertEqual(text(records[0], name), value, name)
        self.assertEqual(text(messages[0], 'argc'), '//depot/none.txt')
        # Not shelved in another change; a plain fstat is the depot's.
        records, _ = run('fstat', ['-Op', '-Rs', '-e', '124', '//depot/a.txt'], self.scenario)
        self.assertEqual(records, [])
        records, _ = run('fstat', ['//depot/a.txt'], self.scenario)
        self.assertEqual(text(records[0], 'headRev'), '3')

    def test_a_stream_log_is_indexed_newest_first(self):
        records, messages = run('streamlog', ['-l', '//streams/main', '//streams/none'],
                                self.scenario)
        self.assertEqual(len(records), 1)
        r = records[0]
        for name, value in [('change0', '42'), ('user0', 'ann'), ('associatedChange0', '41'),
                            ('change1', '40'), ('desc1', 'older\n'), ('action1', 'add'),
                            ('time1', '1700000040')]:
            self.assertEqual(text(r, name), value, name)
        self.assertIsNone(text(r, 'change2'))
        self.assertEqual(text(messages[0], 'argc'), '//streams/none')


if __name__ == '__main__':
    unittest.main()
