#!/usr/bin/env python3
"""Ratios of benchmark rows that ran in turns.

Reads the JSON that quarnel_bench writes with --benchmark_out=FILE
--benchmark_out_format=json, run with --benchmark_repetitions=N and
--benchmark_enable_random_interleaving=true (so the repetitions of the rows
alternate and see the same load), and prints for each pair of rows the
ratio of their times repetition by repetition: the median with its lowest
and highest.

    scripts/benchratio.py FILE 'RpcSmallMessages/3' 'RpcSmallMessages/0' ...

Each pair is a row and its peer, matched on the start of the run name; the
ratio is row time / peer time (above 1: the row is slower).
"""

import json
import statistics
import sys


def times(runs, name):
    """The real times of the repetitions of the row whose run name starts
    with name, by repetition."""
    found = [r for r in runs
             if r.get('run_type') == 'iteration' and r['run_name'].startswith(name)]
    names = {r['run_name'] for r in found}
    if len(names) > 1:
        raise SystemExit('%s names several rows: %s' % (name, ', '.join(sorted(names))))
    found.sort(key=lambda r: r.get('repetition_index', 0))
    return [r['real_time'] for r in found]


def main(argv):
    if len(argv) < 4 or len(argv) % 2:
        raise SystemExit(__doc__)
    with open(argv[1]) as f:
        runs = json.load(f)['benchmarks']
    for row, peer in zip(argv[2::2], argv[3::2]):
        a, b = times(runs, row), times(runs, peer)
        if not a or not b or len(a) != len(b):
            raise SystemExit('%s and %s: %d and %d repetitions' % (row, peer, len(a), len(b)))
        ratios = [x / y for x, y in zip(a, b)]
        print('%s / %s: %.3f (%.3f-%.3f) over %d repetitions'
              % (row, peer, statistics.median(ratios), min(ratios), max(ratios), len(ratios)))


if __name__ == '__main__':
    main(sys.argv)
