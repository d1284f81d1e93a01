#!/usr/bin/env python3
"""Runs a program on a new pseudo-terminal and plays a script against it.

    ptydriver.py PROGRAM STEPS_JSON [ARGS...]

The program gets the terminal's slave side as standard input, output and
error, in a session of its own with the terminal as its controlling
terminal, so a typed Ctrl-C interrupts it as it would at a console.  Output
post-processing is off (no CR is added before LF), so the bytes read are
the bytes the program wrote, plus the terminal's echo of what was typed.

Steps, a JSON list of lists:
    ["expect", TEXT]     wait (up to 10 s) until TEXT appears after the
                         previous match
    ["send", TEXT]       type TEXT
    ["intr"]             type the interrupt character (Ctrl-C)
    ["waitecho", "on"|"off"]  wait (up to 10 s) until the terminal's echo is so
    ["echo"]             record whether echo is on now

Prints "echo on|off" per recorded state, then "exit N" (negative: ended by
that signal, "timeout" when it did not end), "final on|off" (the echo after
the program ended) and "output HEX" (everything read).  Exit status 1 when a
step timed out (the reason on standard error).
"""

import fcntl
import json
import os
import select
import subprocess
import sys
import termios
import time


def main():
    program, steps, args = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3:]
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)

    def become_terminal_owner():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([program] + args, stdin=slave, stdout=slave, stderr=slave,
                             preexec_fn=become_terminal_owner, close_fds=True)
    output = bytearray()

    def pump(timeout):
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(master, 4096)
        except OSError:
            return False
        output.extend(data)
        return bool(data)

    def echo_on():
        return bool(termios.tcgetattr(slave)[3] & termios.ECHO)

    cursor = 0
    recorded = []
    failed = None
    for step in steps:
        kind = step[0]
        deadline = time.time() + 10
        if kind == "expect":
            text = step[1].encode()
            while output.find(text, cursor) < 0 and time.time() < deadline:
                pump(0.05)
            at = output.find(text, cursor)
            if at < 0:
                failed = "no %r in %r" % (step[1], bytes(output))
                break
            cursor = at + len(text)
        elif kind == "send":
            os.write(master, step[1].encode())
        elif kind == "intr":
            os.write(master, bytes([attrs[6][termios.VINTR][0]]))
        elif kind == "waitecho":
            want = step[1] == "on"
            while echo_on() != want and time.time() < deadline:
                pump(0.02)
            if echo_on() != want:
                failed = "echo did not turn %s" % step[1]
                break
        elif kind == "echo":
            recorded.append(echo_on())
        else:
            failed = "unknown step %r" % kind
            break

    deadline = time.time() + 10
    while child.poll() is None and time.time() < deadline:
        pump(0.05)
    if child.poll() is None:
        child.kill()
        child.wait()
        exit_text = "timeout"
    else:
        exit_text = str(child.returncode)
    while pump(0.05):
        pass

    for state in recorded:
        print("echo", "on" if state else "off")
    print("exit", exit_text)
    print("final", "on" if echo_on() else "off")
    print("output", bytes(output).hex())
    if failed:
        print(failed, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
