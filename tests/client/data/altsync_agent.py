#!/usr/bin/env python3
"""A test agent for the alternative-sync protocol.

Usage: altsync_agent.py LOG [ARG...]

Writes its arguments as one JSON line to LOG, then each request line as it
came.  The reply to a request is its "reply" member as raw text (two lines
when it holds a line feed); "sleep" makes it stall instead.  The quit line
ends it with exit code 7, unless the request before asked it to "linger"
(then it ignores the quit and sleeps).
"""

import json
import sys
import time

log = open(sys.argv[1], 'a', buffering=1)
log.write(json.dumps(sys.argv[2:]) + '\n')
linger = False
for line in sys.stdin:
    log.write(line)
    request = json.loads(line)
    if request == {'altSync': 'quit'}:
        if linger:
            time.sleep(60)
        sys.exit(7)
    reply = request.get('reply', '{"result": "success"}')
    if reply == 'sleep':
        time.sleep(60)
    if reply == 'linger':
        linger = True
        reply = '{"result": "success"}'
    sys.stdout.write(str(reply) + '\n')
    sys.stdout.flush()
