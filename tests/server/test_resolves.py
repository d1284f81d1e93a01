"""The test server's resolve step: the announcement carries the codes a
client matches (severity, argument count, subsystem and sub-code worked
out by hand) and the file's variables, and the merge follows it."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import resolves  # noqa: E402
from messages import lookup  # noqa: E402


class FakeConnection:
    def __init__(self):
        self.calls = []
        self.notes = []

    def call(self, func, pairs=()):
        self.calls.append((func, list(pairs)))

    def note(self, text):
        self.notes.append(text)


class AnnouncementTest(unittest.TestCase):
    def test_codes_and_variables(self):
        cases = [
            ('with a base', {'localPath': '/w/a', 'fromFile': '//d/a', 'fromRev': '#3,#5',
                             'baseFile': '//d/a', 'baseRev': '#2'}, 0x150019A9),
            ('without a base', {'localPath': '/w/a', 'fromFile': '//d/a', 'fromRev': '#5'},
             0x13001947),
            ('compared', {'localPath': '/w/a', 'fromFile': '//d/a', 'fromRev': '#5',
                          'form': 'vs'}, 0x13001945),
            ('as a warning', {'localPath': '/w/a', 'fromFile': '//d/a', 'fromRev': '#5',
                              'severity': 2}, 0x23001947),
        ]
        for name, request, code in cases:
            with self.subTest(name):
                conn = FakeConnection()
                resolves.resolve_step(conn, request)
                self.assertEqual(len(conn.calls), 1)
                func, pairs = conn.calls[0]
                self.assertEqual(func, 'client-Message')
                self.assertEqual(lookup(pairs, 'code0'), str(code).encode())
                self.assertEqual(lookup(pairs, 'localPath'), b'/w/a')
                self.assertEqual(lookup(pairs, 'fromRev'), request['fromRev'].encode())

    def test_the_merge_follows_the_announcement(self):
        played = []
        original = resolves.merge_step
        resolves.merge_step = lambda conn, request: played.append((len(conn.calls), request))
        try:
            conn = FakeConnection()
            resolves.resolve_step(conn, {'localPath': '/w/a', 'fromFile': '//d/a',
                                         'fromRev': '#1', 'merge': {'handle': 'm1'}})
        finally:
            resolves.merge_step = original
        self.assertEqual(played, [(1, {'handle': 'm1'})])


if __name__ == '__main__':
    unittest.main()
