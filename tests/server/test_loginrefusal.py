"""A refused login carries the server's own message identifier.

The client side tells a bad password from other failures by the identifier
of the refusal (subsystem 7, sub-code 38), not by its text, so the test
server must send it as a real server would.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from serverharness import ServerProcess, var  # noqa: E402


class LoginRefusalTest(unittest.TestCase):
    def refuse(self, login):
        """The one refusal a wrong token gets under login, and the log."""
        scenario = {'protocol': [['server2', '33']],
                    'login': login,
                    'commands': {'info': [{'echo': 'in'}]}}
        with ServerProcess(scenario) as server:
            client = server.connect()
            client.call('user-info')
            client.recv_until('client-Crypto')
            client.call('dm-Login', ('token', 'NOT-THE-ANSWER'))
            got = client.recv_until('release')
            client.close()
            log = server.wait_log('closed')
        refusal = [m for m in got if var(m, 'fmt0') is not None]
        self.assertEqual(len(refusal), 1, log)
        return refusal[0], log

    def test_refusal_is_password_invalid_7_38(self):
        refusal, log = self.refuse({'password': 'secret'})
        code = int(var(refusal, 'code0')) & 0xFFFFFFFF
        # severity 3 (failed), no arguments, generic 4, subsystem 7, sub-code 38
        self.assertEqual(code, (3 << 28) | (4 << 16) | (7 << 10) | 38)
        self.assertEqual(var(refusal, 'fmt0'), b'Password invalid.')
        self.assertIn('login failed', log)

    def test_unset_refusal_is_7_21(self):
        refusal, _ = self.refuse({'ticket': '0123456789ABCDEF0123456789ABCDEF',
                                  'onFailure': 'unset'})
        code = int(var(refusal, 'code0')) & 0xFFFFFFFF
        # severity 3 (failed), no arguments, generic 36, subsystem 7, sub-code 21
        self.assertEqual(code, (3 << 28) | (36 << 16) | (7 << 10) | 21)
        self.assertEqual(var(refusal, 'fmt0'),
                         b"Quarnel password (%'ZVPASSWD'%) invalid or unset.")

if __name__ == '__main__':
    unittest.main()
