"""The print header as the server's message 6/235 (depot.py): its five
arguments, the depot path escaped with "message" and as text shows it,
unescaped, with "plain-message"."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serverharness import ServerProcess, func_of, var  # noqa: E402

ODD = '//depot/odd/a%40b%23c%25d%2Ae.png'


def header_of(header):
    scenario = {'depot': {ODD: {'hex': '89504e47', 'change': 3}}, 'print': {'header': header}}
    with ServerProcess(scenario) as server, tempfile.TemporaryDirectory() as folder:
        client = server.connect()
        client.call('protocol', ('client', '96'))
        client.send(('', '-o'), ('', os.path.join(folder, 'out')), ('', ODD + '#1'),
                    ('user', 'bob'), ('client', 'ws'), ('func', 'user-print'))
        messages = []
        while True:
            m = client.recv()
            if m is None or func_of(m) == 'release':
                break
            if func_of(m) == 'client-Message':
                messages.append(m)
        client.close()
        return messages


class PrintHeaderTest(unittest.TestCase):
    def test_escaped_and_plain(self):
        for header, shown in (('message', ODD), ('plain-message', '//depot/odd/a@b#c%d*e.png')):
            with self.subTest(header=header):
                messages = header_of(header)
                self.assertEqual(len(messages), 1)
                m = messages[0]
                self.assertEqual(var(m, 'fmt0'),
                                 b'%depotFile%%depotRev% - %action% %change% (%type%)')
                self.assertEqual(int(var(m, 'code0')) & 0x3FF, 235)
                self.assertEqual(var(m, 'depotFile').decode(), shown)
                self.assertEqual(var(m, 'depotRev'), b'#1')
                self.assertEqual(var(m, 'change'), b'3')


if __name__ == '__main__':
    unittest.main()
