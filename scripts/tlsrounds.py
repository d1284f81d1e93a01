#!/usr/bin/env python3
"""TLS bulk transfer against one core's AES-256-GCM, builds in turns.

    scripts/tlsrounds.py ROUNDS BENCH [BENCH...]

Runs each quarnel_bench binary in turn, ROUNDS times, each run followed by
`openssl speed -evp aes-256-gcm -bytes 16384`, all on the cores that
TLSROUNDS_CPUS names (a taskset list, say 2-7), or anywhere.  Prints, for each binary, the TLS 1.3 row's
rates (wall; sender's CPU; receiver's CPU; both ends' CPU) over AesGcm16k,
AesGcm16kOneKey and the openssl command of the same round, and over plain
TCP (TlsLargeBodies/0), each as median (lowest-highest); then each binary
after the first over the first, round by round.
"""

import json
import os
import re
import statistics
import subprocess
import sys

FILTER = '^(TlsLargeBodies/(0|13)/|AesGcm16k)'
RATES = [('wall', 'bytes_per_second'), ('sender', 'sender_cpu_bytes_per_second'),
         ('receiver', 'receiver_cpu_bytes_per_second'), ('both', 'cpu_bytes_per_second')]
PIN = ['taskset', '-c', os.environ['TLSROUNDS_CPUS']] if os.environ.get('TLSROUNDS_CPUS') else []


def openssl_speed():
    out = subprocess.run(PIN + ['openssl', 'speed', '-evp', 'aes-256-gcm', '-bytes', '16384'],
                         capture_output=True, text=True, check=True).stdout
    return float(re.search(r'AES-256-GCM\s+([\d.]+)k', out).group(1)) * 1000


def one_round(binary):
    out = subprocess.run(PIN + [binary, '--benchmark_filter=' + FILTER,
                                '--benchmark_min_time=0.3', '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    rows = {r['name']: r for r in json.loads(out)['benchmarks']}
    tls, tcp = rows['TlsLargeBodies/13/real_time'], rows['TlsLargeBodies/0/real_time']
    got = {'openssl speed': openssl_speed(),
           'AesGcm16k': rows['AesGcm16k/real_time']['cpu_bytes_per_second']}
    if 'AesGcm16kOneKey/real_time' in rows:
        got['AesGcm16kOneKey'] = rows['AesGcm16kOneKey/real_time']['cpu_bytes_per_second']
    for name, counter in RATES:
        got[name] = tls.get(counter, float('nan'))
        got['tcp ' + name] = tcp.get(counter, float('nan'))
    return got


def spread(values):
    return '%.3f (%.3f-%.3f)' % (statistics.median(values), min(values), max(values))


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    rounds, binaries = int(argv[1]), argv[2:]
    runs = {b: [] for b in binaries}
    for r in range(rounds):
        for b in binaries:
            runs[b].append(one_round(b))
            print('round %d %s: %s' % (r, b, ' '.join(
                '%s=%.4g' % (k, v) for k, v in runs[b][-1].items())), flush=True)
    for b in binaries:
        print('==', b)
        for name, _ in RATES:
            refs = [ref for ref in ('AesGcm16k', 'AesGcm16kOneKey', 'openssl speed')
                    if ref in runs[b][0]]
            parts = ['/%s %s' % (ref, spread([d[name] / d[ref] for d in runs[b]]))
                     for ref in refs]
            parts.append('/plain TCP %s' % spread([d[name] / d['tcp ' + name] for d in runs[b]]))
            print('  %-8s %s' % (name, '  '.join(parts)))
    for b in binaries[1:]:
        print('==', b, 'over', binaries[0], 'round by round')
        for name, _ in RATES:
            print('  %-12s %s' % (name, spread([y[name] / x[name]
                                                for x, y in zip(runs[binaries[0]], runs[b])])))
            print('  %-12s %s' % ('tcp ' + name,
                                  spread([y['tcp ' + name] / x['tcp ' + name]
                                          for x, y in zip(runs[binaries[0]], runs[b])])))


if __name__ == '__main__':
    main(sys.argv)
