// The hostile image generator and the process readings (see
// hostileimage_fixture.h).

#include "hostileimage_fixture.h"

#include <QDir>
#include <QFile>

#include "tools_fixture.h"

namespace DaemonTest
{

namespace
{

// argv: kind, width, height, output[, scans].
const char generator[] = R"(
import struct, sys, zlib
kind, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def segment(marker, data):
    return b'\xff' + bytes([marker]) + struct.pack('>H', len(data) + 2) + data

def chunk(name, data):
    return struct.pack('>I', len(data)) + name + data + struct.pack('>I', zlib.crc32(name + data))

if kind == 'jpeg':
    # One grey component, a table of ones, one Huffman code per table; a
    # DC scan and then AC scans, all without entropy-coded data.
    data = b'\xff\xd8' + segment(0xdb, b'\x00' + bytes([1] * 64))
    data += segment(0xc2, struct.pack('>BHHB', 8, height, width, 1) + b'\x01\x11\x00')
    data += segment(0xc4, b'\x00' + bytes([1] + [0] * 15) + b'\x00')
    data += segment(0xc4, b'\x10' + bytes([1] + [0] * 15) + b'\x00')
    data += segment(0xda, b'\x01\x01\x00\x00\x00\x00')
    data += segment(0xda, b'\x01\x01\x00\x01\x3f\x00') * int(sys.argv[5])
    data += b'\xff\xd9'
elif kind == 'gif':
    data = b'GIF89a' + struct.pack('<HHBBB', width, height, 0, 0, 0)
    data += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0)
    data += b'\x02\x02\x4c\x01\x00\x3b'
elif kind == 'mng':
    data = b'\x8aMNG\r\n\x1a\n'
    data += chunk(b'MHDR', struct.pack('>7I', width, height, 1, 0, 0, 0, 1))
    data += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(b'\x00'))
    data += chunk(b'IEND', b'') + chunk(b'MEND', b'')
elif kind == 'tif':
    # One strip of uncompressed RGB, cut 34000 bytes in.
    entries = [(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1), (262, 3, 2),
               (273, 4, 0), (277, 3, 3), (278, 3, height), (279, 4, width * height * 3)]
    start = 8 + 2 + 12 * len(entries) + 4
    data = b'II*\x00' + struct.pack('<IH', 8, len(entries))
    for tag, type_, value in entries:
        if tag == 273:
            value = start
        layout = '<HHIHH' if type_ == 3 else '<HHII'
        data += struct.pack(layout, tag, type_, 1, value, *([0] if type_ == 3 else []))
    data += struct.pack('<I', 0) + b'\xff' * 34000
else:
    sys.exit(2)
open(out, 'wb').write(data)
)";

// The arguments land in the script's sys.argv from index 1, because python3 -c puts "-c" itself at
// index 0. The script opens its output only as its last step, so an unknown kind (exit code 2) or
// a value struct.pack rejects gives false and writes no file.
bool generate(const QStringList &args)
{
    return runTool(python3(),
                   QStringList{QStringLiteral("-c"), QString::fromLatin1(generator)} + args) == 0;
}

// The value of a "Name:" line of /proc/<pid>/status, as text.
QString statusField(qint64 pid, const char *name)
{
    // Null stands both for a process that has ended and for a field its status lacks, so callers
    // test for empty.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return QString();
    // The colon keeps a name from matching a longer field that begins with it.
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return QString::fromLatin1(line.mid(prefix.size())).trimmed();
    return QString();
}

} // namespace

// Each scan after the first adds 10 bytes (marker, length, six bytes of data), so 1000 scans cost
// about 10 kB. Sides above 65535 do not fit the 16-bit frame header and give false.
bool makeManyScanJpeg(const QString &path, int width, int height, int scans)
{
    return generate({QStringLiteral("jpeg"), QString::number(width), QString::number(height), path,
                     QString::number(scans)});
}

// GIF and TIFF sides are packed in 16 bits, and a TIFF's width * height * 3 in 32: 30000x30000
// fits with 2.7 billion, 40000x40000 does not and gives false.
bool makeBombHeader(const QString &path, const QString &format, int width, int height)
{
    return generate({format, QString::number(width), QString::number(height), path});
}

// Direct children only, as they stand while /proc is being walked.
QList<qint64> childProcesses(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries)
    {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        // Names such as "self" or ".." fail the conversion. A process that ends after the listing
        // yields a null parent, which equals no pid.
        if (number && statusField(candidate, "PPid") == QString::number(pid)) children << candidate;
    }
    return children;
}

// The kernel keeps this as a high-water mark, so a late sample still holds an earlier peak, but it
// must be taken before the process ends.
qint64 peakResidentBytes(qint64 pid)
{
    // "123456 kB"
    const QString value = statusField(pid, "VmHWM");
    if (value.isEmpty()) return -1;
    // The kernel's kB are 1024 bytes: "123456 kB" gives 126418944.
    return value.section(QLatin1Char(' '), 0, 0).toLongLong() * 1024;
}

bool processRuns(qint64 pid)
{
    // The state begins with one letter, as in "S (sleeping)"; Z is a zombie, X a dead process.
    const QString state = statusField(pid, "State");
    return !state.isEmpty() && !state.startsWith(QLatin1Char('Z')) &&
           !state.startsWith(QLatin1Char('X'));
}

} // namespace DaemonTest
