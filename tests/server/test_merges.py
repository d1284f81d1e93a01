"""The test server's three-way merge chunks: the chunks give back base,
theirs and yours exactly, each change is classed by who made it, adjacent
changes of both sides are one conflict, and a merge starts and ends with
text common to all."""

import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import merges  # noqa: E402


class ChunkTest(unittest.TestCase):
    def test_chunks_give_back_the_three_texts(self):
        rng = random.Random(41)
        words = [b'a\n', b'b\n', b'c\n', b'd\n', b'e', b'']
        for _ in range(2000):
            base = b''.join(rng.choice(words[:4]) for _ in range(rng.randint(0, 6)))

            def edit(text):
                lines = merges.lines_of(text)
                for _ in range(rng.randint(0, 2)):
                    at = rng.randint(0, len(lines))
                    lines[at:at + rng.randint(0, 1)] = [rng.choice(words)]
                return b''.join(lines)

            theirs, yours = edit(base), edit(base)
            chunks = merges.three_way_chunks(base, theirs, yours)
            texts = merges.texts_of(chunks)
            self.assertEqual((texts[merges.BASE], texts[merges.THEIRS], texts[merges.YOURS]),
                             (base, theirs, yours), chunks)
            self.assertEqual(chunks[0][0], merges.COMMON)
            self.assertEqual(chunks[-1][0], merges.COMMON)

    def test_changes_are_classed_by_who_made_them(self):
        cases = [
            (b'a\nb\nc\n', b'a\nT\nc\n', b'a\nb\nc\n', [(15, b'a\n'), (5, b'b\n'), (10, b'T\n'), (15, b'c\n')]),
            (b'a\nb\nc\n', b'a\nb\nc\n', b'a\nY\nc\n', [(15, b'a\n'), (3, b'b\n'), (12, b'Y\n'), (15, b'c\n')]),
            (b'a\nb\nc\n', b'a\nS\nc\n', b'a\nS\nc\n', [(15, b'a\n'), (1, b'b\n'), (14, b'S\n'), (15, b'c\n')]),
            (b'a\nb\nc\n', b'a\nT\nc\n', b'a\nY\nc\n',
             [(15, b'a\n'), (17, b'b\n'), (26, b'T\n'), (28, b'Y\n'), (15, b'c\n')]),
            # Changes on adjacent lines overlap.
            (b'a\nb\nc\nd\n', b'a\nT\nc\nd\n', b'a\nb\nY\nd\n',
             [(15, b'a\n'), (17, b'b\nc\n'), (26, b'T\nc\n'), (28, b'b\nY\n'), (15, b'd\n')]),
            (b'', b'x\n', b'y\n', [(15, b''), (17, b''), (26, b'x\n'), (28, b'y\n'), (15, b'')]),
            (b'a\n', b'a\n', b'a\n', [(15, b'a\n')]),
        ]
        for base, theirs, yours, chunks in cases:
            self.assertEqual(merges.three_way_chunks(base, theirs, yours), chunks)


if __name__ == '__main__':
    unittest.main()
