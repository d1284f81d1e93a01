"""Counters, attributes and sizes of the test server (attributes.py): the
counter read, write and a text that is no number; attrib with hex values
(checked with xxd) and deletion, also for escaped names; fstat -e of one
change with the stored attributes' digests (md5sum), limited to the
client's view with -Rc; sizes per revision and summed; and the dump file
that shows what was stored."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

ODD = '//depot/odd/a%40b%23c%25d%2Ae f \u00e9.png'
DEPOT = {
    '//depot/a.png': {'revs': [{'hex': '89504e47', 'change': 5},
                               {'hex': '89504e4700', 'change': 6}]},
    ODD: {'hex': '00ff', 'change': 6, 'attrs': {'thumb': {'hex': '0102'}}},
    '//depot/big.iso': {'text': 'x', 'change': 7, 'fields': {'fileSize': '5000000000'}},
}


def xxd_upper(data):
    out = subprocess.run(['xxd', '-p', '-u'], input=data, capture_output=True, check=True,
                         timeout=30).stdout
    return out.replace(b'\n', b'').decode()


def md5sum(data):
    out = subprocess.run(['md5sum'], input=data, capture_output=True, check=True,
                         timeout=30).stdout
    return out.split()[0].decode().upper()


class Session:
    def __init__(self, scenario):
        self.folder = tempfile.TemporaryDirectory()
        self.dump = os.path.join(self.folder.name, 'dump.json')
        self.server = ServerProcess(dict(scenario, depot=DEPOT, dump=self.dump))

    def __enter__(self):
        self.server.__enter__()
        return self

    def __exit__(self, *exc):
        self.server.__exit__(*exc)
        self.folder.cleanup()

    def run(self, command, args, tag=True):
        client = self.server.connect()
        client.call('protocol', ('client', '96'))
        pairs = [('', a) for a in args] + ([('tag', '')] if tag else [])
        client.send(*(pairs + [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
        got = []
        while True:
            m = client.recv()
            if m is None:
                raise AssertionError(self.server.log())
            if func_of(m) == 'release':
                break
            if func_of(m) != 'protocol':
                got.append(m)
        client.close()
        return got

    def stored(self):
        with open(self.dump, encoding='utf-8') as f:
            return json.load(f)


def records(messages):
    return [m for m in messages if func_of(m) == 'client-FstatInfo']


class CounterTest(unittest.TestCase):
    def test_read_write_and_text(self):
        with Session({'counters': {'odd': '12abc'}}) as s:
            fresh = records(s.run('counter', ['zvtd-ws']))
            self.assertEqual(var(fresh[0], 'value'), b'0')
            s.run('counter', ['zvtd-ws', '42'], tag=False)
            self.assertEqual(s.stored()['counters'], {'odd': '12abc', 'zvtd-ws': '42'})
            self.assertEqual(var(records(s.run('counter', ['zvtd-ws']))[0], 'value'), b'42')
            self.assertEqual(var(records(s.run('counter', ['odd']))[0], 'value'), b'12abc')


class AttribTest(unittest.TestCase):
    def test_hex_value_stored_and_deleted(self):
        png = bytes(range(256)) * 3
        with Session({}) as s:
            for path in ('//depot/a.png#1', ODD + '#1'):
                with self.subTest(path=path):
                    replies = s.run('attrib', ['-e', '-f', '-n', 'thumb', '-v',
                                               png.hex().upper(), path], tag=False)
                    self.assertEqual(func_of(replies[0]), 'client-Message')
                    self.assertEqual(s.stored()['attributes'][path]['thumb'], xxd_upper(png))
                    s.run('attrib', ['-f', '-n', 'thumb', path], tag=False)
                    self.assertNotIn(path, s.stored()['attributes'])
            self.assertEqual(s.stored()['attribCommands'], 4)

    def test_dump_without_attributes(self):
        with Session({'dumpAttributes': False}) as s:
            s.run('attrib', ['-e', '-n', 'thumb', '-v', '0102', '//depot/a.png#1'], tag=False)
            s.run('counter', ['zvtd-ws', '2'], tag=False)
            self.assertEqual(s.stored(), {'counters': {'zvtd-ws': '2'}, 'attributes': {},
                                          'attribCommands': 1})
            # Still stored: fstat shows it.
            rows = records(s.run('fstat', ['-Oa', '-A', 'thumb', '//depot/a.png#1']))
            self.assertIsNotNone(var(rows[0], 'attr-thumb'))

    def test_unknown_file_is_a_warning(self):
        with Session({}) as s:
            replies = s.run('attrib', ['-n', 'thumb', '-v', 'x', '//depot/none#1'], tag=False)
            self.assertEqual(var(replies[0], 'fmt0'), b'%depotFile% - no such file(s).')


class FstatOfChangeTest(unittest.TestCase):
    def test_revisions_of_one_change_with_digests(self):
        with Session({}) as s:
            rows = records(s.run('fstat', ['-e', '6', '-Rc', '-Oad', '-A', 'thumb', '//...']))
            self.assertEqual([var(r, 'depotFile').decode() for r in rows],
                             ['//depot/a.png', ODD])
            self.assertEqual(var(rows[0], 'headRev'), b'2')
            self.assertIsNone(var(rows[0], 'attrDigest-thumb'))
            self.assertEqual(var(rows[1], 'attrDigest-thumb').decode(), md5sum(b'\x01\x02'))


    def test_rc_keeps_what_the_clients_view_maps(self):
        views = [({'View0': '//depot/... //ws/...', 'View1': '-//depot/odd/... //ws/odd/...'},
                  ['//depot/a.png']),
                 ({'View0': '//depot/odd/* //ws/*'}, [ODD]),
                 ({'View0': '//elsewhere/... //ws/...'}, [])]
        for view, listed in views:
            with self.subTest(view=view):
                form = dict(view, Client='ws', Root='/w')
                with Session({'specs': {'client': {'ws': form}}}) as s:
                    rows = records(s.run('fstat', ['-e', '6', '-Rc', '//...']))
                    self.assertEqual([var(r, 'depotFile').decode() for r in rows], listed)
                    # Without -Rc the view is not consulted.
                    rows = records(s.run('fstat', ['-e', '6', '//...']))
                    self.assertEqual(len(rows), 2)


class SizesTest(unittest.TestCase):
    def test_per_revision_and_summary(self):
        with Session({}) as s:
            rows = records(s.run('sizes', ['//depot/a.png#2', '//depot/big.iso']))
            self.assertEqual([(var(r, 'depotFile'), var(r, 'rev'), var(r, 'fileSize'))
                              for r in rows],
                             [(b'//depot/a.png', b'2', b'5'),
                              (b'//depot/big.iso', b'1', b'5000000000')])
            summary = records(s.run('sizes', ['-s', '//depot/...']))
            self.assertEqual((var(summary[0], 'fileCount'), var(summary[0], 'fileSize')),
                             (b'3', b'5000000007'))


if __name__ == '__main__':
    unittest.main()
