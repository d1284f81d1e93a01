#!/usr/bin/env python3
"""A test agent for the alternative-sync protocol.

Usage: altsync_agent.py LOG [ARG...]
       altsync_agent.py --listen SOCKET LOG

Writes its arguments as one JSON line to LOG, then each request line as it
came.  The reply to a request is its "reply" member as raw text (two lines
when it holds a line feed); "sleep" makes it stall instead.  The quit line
ends it with exit code 7, unless the request before asked it to "linger"
(then it ignores the quit and sleeps).

With --listen it is an agent that already runs: it listens on a Unix
socket, says "ready" on its output, and serves every connection the same
way, logging "connection" when one opens; a quit line ends that
connection, and the reply "close" ends it without an answer.
"""

import json
import os
import socket
import sys
import threading
import time


def serve(lines, write, log):
    """Answers the request lines; True when a quit line ended them."""
    linger = False
    for line in lines:
        log.write(line)
        request = json.loads(line)
        if request == {'altSync': 'quit'}:
            if linger:
                time.sleep(60)
            return True
        reply = request.get('reply', '{"result": "success"}')
        if reply == 'sleep':
            time.sleep(60)
        if reply == 'close':
            return False
        if reply == 'linger':
            linger = True
            reply = '{"result": "success"}'
        write(str(reply) + '\n')
    return False


def listen(path, log):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path):
        os.unlink(path)
    server.bind(path)
    server.listen(8)
    sys.stdout.write('ready\n')
    sys.stdout.flush()

    def one(conn):
        with conn, conn.makefile('r', encoding='utf-8', newline='\n') as reader:
            serve(reader, lambda text: conn.sendall(text.encode()), log)

    while True:
        conn, _ = server.accept()
        log.write('connection\n')
        threading.Thread(target=one, args=(conn,), daemon=True).start()


def main():
    if sys.argv[1] == '--listen':
        listen(sys.argv[2], open(sys.argv[3], 'a', buffering=1))
        return
    log = open(sys.argv[1], 'a', buffering=1)
    log.write(json.dumps(sys.argv[2:]) + '\n')

    def write(text):
        sys.stdout.write(text)
        sys.stdout.flush()
    if serve(sys.stdin, write, log):
        sys.exit(7)


main()
