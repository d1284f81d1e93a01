"""The spec forms and listing commands of the test server: info records,
dirs, annotate, the client/stream/change forms out ("-o") and in ("-i",
through client-InputData) with the three-message form error and the
unloaded stream; and fstat's attributes with their digests. Message codes
are checked against the packing (severity<<28 | args<<24 | generic<<16 |
subsystem<<10 | code) worked out here, digests with md5sum."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

DEPOT = {
    '//depot/a.txt': {'text': 'one\ntwo\n', 'type': 'utf8'},
    '//depot/img/x%40y.png': {'hex': '89504e470d0a1a0a', 'type': 'binary',
                              'attrs': {'thumb': {'hex': '00ff10'}, 'note': 'hi'}},
    '//depot/img/sub/z.bin': {'hex': '00', 'type': 'binary'},
    '//depot/docs/readme': {'text': 'r\n'},
}


def code(severity, args, generic, subsystem, subcode):
    value = (severity << 28) | (args << 24) | (generic << 16) | (subsystem << 10) | subcode
    return str(value - (1 << 32) if value >= 1 << 31 else value).encode()


def md5sum(data):
    out = subprocess.run(['md5sum'], input=data, capture_output=True, check=True,
                         timeout=30).stdout
    return out.split()[0].decode().upper().encode()


def run(scenario, command, args, tag=True, reply=None):
    """The messages the server sends for one command, up to its release;
    reply(message) answers a client-InputData."""
    with ServerProcess(dict(scenario, depot=DEPOT)) as server:
        client = server.connect()
        client.call('protocol', ('client', '96'))
        pairs = [('', a) for a in args] + ([('tag', '')] if tag else [])
        client.send(*(pairs + [('user', 'bob'), ('client', 'ws'), ('func', 'user-' + command)]))
        got = []
        while True:
            m = client.recv()
            if m is None:
                raise AssertionError(server.log())
            if func_of(m) == 'client-InputData' and reply:
                client.call(var(m, 'confirm').decode(), ('data', reply))
            if func_of(m) == 'release':
                break
            if func_of(m) != 'protocol':
                got.append(m)
        client.close()
        return got


def records(messages):
    return [[(n, v) for n, v in m if n != 'func'] for m in messages
            if func_of(m) == 'client-FstatInfo']


class Listings(unittest.TestCase):
    def test_info_sends_the_scenarios_records(self):
        got = run({'info': [{'serverName': 'a', 'clientRoot': 'NULL'}, {'serverName': 'b'}]},
                  'info', [])
        self.assertEqual(records(got), [[('serverName', b'a'), ('clientRoot', b'NULL')],
                                        [('serverName', b'b')]])
        default = dict(records(run({}, 'info', []))[0])
        self.assertEqual(default['userName'], b'bob')
        self.assertEqual(default['clientName'], b'ws')

    def test_dirs(self):
        self.assertEqual(records(run({}, 'dirs', ['//depot/*'])),
                         [[('dir', b'//depot/docs')], [('dir', b'//depot/img')]])
        self.assertEqual(records(run({}, 'dirs', ['//depot/img/*'])),
                         [[('dir', b'//depot/img/sub')]])
        got = run({}, 'dirs', ['relative/*'])
        self.assertEqual(func_of(got[0]), 'client-Message')
        self.assertEqual(var(got[0], 'code0'), code(3, 2, 2, 6, 100))
        self.assertEqual(var(got[0], 'path'), b'relative/*')

    def test_annotate(self):
        rows = records(run({}, 'annotate', ['//depot/a.txt']))
        self.assertEqual(dict(rows[0])['type'], b'utf8')
        self.assertEqual([dict(r)['data'] for r in rows[1:]], [b'one\n', b'two\n'])


class Forms(unittest.TestCase):
    SPECS = {'specs': {'stream': {'//s/old': {'Stream': '//s/old', 'unloaded': True}},
                       'client': {'ws1': {'Client': 'ws1', 'Root': '/w', 'View0': 'a b'}}}}

    def test_out(self):
        rows = records(run(self.SPECS, 'client', ['-o', 'ws1']))
        self.assertEqual(rows[0][1:], [('Client', b'ws1'), ('Root', b'/w'), ('View0', b'a b')])
        self.assertEqual(rows[0][0][0], 'specdef')
        fresh = dict(records(run(self.SPECS, 'client', ['-o', 'new']))[0])
        self.assertEqual(fresh['Client'], b'new')
        stream = dict(records(run(self.SPECS, 'stream', ['-o', '-v', '//s/main']))[0])
        self.assertEqual(stream['Stream'], b'//s/main')

    def test_unloaded_stream(self):
        got = run(self.SPECS, 'stream', ['-o', '//s/old'])
        self.assertEqual(len(got), 1)
        self.assertEqual(var(got[0], 'code0'), code(3, 2, 36, 6, 702))
        self.assertEqual(var(got[0], 'domain'), b'//s/old')
        self.assertEqual(var(got[0], 'domainType'), b'Stream')

    def test_in(self):
        good = b'Client:\tws2\nRoot:\t/w2\nView:\n\t//depot/... //ws2/...\n'
        got = run(self.SPECS, 'client', ['-i'], reply=good)
        self.assertEqual(var(got[1], 'code0'), code(1, 2, 0, 6, 226))
        self.assertEqual(var(got[1], 'domainName'), b'ws2')
        bad = b'Client:\tws2\nRoot:\t/w2\n\nBogus:\tx\n'
        got = run(self.SPECS, 'client', ['-i'], reply=bad)
        error = got[1]
        self.assertEqual([var(error, 'code%d' % i) for i in range(3)],
                         [code(3, 1, 1, 4, 47), code(3, 1, 1, 4, 51), code(3, 1, 4, 7, 323)])
        self.assertEqual((var(error, 'field'), var(error, 'line'), var(error, 'domain')),
                         (b'Bogus', b'4', b'client'))
        self.assertIsNone(var(error, 'code3'))


class FstatAttributes(unittest.TestCase):
    def attrs(self, args):
        rows = records(run({}, 'fstat', args + ['//depot/img/x%40y.png']))
        self.assertEqual(len(rows), 1)
        return [(n, v) for n, v in rows[0] if 'attr' in n]

    def test_values_digests_hex_and_the_name_filter(self):
        thumb = bytes.fromhex('00ff10')
        self.assertEqual(self.attrs([]), [])
        self.assertEqual(self.attrs(['-Oa']), [('attr-note', b'hi'), ('attr-thumb', thumb)])
        self.assertEqual(self.attrs(['-Oae']), [('attr-note', b'6869'), ('attr-thumb', b'00FF10')])
        self.assertEqual(self.attrs(['-Oad', '-A', 'thumb']),
                         [('attr-thumb', thumb), ('attrDigest-thumb', md5sum(thumb))])
        self.assertEqual(self.attrs(['-Od', '-A', 'thumb']),
                         [('attrDigest-thumb', md5sum(thumb))])


if __name__ == '__main__':
    unittest.main()
