#!/usr/bin/env python3
"""Lists the test cases that skipped, from the GoogleTest JSON reports that
each CTest test writes into a build tree's test-results/ folder (see
cmake/QuarnelSuiteTests.cmake): a suite whose cases partly skipped passes in
CTest's own summary, so the test commands print this after it.
Usage: scripts/skippedcases.py BUILD_DIR..."""

import glob
import json
import os
import sys


def skipped_cases(folder):
    names = set()
    for path in glob.glob(os.path.join(folder, 'test-results', '*.json')):
        try:
            with open(path, encoding='utf-8') as f:
                report = json.load(f)
        except (OSError, ValueError):
            continue
        for suite in report.get('testsuites', []):
            for case in suite.get('testsuite', []):
                if case.get('result') == 'SKIPPED':
                    names.add('%s.%s' % (suite.get('name'), case.get('name')))
    return sorted(names)


def main(folders):
    names = []
    for folder in folders:
        names += skipped_cases(folder)
    if not names:
        print('No test case was skipped.')
        return 0
    print('Skipped test cases (%d):' % len(names))
    for name in names:
        print('    ' + name)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
