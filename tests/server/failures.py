"""Failures the test server injects into chosen commands, and submissions
that arrive while a client runs.

The scenario's "failures" is a list of rules, each tried in order on every
command before it is served:

    {"command": "counter", "match": "zvtd-ws 6", "skip": 1, "count": 2,
     "do": "error", "text": "Counter write refused."}

- "command": the command name (without "user-"), or "*" for any command;
  "match": a text that must occur in the command's positional arguments
  joined by single blanks (default: any).
- "skip": how many matching commands are served normally first (0);
  "count": how many matching commands after those fail (1; 0 = every one).
- "do": "error" answers a client-Message of severity 3 with "text" (and
  releases; "generic", "subsystem" and "subcode" give the message's
  identifier, so a client can recognise it), "drop" closes the connection
  before answering, "empty" releases without serving anything (a query with
  no rows), "delay" waits "seconds" (at most 30) and then serves the
  command as usual, "stall" serves the command but sends only its first
  "afterBytes" bytes (0 by default), then stays silent with the connection
  open, reading what the client still sends, until the client closes it.
  "cut" serves the command but closes the link (its sending side first, so
  the bytes sent arrive) after the first "afterBytes" bytes (0) of what it
  sends from then on, or, with "beforeEnd": N, once the command's answer
  is complete, after all of it but its last N bytes (the answer is held
  back meanwhile, so not for a command that waits for the client's reply
  in its middle).
  "frame" serves the command but sends, in place of the first message that
  calls "inPlaceOf" (a function name, e.g. "client-WriteFile"), a frame
  whose header announces "length" body bytes; "frames" such messages are
  replaced (1; 0 = every one of the connection). The body, sent in pieces
  as long as the client takes it, is the message itself followed by a
  variable "pad" that brings it to exactly "length" bytes, so a client that
  accepts the frame gets the message it expected.
- "varpartial", "replay" and "checkfile" put what a hostile server sends
  in front of the command's answer, and then serve it as usual; "rows"
  adds rows after the answer's own; "usage" refuses the command as a
  server refuses an option it does not know; "drip" sends the answer
  (and the rest of the connection) at a given rate, and "endless" never
  ends it (see hostiles.py).
- "every": N with "seed": S picks the matching commands (after "skip") at
  random, one in N on average, from a generator seeded with S, so a long
  run sees the same picks each time; "count" then limits how many fire
  (default 0 = no limit).

A rule counts the commands it matched over all connections; the log says
"failure <do> <command>" when one fires.

The scenario's "inbox" names a file: before every command, when it exists,
it is read as depot JSON (the format of the "depot" key) and removed; its
files are added to the depot, each revision after the ones the path already
has, so a test submits a change while the client runs ("inbox merged N
revisions" in the log).
"""

import json
import os
import threading
import time

import depot as depotmod
import hostiles
from messages import error_vars

_lock = threading.Lock()

ACTIONS = ('error', 'drop', 'empty', 'delay', 'stall', 'frame', 'cut') + hostiles.ACTIONS
RULE_KEYS = {'command', 'match', 'skip', 'count', 'do', 'text', 'generic', 'subsystem', 'subcode',
             'seconds', 'afterBytes', 'beforeEnd', 'every', 'seed', 'inPlaceOf', 'length',
             'frames'} | hostiles.KEYS


def validate(rules, where):
    if not isinstance(rules, list):
        raise ValueError('%s: failures is a list' % where)
    for i, rule in enumerate(rules, 1):
        if not isinstance(rule, dict) or not isinstance(rule.get('command'), str):
            raise ValueError('%s: failure %d needs a "command"' % (where, i))
        if rule.get('do', 'error') not in ACTIONS:
            raise ValueError('%s: failure %d: do is one of %s' % (where, i, ', '.join(ACTIONS)))
        unknown = set(rule) - RULE_KEYS
        if unknown:
            raise ValueError('%s: failure %d: unknown key "%s"' % (where, i, sorted(unknown)[0]))
        if rule.get('do') == 'frame':
            if not isinstance(rule.get('inPlaceOf'), str):
                raise ValueError('%s: failure %d: a frame needs "inPlaceOf"' % (where, i))
            length = rule.get('length')
            if (not isinstance(length, int) or isinstance(length, bool)
                    or not 0 <= length <= 0xFFFFFFFF):
                raise ValueError('%s: failure %d: length is a whole number of 32 bits'
                                 % (where, i))
        hostiles.validate(rule, where, i)
        if 'afterBytes' in rule and 'beforeEnd' in rule:
            raise ValueError('%s: failure %d: afterBytes or beforeEnd, not both' % (where, i))
        for key in ('afterBytes', 'beforeEnd', 'every', 'skip', 'count', 'frames'):
            value = rule.get(key, 0)
            if not isinstance(value, int) or isinstance(value, bool) or value < 0:
                raise ValueError('%s: failure %d: %s is a whole number >= 0' % (where, i, key))
        if 'every' in rule and rule['every'] < 1:
            raise ValueError('%s: failure %d: every is at least 1' % (where, i))


