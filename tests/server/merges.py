"""The merges the test server drives on the client during a resolve: the
"merge" step.

A three-way merge is worked out here from the base, theirs and yours texts
the step names, as a server would: both sides are compared with the base
line by line, the stretches where both still agree with the base are kept
as text common to all, and each stretch between them is a change of theirs,
of yours, the same change in both, or a conflict.  The client gets
"client-OpenMerge3", one "client-WriteMerge" per chunk with its bits (1
base, 2 theirs, 4 yours, 8 result, 16 conflict) and "client-CloseMerge".  A
two-way merge ("kind": 2) sends their file whole after "client-OpenMerge2",
with the base digest when a base is given.

The client's answer is awaited behind a flush: the client answers in order,
so an answer to the close arrives before the flush's echo, and a close it
does not answer shows as the echo alone.  The log says

    merge <handle> confirmed <func> mergeHow=<how> digest=<digest> force=<force>
    merge <handle> declined <func> ...
    merge <handle> no answer

and a digest that is not the MD5 of the text the answer names (the merged
text, theirs or yours) is logged as a mismatch.
"""

import hashlib
import re

from messages import await_answer, func_of, lookup, to_bytes

BASE, THEIRS, YOURS, RESULT, CONFLICT = 1, 2, 4, 8, 16
COMMON = BASE | THEIRS | YOURS | RESULT


def md5_hex(data):
    return hashlib.md5(data).hexdigest().upper()


def lines_of(data):
    """Lines with their line ends; a last line without one is a line too."""
    return re.findall(rb'[^\n]*\n|[^\n]+$', data)


def matching_blocks(base, other):
    import difflib  # loaded by the first merge, not by every server start
    matcher = difflib.SequenceMatcher(None, base, other, autojunk=False)
    return [m for m in matcher.get_matching_blocks() if m.size]


def stable_stretches(base, theirs, yours):
    """(base, theirs, yours start, length) of the stretches where both sides
    match the base, ending with an empty one at the ends of all three."""
    mt = matching_blocks(base, theirs)
    my = matching_blocks(base, yours)
    out = []
    i = j = 0
    while i < len(mt) and j < len(my):
        t, y = mt[i], my[j]
        lo = max(t.a, y.a)
        hi = min(t.a + t.size, y.a + y.size)
        if lo < hi:
            out.append((lo, t.b + lo - t.a, y.b + lo - y.a, hi - lo))
        if t.a + t.size < y.a + y.size:
            i += 1
        else:
            j += 1
    out.append((len(base), len(theirs), len(yours), 0))
    return out


def three_way_chunks(base, theirs, yours):
    """The chunks of a three-way merge: a list of (bits, bytes)."""
    b, t, y = lines_of(base), lines_of(theirs), lines_of(yours)
    chunks = []
    pb = pt = py = 0
    for sb, st, sy, n in stable_stretches(b, t, y):
        B, T, Y = b[pb:sb], t[pt:st], y[py:sy]
        if B != T or B != Y:
            jb, jt, jy = b''.join(B), b''.join(T), b''.join(Y)
            if T == B:
                chunks += [(BASE | THEIRS, jb), (YOURS | RESULT, jy)]
            elif Y == B:
                chunks += [(BASE | YOURS, jb), (THEIRS | RESULT, jt)]
            elif T == Y:
                chunks += [(BASE, jb), (THEIRS | YOURS | RESULT, jt)]
            else:
                chunks += [(BASE | CONFLICT, jb), (THEIRS | RESULT | CONFLICT, jt),
                           (YOURS | RESULT | CONFLICT, jy)]
        if n:
            chunks.append((COMMON, b''.join(b[sb:sb + n])))
        pb, pt, py = sb + n, st + n, sy + n
    # The client counts and marks a chunk by the change of kind that opens
    # it, so a merge starts and ends with text common to all, empty where
    # the file starts or ends with a change.
    if not chunks or chunks[0][0] != COMMON:
        chunks.insert(0, (COMMON, b''))
    if chunks[-1][0] != COMMON:
        chunks.append((COMMON, b''))
    return chunks


def texts_of(chunks):
    """What the chunks make of each text: base, theirs, yours, result."""
    out = {BASE: b'', THEIRS: b'', YOURS: b'', RESULT: b''}
    for bits, data in chunks:
        for part in out:
            if bits & part:
                out[part] += data
    return out


def merge_step(conn, request):
    """The "merge" step; see README.md."""
    handle = request.get('handle', 'merge').encode()
    base = to_bytes(request['base']) if 'base' in request else None
    theirs = to_bytes(request.get('theirs'))
    yours = to_bytes(request.get('yours'))
    two_way = int(request.get('kind', 3)) == 2
    open_vars = [(b'path', to_bytes(request['path'])), (b'handle', handle)]
    for name in ('type', 'type2', 'type3', 'type4', 'diffFlags', 'theirTime', 'baseName',
                 'theirName', 'yourName', 'utf8bom'):
        if name in request:
            open_vars.append((name.encode(), to_bytes(request[name])))
    for flag in ('showAll', 'noBase'):
        if request.get(flag):
            open_vars.append((flag.encode(), b''))

    if two_way:
        if base is not None and request.get('digest', True):
            open_vars.append((b'digest', md5_hex(base).encode()))
        conn.call('client-OpenMerge2', open_vars)
        block = max(1, int(conn.scenario.block_size))
        for pos in range(0, len(theirs), block):
            conn.call('client-WriteMerge', [(b'handle', handle),
                                            (b'data', theirs[pos:pos + block])])
        texts = {THEIRS: theirs, YOURS: yours, RESULT: None}
    else:
        if 'chunks' in request:
            chunks = [(int(bits), to_bytes(data)) for bits, data in request['chunks']]
        else:
            chunks = three_way_chunks(base or b'', theirs, yours)
        conn.call('client-OpenMerge3', open_vars)
        for bits, data in chunks:
            conn.call('client-WriteMerge', [(b'handle', handle), (b'data', data),
                                            (b'bits', str(bits).encode())])
        texts = texts_of(chunks)
        if any(bits & CONFLICT for bits, _ in chunks):
            texts[RESULT] = None

    confirm = request.get('confirm', 'dm-MergeConfirm')
    decline = request.get('decline', 'dm-MergeDecline')
    close_vars = [(b'handle', handle)]
    if confirm:
        close_vars.append((b'mergeConfirm', confirm.encode()))
    if decline:
        close_vars.append((b'mergeDecline', decline.encode()))
    for name in ('mergePerms', 'mergeAuto'):
        if name in request:
            close_vars.append((name.encode(), to_bytes(request[name])))
    conn.call('client-CloseMerge', close_vars)

    names = [n for n in (confirm, decline) if n]
    answer = await_answer(conn, names, b'mergeWait', handle)
    if answer is None:
        conn.note('merge %s no answer' % handle.decode())
        return
    func = func_of(answer)
    how = lookup(answer, 'mergeHow')
    digest = lookup(answer, 'digest')
    force = lookup(answer, 'force')

    def text(value):
        return '-' if value is None else value.decode('latin-1')

    conn.note('merge %s %s %s mergeHow=%s digest=%s force=%s'
              % (handle.decode(), 'confirmed' if func == confirm else 'declined', func,
                 text(how), text(digest), text(force)))
    expected = {b'merged': texts[RESULT], b'theirs': texts[THEIRS],
                b'yours': texts[YOURS]}.get(how)
    if digest is not None and expected is not None and digest != md5_hex(expected).encode():
        conn.note('mismatch: merge %s digest=%s expected %s'
                  % (handle.decode(), text(digest), md5_hex(expected)))
