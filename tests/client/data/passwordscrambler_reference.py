# A separate transcription of the password scrambler, from its description,
# that produced the expected values of passwordscrambler_test.cpp.
# Run: python3 passwordscrambler_reference.py
ROT=[3,6,1,4,7,2,5,0]; SEL=[7,2,5,0,3,6,1,4]
S0=[14,4,13,1,2,15,11,8,3,10,6,12,5,9,0,7]; S1=[0,15,7,4,14,2,13,1,10,6,12,11,9,5,3,8]
def block(data, key, hexdata=False):
    d = bytes.fromhex(data.decode()) if hexdata else data.ljust(16, b'\0')
    k = key[:16].ljust(16, b'\0')
    K = [[(k[n]>>b)&1 for b in range(8)] for n in range(16)]
    bits = [[(d[i]>>b)&1 for b in range(8)] for i in range(16)]  # bits[byte][bit]
    half = [bits[0:8], bits[8:16]]
    src, kc = 1, 0
    for r in range(16):
        s, t = half[src], half[1-src]
        ks = kc
        for j in range(8):
            byte = sum(s[j][b]<<b for b in range(8))
            l, h = byte & 15, byte >> 4
            v = 16*S1[l]+S0[h] if K[ks][j]==0 else 16*S1[h]+S0[l]
            for p in range(8):
                q = SEL[p]
                if K[kc][q] ^ ((v>>q)&1):
                    t[(ROT[p]+j)%8][p] ^= 1
            if j < 7: kc = (kc+1)%16
        src = 1-src
    half = [half[1], half[0]]
    out = bytes(sum(half[i//8][i%8][b]<<b for b in range(8)) for i in range(16))
    return out.hex().upper()
def text(t, key):
    return ''.join(block(t[i:i+16], key) for i in range(0, len(t), 16))
import hashlib
print("empty key 'secret'", block(b'secret', b''))
print("zerokey explicit", block(b'secret', b'\0'*16))
print("key abc 'password'", block(b'password', b'abc'))
k40=b'0123456789ABCDEF0123456789abcdefXXXXXXXX'
print("key40", block(b'password', k40), block(b'password', k40[:16]))
md=hashlib.md5(b'pw').hexdigest().upper().encode()
print("hex data", md.decode(), block(md, b'K'*16, True), block(md.lower(), b'K'*16, True))
print("text33", text(b'abcdefghijklmnopqrstuvwxyz0123456', b'mykey'))
print("last block", block(b'6', b'mykey'))