def _arguments(pairs):
    return ' '.join(v.decode('utf-8', 'replace') for n, v in pairs if n == b'')


def action_for(conn, name, pairs):
    """The rule that fires for this command, or None."""
    rules = conn.scenario.data.get('failures') or []
    if not rules:
        return None
    args = _arguments(pairs)
    server = conn.server
    with _lock:
        if not hasattr(server, 'failure_counts'):
            server.failure_counts = [0] * len(rules)
            server.failure_fired = [0] * len(rules)
            # One generator per rule: the picks of one rule do not depend
            # on how many commands another rule saw.
            import random  # only for rules that fail at random
            server.failure_random = [random.Random(r.get('seed', 0)) for r in rules]
        for i, rule in enumerate(rules):
            if rule['command'] not in ('*', name) or rule.get('match', '') not in args:
                continue
            server.failure_counts[i] += 1
            seen = server.failure_counts[i]
            skip = int(rule.get('skip', 0))
            if seen <= skip:
                continue
            if 'every' in rule:
                count = int(rule.get('count', 0))
                if server.failure_random[i].randrange(int(rule['every'])) != 0:
                    continue
                if count and server.failure_fired[i] >= count:
                    continue
                server.failure_fired[i] += 1
                return rule
            count = int(rule.get('count', 1))
            if count == 0 or seen <= skip + count:
                return rule
    return None


def fail(conn, name, rule, pairs=()):
    """Carries the rule out; returns how the command ends, or None when it
    is to be served as usual after all (a delay)."""
    what = rule.get('do', 'error')
    conn.note('failure %s %s' % (what, name))
    if what == 'delay':
        time.sleep(min(float(rule.get('seconds', 1)), 30.0))
        return None
    if what == 'stall':
        conn.stall_after(int(rule.get('afterBytes', 0)))
        return None
    if what == 'cut':
        if 'beforeEnd' in rule:
            conn.cut_before_answer_end(int(rule['beforeEnd']))
        else:
            conn.stall_after(int(rule.get('afterBytes', 0)), cut=True)
        return None
    if what == 'frame':
        conn.frame_in_place_of(rule['inPlaceOf'], int(rule['length']), int(rule.get('frames', 1)))
        return None
    if what in hostiles.ACTIONS:
        return 'release' if hostiles.send(conn, rule, pairs) else None
    if what == 'drop':
        conn.abrupt_close(False)
    if what == 'error':
        conn.call('client-Message', error_vars(
            {'fmt': rule.get('text', 'Injected failure.'), 'severity': 3,
             'generic': int(rule.get('generic', 1)), 'subsystem': int(rule.get('subsystem', 0)),
             'subcode': int(rule.get('subcode', 0))}))
    return 'release'


def merge_inbox(conn):
    path = conn.scenario.data.get('inbox')
    if not path or conn.server.depot is None:
        return
    with _lock:
        try:
            with open(path, encoding='utf-8') as f:
                data = json.load(f)
        except (OSError, ValueError):
            # Not there yet, or still being written (tests write by rename).
            return
        os.remove(path)
        base = os.path.dirname(os.path.abspath(path))
        files = conn.server.depot.files
        added = 0
        for depot_path, entry in data.items():
            revs = entry.get('revs') if isinstance(entry, dict) else None
            for r in revs if revs is not None else [entry]:
                known = files.setdefault(depot_path, [])
                known.append(depotmod.Revision(depot_path, len(known) + 1,
                                               depotmod.content_of(r, base), r))
                added += 1
    conn.note('inbox merged %d revisions' % added)
