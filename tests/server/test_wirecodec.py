"""The wire codec, through its command line as the C++ tests use it: frames
computed by hand, round trips with positional arguments, duplicates and
binary values, raw-deflate streams checked against zlib itself, and every
malformed frame or body named by its fault."""

import json
import os
import subprocess
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wirecodec  # noqa: E402


def run(args, data):
    p = subprocess.run([sys.executable, '-B', os.path.join(HERE, 'wirecodec.py')] + args,
                       input=data, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode()


def hexjson(messages):
    return json.dumps([[[n, v.hex()] for n, v in m] for m in messages]).encode()


class ComputedFrames(unittest.TestCase):
    CASES = [
        # (messages as [name, value bytes], the exact bytes on the wire)
        ([[('func', b'release')]],
         '11 11 00 00 00 66 75 6e 63 00 07 00 00 00 72 65 6c 65 61 73 65 00'),
        ([[('func', b'x')]],
         '0b 0b 00 00 00 66 75 6e 63 00 01 00 00 00 78 00'),
        # Positional arguments have an empty name; a value may hold NULs.
        ([[('', b'a\0b'), ('func', b'x')]],
         '14 14 00 00 00 00 03 00 00 00 61 00 62 00 66 75 6e 63 00 01 00 00 00 78 00'),
    ]

    def test_encode_gives_the_computed_bytes(self):
        for messages, wire in self.CASES:
            with self.subTest(wire=wire):
                rc, out, err = run(['encode'], hexjson(messages))
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, bytes.fromhex(wire))

    def test_frame_header(self):
        rows = [
            (['--length', str(0x12345)], '67 45 23 01 00'),
            (['--length', '17'], '11 11 00 00 00'),
            (['--length', '17', '--check', '0'], '00 11 00 00 00'),
            (['--length', '10'], '0a 0a 00 00 00'),
        ]
        for args, wire in rows:
            with self.subTest(args=args):
                rc, out, err = run(['frame'] + args, b'')
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, bytes.fromhex(wire))


class RoundTrip(unittest.TestCase):
    MESSAGES = [
        [('', b'first'), ('', b'second'), ('dup', b'1'), ('dup', b'2'), ('empty', b''),
         ('bin', bytes(range(256))), ('func', b'user-test')],
        [('func', b'release')],
        [('big', b'z' * 200000), ('func', b'client-WriteFile')],
    ]

    def test_decode_keeps_order_duplicates_and_positionals(self):
        rc, frames, err = run(['encode'], hexjson(self.MESSAGES))
        self.assertEqual(rc, 0, err)
        rc, out, err = run(['decode'], frames)
        self.assertEqual((rc, err), (0, ''))
        self.assertEqual(json.loads(out), json.loads(hexjson(self.MESSAGES)))

    def test_deflate_is_raw_and_flushed_per_frame(self):
        rc, plain, _ = run(['encode'], hexjson(self.MESSAGES))
        rc, packed, err = run(['encode', '--deflate'], hexjson(self.MESSAGES))
        self.assertEqual(rc, 0, err)
        # zlib itself, window bits -15: no header, and the whole stream inflates.
        self.assertEqual(zlib.decompressobj(-15).decompress(packed), plain)
        # Each frame ends in a sync flush (00 00 ff ff), so a reader that has
        # only the first frame's share can decode it completely.
        first = wirecodec.encode_message(self.MESSAGES[0])
        cut = packed.find(b'\x00\x00\xff\xff') + 4
        self.assertEqual(zlib.decompressobj(-15).decompress(packed[:cut]), first)
        rc, out, err = run(['decode', '--inflate'], packed)
        self.assertEqual((rc, err), (0, ''))
        self.assertEqual(json.loads(out), json.loads(hexjson(self.MESSAGES)))


def body(*parts):
    return b''.join(parts)


GOOD = wirecodec.encode_message([(b'func', b'release')])
VAR = b'func\0\x07\0\0\0release\0'


class Malformed(unittest.TestCase):
    # (case, stream after one good message, words the fault must contain)
    CASES = [
        ('check byte off by one bit', bytes([GOOD[0] ^ 1]) + GOOD[1:], 'bad check byte'),
        ('body length 10', wirecodec.header(10) + b'func\0\x01\0\0\0x', 'below 11'),
        ('body length above the limit', wirecodec.header(0x1FFFFFFF), 'above 536870910'),
        ('body length 0', wirecodec.header(0), 'below 11'),
        ('header cut', GOOD[:3], 'cut header'),
        ('header without body', GOOD[:5], 'partial message read'),
        ('body cut short', GOOD[:-1], 'partial message read'),
        ('name without NUL', wirecodec.header(11) + b'funcrelease', 'name without NUL'),
        ('length bytes past the end', wirecodec.header(12) + b'funcrelease\0',
         'value length of "funcrelease" runs past'),
        ('length with its top bit set',
         wirecodec.header(14) + b'func\0\x01\0\0\x80x\0\0\0\0', 'top bit'),
        ('value past the end', wirecodec.header(14) + b'func\0\x09\0\0\0xxxxx',
         'value of "func" runs past'),
        ('value without terminator', wirecodec.header(len(VAR)) + VAR[:-1] + b'\x01',
         'no NUL terminator'),
        ('second variable bad', wirecodec.header(len(VAR) + 12) + VAR + b'x\0\x07\0\0\0abcdef',
         'value of "x" runs past'),
    ]

    def test_each_fault_is_named_after_the_messages_before_it(self):
        expected = json.loads(hexjson([[('func', b'release')]]))
        for case, stream, words in self.CASES:
            with self.subTest(case=case):
                rc, out, err = run(['decode'], GOOD + stream)
                self.assertEqual(rc, 2, case)
                self.assertEqual(json.loads(out), expected)
                self.assertIn(words, err)
                self.assertEqual(err.count('\n'), 1)

    def test_inflate_fault(self):
        rc, out, err = run(['decode', '--inflate'], b'\xff\xff\xff\xff')
        self.assertEqual(rc, 2)
        self.assertEqual(json.loads(out), [])
        self.assertIn('inflate failed', err)

    def test_empty_stream_is_no_fault(self):
        self.assertEqual(run(['decode'], b''), (0, b'[]\n', ''))


if __name__ == '__main__':
    unittest.main()
