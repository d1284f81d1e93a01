#!/usr/bin/env python3
# The independent decoders of the charset table tests: python3's codecs, or
# the C library's iconv(3) (through ctypes) for a codec named "iconv:NAME".
#
#   charsettables_oracle.py decode CODEC   lines of hex bytes -> hex code point
#   charsettables_oracle.py encode CODEC   lines of hex code points -> hex bytes
#
# A result that is not exactly one character up to U+FFFF (other than
# U+FFFD), or any failure, is written as "-".

import ctypes
import ctypes.util
import sys


class Iconv:
    def __init__(self, name):
        self.libc = ctypes.CDLL(ctypes.util.find_library('c'))
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.cd = self.libc.iconv_open(b'UTF-32LE', name.encode())

    def decode(self, data):
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(64)
        ip = ctypes.c_void_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_void_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(64)
        r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                            ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            raise ValueError
        return out.raw[:64 - ol.value].decode('utf-32le')


def main():
    mode, codec = sys.argv[1], sys.argv[2]
    if codec.startswith('iconv:'):
        decode = Iconv(codec[6:]).decode
    else:
        decode = lambda data: data.decode(codec)
    out = []
    for line in sys.stdin:
        item = line.strip()
        try:
            if mode == 'decode':
                text = decode(bytes.fromhex(item))
                if len(text) != 1 or ord(text) > 0xFFFF or text == '\ufffd':
                    raise ValueError
                out.append('%04X' % ord(text))
            else:
                out.append(chr(int(item, 16)).encode(codec).hex().upper())
        except (ValueError, UnicodeError):
            out.append('-')
    sys.stdout.write('\n'.join(out) + '\n')


main()
