#!/usr/bin/env python3
# Writes the mapping tables of the table-driven converters, one row a line,
# into the .inc files beside this script (charsettables.cpp includes them).
# Run once when a table changes; the output is committed.
#
# Sources: python3's codecs for the single-byte tables, cp936, cp949 and the
# code page 932 decodings; the C library's iconv(3) for cp950 and EUC-JP
# (its Microsoft-compatible form).  The choices among duplicate codes and
# the extra encodings are this system's own rules, applied here.

import codecs
import ctypes
import ctypes.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4


class Iconv:
    def __init__(self, source):
        self.cd = libc.iconv_open(b'UTF-32LE', source.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit('iconv has no ' + source)

    def decode(self, data):
        """The text of exactly these bytes, or None."""
        libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(64)
        ip = ctypes.c_void_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_void_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                       ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            return None
        return out.raw[:64 - ol.value].decode('utf-32le')


def one_char(text):
    if text is None or len(text) != 1 or ord(text) > 0xFFFF or text == '\ufffd':
        return None
    return ord(text)


def py_decode(codec, data):
    try:
        return one_char(data.decode(codec))
    except UnicodeDecodeError:
        return None


def write(name, header, rows):
    with open(os.path.join(HERE, name), 'w') as f:
        f.write('// ' + header + '\n// Written by generate.py; one row a line.\n')
        for row in rows:
            f.write(row + '\n')


def write_pairs(name, header, pairs):
    write(name, header, ['{0x%04X, 0x%04X},' % p for p in sorted(pairs)])


SINGLE_BYTE = [  # table index order
    ('winoem', 'cp437', 128, 128), ('macosroman', 'mac_roman', 128, 128),
    ('iso8859-15', 'iso8859_15', 160, 96), ('iso8859-5', 'iso8859_5', 160, 96),
    ('koi8-r', 'koi8_r', 128, 128), ('cp1251', 'cp1251', 128, 127),
    ('winansi', 'cp1252', 128, 123), ('cp850', 'cp850', 128, 128),
    ('cp858', 'cp858', 128, 128), ('cp1253', 'cp1253', 128, 111),
    ('iso8859-7', 'iso8859_7', 160, 93), ('cp737', 'cp737', 128, 128),
    ('cp1250', 'cp1250', 128, 123), ('cp852', 'cp852', 128, 128),
    ('iso8859-2', 'iso8859_2', 160, 96),
]


def single_byte():
    for name, codec, first, count in SINGLE_BYTE:
        decode = []
        encode = {}
        for b in range(first, 256):
            v = py_decode(codec, bytes([b]))
            decode.append('0x%04X, // 0x%02X' % (v if v is not None else 0xFFFD, b))
            if v is not None:
                assert v not in encode, (name, b)
                encode[v] = b
        assert len(encode) == count, (name, len(encode))
        write(name + '.decode.inc', name + ': Unicode value of each byte from 0x%02X' % first,
              decode)
        write_pairs(name + '.encode.inc', name + ': (Unicode value, byte)', encode.items())


def two_byte_codes(leads, trails=range(0x40, 0x100)):
    for lead in leads:
        for trail in trails:
            yield lead, trail


def code_page(name, decode):
    pairs = {}
    for code, value in decode.items():
        pairs.setdefault(value, []).append(code)
    return pairs


def cp936():
    decode = {0x80: 0x20AC}
    for lead, trail in two_byte_codes(range(0x81, 0xFF)):
        v = py_decode('cp936', bytes([lead, trail]))
        if v is not None:
            decode[lead * 256 + trail] = v
    assert len(decode) == 21792, len(decode)
    encode = {v: c for c, v in decode.items()}
    assert len(encode) == 21792, len(encode)
    write_pairs('cp936.decode.inc', 'cp936: (code, Unicode value)', decode.items())
    write_pairs('cp936.encode.inc', 'cp936: (Unicode value, code)', encode.items())


def cp949():
    decode = {}
    leads = [b for b in range(0x81, 0xFE) if b != 0xC9]
    for lead, trail in two_byte_codes(leads):
        v = py_decode('cp949', bytes([lead, trail]))
        if v is not None:
            decode[lead * 256 + trail] = v
    assert len(decode) == 17048, len(decode)
    encode = {v: c for c, v in decode.items()}
    assert len(encode) == 17048, len(encode)
    write_pairs('cp949.decode.inc', 'cp949: (code, Unicode value)', decode.items())
    write_pairs('cp949.encode.inc', 'cp949: (Unicode value, code)', encode.items())


CP950_DUPLICATES = {0x2550: 0xF9F9, 0x255E: 0xF9E9, 0x2561: 0xF9EB, 0x256A: 0xF9EA,
                    0x256D: 0xF9FA, 0x256E: 0xF9FB, 0x256F: 0xF9FD, 0x2570: 0xF9FC,
                    0x5341: 0xA451, 0x5345: 0xA4CA}


def cp950():
    cvt = Iconv('CP950')
    decode = {}
    leads = list(range(0xA1, 0xC7)) + list(range(0xC9, 0xFA))
    for lead, trail in two_byte_codes(leads):
        v = one_char(cvt.decode(bytes([lead, trail])))
        # The C library also maps 0xC6A1-0xC6FE into the private-use area;
        # the published code page leaves them undefined.
        if v is not None and not 0xE000 <= v <= 0xF8FF:
            decode[lead * 256 + trail] = v
    assert len(decode) == 13503, len(decode)
    encode = {}
    for c, v in decode.items():
        if v in encode and v not in CP950_DUPLICATES:
            sys.exit('cp950: unexpected duplicate U+%04X' % v)
        encode[v] = CP950_DUPLICATES.get(v, c)
    for v, c in CP950_DUPLICATES.items():
        assert decode[c] == v
    assert len(encode) == 13493, len(encode)
    write_pairs('cp950.decode.inc', 'cp950: (code, Unicode value)', decode.items())
    write_pairs('cp950.encode.inc', 'cp950: (Unicode value, code)', encode.items())


def cp932_decoding():
    """Code page 932's codes outside the computed user area, by code."""
    decode = {}
    singles = list(range(0x20, 0x80)) + list(range(0xA0, 0xE0)) + [0xFD, 0xFE, 0xFF]
    for b in singles:
        v = py_decode('cp932', bytes([b]))
        if v is not None:
            decode[b] = v
    leads = [b for b in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
             if not 0xF0 <= b <= 0xF9]
    for lead, trail in two_byte_codes(leads):
        v = py_decode('cp932', bytes([lead, trail]))
        if v is not None:
            decode[lead * 256 + trail] = v
    return decode


def shiftjis_rank(code):
    """Which of several codes of one character is produced: lowest first."""
    if code < 0x100:
        return 0
    if 0x8740 <= code <= 0x879C:
        return 2  # NEC row 13
    if 0xFA40 <= code <= 0xFC4B:
        return 3  # IBM extension
    if 0xED40 <= code <= 0xEEFC:
        return 4  # NEC-selected IBM extension
    return 1      # JIS X 0208


SHIFTJIS_EXTRA = {0x00A2: 0x8191, 0x00A3: 0x8192, 0x00A5: 0x5C, 0x00AC: 0x81CA,
                  0x2016: 0x8161, 0x203E: 0x7E, 0x2212: 0x817C, 0x301C: 0x8160}


def shiftjis():
    decode = cp932_decoding()
    decode[0xA0] = 0xF8F0
    decode[0xFD], decode[0xFE], decode[0xFF] = 0xF8F1, 0xF8F2, 0xF8F3
    assert len(decode) == 7887, len(decode)
    encode = {}
    for c in sorted(decode, key=lambda c: (shiftjis_rank(c), c)):
        encode.setdefault(decode[c], c)
    for v, c in SHIFTJIS_EXTRA.items():
        assert v not in encode
        encode[v] = c
    assert len(encode) == 7497, len(encode)
    write_pairs('shiftjis.decode.inc', 'shiftjis: (code, Unicode value)', decode.items())
    write_pairs('shiftjis.encode.inc', 'shiftjis: (Unicode value, code)', encode.items())


def shiftjis_of_jis(row, cell):
    """The Shift-JIS code of a JIS row and cell (both from 1)."""
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    if row % 2 == 0:
        trail = cell + 0x9E
    else:
        trail = cell + (0x3F if cell <= 63 else 0x40)
    return lead * 256 + trail


def eucjp_rank(key):
    if key < 0x100:
        return 0  # ASCII and the half-width katakana
    if key >= 0x8080:
        row = key >> 8
        if row == 0xAD:
            return 2
        if 0xF9 <= row <= 0xFC:
            return 4
        return 1  # JIS X 0208
    return 3      # JIS X 0212, its IBM rows included


EUCJP_EXTRA = {0x00A2: 0xA1F1, 0x00A3: 0xA1F2, 0x00A5: 0x5C, 0x00A6: 0x2243,
               0x00AC: 0xA2CC, 0x2016: 0xA1C2, 0x203E: 0x7E, 0x2212: 0xA1DD,
               0x301C: 0xA1C1}


def eucjp():
    cvt = Iconv('EUC-JP-MS')
    decode = {}
    for b in range(0x20, 0x7F):
        decode[b] = b
    for b in range(0xA1, 0xE0):
        v = one_char(cvt.decode(bytes([0x8E, b])))
        assert v is not None
        decode[b] = v
    # As code page 932's single bytes.
    decode[0xA0] = 0xF8F0
    decode[0xFD], decode[0xFE], decode[0xFF] = 0xF8F1, 0xF8F2, 0xF8F3
    for lead, trail in two_byte_codes(range(0xA1, 0xF5), range(0xA1, 0xFF)):
        v = one_char(cvt.decode(bytes([lead, trail])))
        if v is not None:
            decode[lead * 256 + trail] = v
    # Rows 0xF9-0xFC carry code page 932's NEC-selected IBM extension,
    # where the C library has user-defined characters.
    cp932 = cp932_decoding()
    for lead, trail in two_byte_codes(range(0xF9, 0xFD), range(0xA1, 0xFF)):
        v = cp932.get(shiftjis_of_jis(lead - 0xA0, trail - 0xA0))
        if v is not None:
            decode[lead * 256 + trail] = v
    for lead, trail in two_byte_codes(range(0xA1, 0xF5), range(0xA1, 0xFF)):
        v = one_char(cvt.decode(bytes([0x8F, lead, trail])))
        if v is not None:
            decode[(lead * 256 + trail) - 0x8080] = v
    assert decode[0x2243] == 0xFFE4
    assert len(decode) == 13671, len(decode)
    # The two-byte codes are code page 932's by row and cell.
    for key, v in decode.items():
        if key >= 0x8080:
            assert cp932.get(shiftjis_of_jis((key >> 8) - 0xA0, (key & 0xFF) - 0xA0)) == v, hex(key)
    encode = {}
    for key in sorted(decode, key=lambda k: (eucjp_rank(k), k)):
        encode.setdefault(decode[key], key)
    for v, key in EUCJP_EXTRA.items():
        assert v not in encode, hex(v)
        encode[v] = key
    assert len(encode) == 13282, len(encode)
    write_pairs('eucjp.decode.inc', 'eucjp: (key, Unicode value)', decode.items())
    write_pairs('eucjp.encode.inc', 'eucjp: (Unicode value, key)', encode.items())


if __name__ == '__main__':
    single_byte()
    cp936()
    cp949()
    cp950()
    shiftjis()
    eucjp()
