#!/usr/bin/env python3
"""Message frames and variable bodies of the client/server wire, written apart
from the C++ client so that each can check the other.

A frame is a check byte (XOR of the four length bytes), a 32-bit little-endian
body length L with 11 <= L <= 0x1FFFFFFE, then the body.  A body is a run of
variables: name bytes, 0, a 32-bit little-endian value length (top bit
clear), the value, 0.  An empty name is a positional argument.

As a program:
  wirecodec.py encode [--deflate]   JSON [[[name, hexvalue], ...], ...] -> frames
  wirecodec.py decode [--inflate]   frames -> the same JSON; exit 2 on a fault
  wirecodec.py frame --length N [--check C]   raw header bytes
"""

import argparse
import json
import struct
import sys
import zlib

MIN_BODY = 11
MAX_BODY = 0x1FFFFFFE
HEADER_SIZE = 5

_pack_length = struct.Struct('<I').pack
_unpack_length = struct.Struct('<I').unpack_from


class WireFault(Exception):
    """A malformed frame or body; the text names the fault."""


def check_byte(length_bytes):
    b0, b1, b2, b3 = length_bytes
    return b0 ^ b1 ^ b2 ^ b3


def header(length, check=None):
    """The 5 header bytes for a body of `length` bytes (any length, for fixtures)."""
    lb = _pack_length(length & 0xFFFFFFFF)
    c = check_byte(lb) if check is None else check
    return bytes((c & 0xFF,)) + lb


def encode_var(name, value):
    if isinstance(name, str):
        name = name.encode('utf-8')
    if isinstance(value, str):
        value = value.encode('utf-8')
    if b'\0' in name:
        raise ValueError('variable name with a NUL byte')
    if len(value) > 0x7FFFFFFF:
        raise ValueError('value too long')
    return name + b'\0' + struct.pack('<I', len(value)) + value + b'\0'


def encode_body(pairs):
    # The common case (bytes, no NUL in the name) in place, as encode_var
    # writes it: every message the server sends comes through here.
    parts = []
    add = parts.append
    for n, v in pairs:
        if type(n) is bytes and type(v) is bytes and b'\0' not in n and len(v) <= 0x7FFFFFFF:
            add(n)
            add(b'\0')
            add(_pack_length(len(v)))
            add(v)
            add(b'\0')
        else:
            add(encode_var(n, v))
    return b''.join(parts)


def frame(body):
    if len(body) > MAX_BODY:
        raise ValueError('body too big to send')
    return header(len(body)) + body


def encode_message(pairs):
    return frame(encode_body(pairs))


def check_header(hdr):
    """Returns the body length of a 5-byte header or raises WireFault."""
    length = struct.unpack('<I', hdr[1:5])[0]
    if hdr[0] != check_byte(hdr[1:5]):
        raise WireFault('bad check byte: 0x%02x, expected 0x%02x'
                        % (hdr[0], check_byte(hdr[1:5])))
    if length < MIN_BODY:
        raise WireFault('body length %d below %d' % (length, MIN_BODY))
    if length > MAX_BODY:
        raise WireFault('body length %d above %d' % (length, MAX_BODY))
    return length


def decode_body(body):
    """Splits a body into [(name, value), ...] as bytes.  On a bad variable
    raises WireFault with the variables before it in `.pairs`."""
    if type(body) is not bytes:
        body = bytes(body)
    pairs = []
    pos = 0
    end = len(body)
    find = body.find
    while pos < end:
        nul = find(b'\0', pos)
        if nul < 0:
            fault = WireFault('variable name without NUL at offset %d' % pos)
            fault.pairs = pairs
            raise fault
        name = body[pos:nul]
        pos = nul + 1
        if pos + 4 > end:
            fault = WireFault('value length of "%s" runs past the end of the body'
                              % name.decode('latin-1'))
            fault.pairs = pairs
            raise fault
        length = _unpack_length(body, pos)[0]
        pos += 4
        if length & 0x80000000:
            fault = WireFault('value length of "%s" has its top bit set'
                              % name.decode('latin-1'))
            fault.pairs = pairs
            raise fault
        if pos + length + 1 > end:
            fault = WireFault('value of "%s" runs past the end of the body by %d'
                              % (name.decode('latin-1'), pos + length + 1 - end))
            fault.pairs = pairs
            raise fault
        value = body[pos:pos + length]
        pos += length
        if body[pos] != 0:
            fault = WireFault('value of "%s" has no NUL terminator'
                              % name.decode('latin-1'))
            fault.pairs = pairs
            raise fault
        pos += 1
        pairs.append((name, value))
    return pairs


def func_name(pairs):
    """The value of the first `func` variable, or None."""
    for n, v in pairs:
        if n == b'func':
            return v
    return None


def decode_stream(data):
    """Decodes a whole frame stream.  Returns (messages, fault text or None)."""
    messages = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < HEADER_SIZE:
            return messages, 'cut header: %d of 5 bytes' % (len(data) - pos)
        try:
            length = check_header(data[pos:pos + HEADER_SIZE])
        except WireFault as e:
            return messages, str(e)
        pos += HEADER_SIZE
        if len(data) - pos < length:
            return messages, ('partial message read: body of %d bytes cut after %d'
                              % (length, len(data) - pos))
        try:
            messages.append(decode_body(data[pos:pos + length]))
        except WireFault as e:
            # Only whole messages count as decoded; the fault names the rest.
            return messages, str(e)
        pos += length
    return messages, None


def deflate_frames(frames):
    """Raw deflate (window bits -15), a sync flush closing every frame."""
    z = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)
    out = []
    for f in frames:
        out.append(z.compress(f))
        out.append(z.flush(zlib.Z_SYNC_FLUSH))
    return b''.join(out)


def inflate(data):
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(data)
    except zlib.error as e:
        raise WireFault('inflate failed: %s' % e)
    if d.eof:
        raise WireFault('inflate failed: the compressed stream ended')
    return out


def _to_json(messages):
    return [[[n.decode('latin-1'), v.hex()] for n, v in m] for m in messages]


def _main(argv):
    parser = argparse.ArgumentParser(prog='wirecodec.py')
    sub = parser.add_subparsers(dest='cmd', required=True)
    enc = sub.add_parser('encode')
    enc.add_argument('--deflate', action='store_true')
    dec = sub.add_parser('decode')
    dec.add_argument('--inflate', action='store_true')
    fr = sub.add_parser('frame')
    fr.add_argument('--length', type=int, required=True)
    fr.add_argument('--check', type=int)
    args = parser.parse_args(argv)

    if args.cmd == 'encode':
        messages = json.load(sys.stdin)
        frames = [encode_message([(n.encode('latin-1'), bytes.fromhex(v)) for n, v in m])
                  for m in messages]
        out = deflate_frames(frames) if args.deflate else b''.join(frames)
        sys.stdout.buffer.write(out)
        return 0
    if args.cmd == 'frame':
        sys.stdout.buffer.write(header(args.length, args.check))
        return 0
    data = sys.stdin.buffer.read()
    fault = None
    if args.inflate:
        try:
            data = inflate(data)
        except WireFault as e:
            fault = str(e)
            data = b''
    messages, stream_fault = decode_stream(data)
    fault = fault or stream_fault
    sys.stdout.write(json.dumps(_to_json(messages)))
    sys.stdout.write('\n')
    if fault:
        sys.stderr.write(fault + '\n')
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(_main(sys.argv[1:]))
