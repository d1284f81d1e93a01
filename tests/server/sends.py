"""The files the test server asks the client to send: the "sendfile" step.

The step sends "client-SendFile" for a path and then reads what the client
sends until it answers: an open call, then "data" blocks to the write
function, or the client's chunk map in pieces followed by the chunks that
the server's map (the step's "chunkMap", built by the test over a file the
server "has", named by "base") lacks.  With "chunkMapPieces" that map
reaches the client ahead of the request, in so many client-WriteVarPartial
pieces, and the request names their handle instead of carrying it.  The
file is then put together as a server would: from the blocks, or record by
record from the client's map, each chunk taken from what was sent at its
offset or, failing that, from the base file cut by the server's map.  The
result is written to "save", checked against the "digest" of the answer
(MD5) and logged as

    sendfile <confirmed|declined> status=<s> fileSize=<n> blocks=<n> chunks=<n> chunking=<0|1>

with a "mismatch:" line for a digest that differs or a piece out of place.
"""

import hashlib
import struct

from messages import func_of, lookup, to_bytes


def map_records(data):
    """(length, digest bytes) of each record of a chunk map buffer."""
    out = []
    pos = 1
    while pos + 36 <= len(data) - 32:
        length = struct.unpack('<I', data[pos:pos + 4])[0]
        out.append((length, data[pos + 4:pos + 36]))
        pos += 36
    return out


def send_step(conn, request):
    handle = b'sf1'
    pairs = [(b'path', to_bytes(request['path'])), (b'handle', handle),
             (b'open', b'dm-OpenFile'), (b'write', b'dm-WriteFile'),
             (b'confirm', b'dm-SubmitFile'), (b'decline', b'dm-SubmitDecline')]
    if request.get('chunking'):
        pairs += [(b'chunkWrite', b'dm-WriteChunk'), (b'chunkMapWrite', b'dm-WriteChunkMap'),
                  (b'depotFile', b'//depot/f'), (b'depotRev', b'1'), (b'depotChange', b'1'),
                  (b'lbrChange', b'1'), (b'chunkToken', b'tok'), (b'index', b'0')]
    if 'chunkMap' in request and request.get('chunkMapPieces'):
        # The map goes ahead in pieces of client-WriteVarPartial, last
        # piece first, and the send names the handle that holds it.
        server_map = to_bytes(request['chunkMap'])
        count = request['chunkMapPieces']
        step = -(-len(server_map) // count)
        for sequence in reversed(range(count)):
            conn.call('client-WriteVarPartial', [
                (b'handle', b'cm1'), (b'data', server_map[sequence * step:(sequence + 1) * step]),
                (b'offset', str(sequence * step).encode()),
                (b'size', str(len(server_map)).encode()),
                (b'sequence', str(sequence).encode()), (b'count', str(count).encode())])
        pairs.append((b'chunkMapHandle', b'cm1'))
    elif 'chunkMap' in request:
        pairs.append((b'chunkMap', to_bytes(request['chunkMap'])))
    for name, value in request.get('vars', []):
        pairs.append((name.encode(), to_bytes(value)))
    conn.call('client-SendFile', pairs)

    blocks, chunks, client_map = [], {}, b''
    while True:
        message = conn.next_message()
        if message is None:
            conn.note('sendfile no answer')
            return
        if conn.handle_flow(message):
            continue
        func = func_of(message)
        if func == 'dm-WriteFile':
            blocks.append(lookup(message, 'data') or b'')
        elif func == 'dm-WriteChunkMap':
            client_map += lookup(message, 'data') or b''
        elif func == 'dm-WriteChunk':
            chunks[int(lookup(message, 'offset'))] = lookup(message, 'data') or b''
        elif func in ('dm-SubmitFile', 'dm-SubmitDecline'):
            break

    if client_map:
        base = b''
        if request.get('base'):
            with open(request['base'], 'rb') as f:
                base = f.read()
        held = {}
        pos = 0
        for length, digest in map_records(to_bytes(request.get('chunkMap', ''))):
            held[(length, digest)] = base[pos:pos + length]
            pos += length
        content = b''
        for length, digest in map_records(client_map):
            piece = chunks.get(len(content), held.get((length, digest)))
            if piece is None or len(piece) != length:
                conn.note('mismatch: sendfile chunk at %d missing' % len(content))
                piece = b'\0' * length
            content += piece
    else:
        content = b''.join(blocks)

    if request.get('save'):
        with open(request['save'], 'wb') as f:
            f.write(content)

    def text(name):
        value = lookup(message, name)
        return '-' if value is None else value.decode('latin-1')

    conn.note('sendfile %s status=%s fileSize=%s blocks=%d chunks=%d chunking=%d'
              % ('confirmed' if func == 'dm-SubmitFile' else 'declined', text('status'),
                 text('fileSize'), len(blocks), len(chunks),
                 1 if lookup(message, 'chunking') is not None else 0))
    digest = lookup(message, 'digest')
    if digest is not None and text('status') == '-' and \
            digest != hashlib.md5(content).hexdigest().upper().encode():
        conn.note('mismatch: sendfile digest=%s expected %s'
                  % (digest.decode(), hashlib.md5(content).hexdigest().upper()))
