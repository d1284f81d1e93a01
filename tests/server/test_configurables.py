"""The test server's configure command: each of the four forms answers
with its own records of the scenario, a server the scenario does not name
has no values, and an unknown form is refused."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import configurables  # noqa: E402
from messages import lookup  # noqa: E402


class Scenario:
    def __init__(self, data):
        self.data = data


class FakeConnection:
    def __init__(self, data):
        self.scenario = Scenario(data)
        self.client_protocol = [(b'tag', b'')]
        self.calls = []

    def call(self, func, pairs=()):
        self.calls.append((func, list(pairs)))


DATA = {'configurables': {
    'definitions': [{'Configurable': 'net.x.N', 'ValueType': 'INT'},
                    {'Configurable': 'a', 'ValueType': 'STRING'}],
    'show': [{'Configurable': 'a', 'Name': 'a', 'Type': 'default', '-': 'srv1', 'Value': '3'}],
    'any': [{'Name': 'b', 'ServerName': 'any', 'Value': '7'}],
    'servers': {'srv1': [{'Name': 'net.x.2', 'ServerName': 'srv1', 'Value': '9'}]},
}}


def args(*words):
    return [(b'', w.encode()) for w in words]


class ConfigureTest(unittest.TestCase):
    def test_forms(self):
        cases = [
            ('definitions', ['help'], 'Configurable', ['net.x.N', 'a']),
            ('show', ['show'], 'Name', ['a']),
            ('show any', ['show', 'any'], 'Name', ['b']),
            ('show a server', ['show', 'srv1'], 'Name', ['net.x.2']),
            ('show an unknown server', ['show', 'srv2'], 'Name', []),
        ]
        for name, words, field, names in cases:
            with self.subTest(name):
                conn = FakeConnection(DATA)
                configurables.configure_command(conn, args(*words))
                self.assertEqual([f for f, _ in conn.calls], ['client-FstatInfo'] * len(names))
                self.assertEqual([lookup(p, field).decode() for _, p in conn.calls], names)

    def test_unknown_form_is_refused(self):
        conn = FakeConnection(DATA)
        configurables.configure_command(conn, args('set', 'a=1'))
        self.assertEqual(len(conn.calls), 1)
        func, pairs = conn.calls[0]
        self.assertEqual(func, 'client-Message')
        self.assertEqual(int(lookup(pairs, 'code0')) >> 28, 3)


if __name__ == '__main__':
    unittest.main()
