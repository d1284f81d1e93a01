// The tool runner of the daemon tests (see tools_fixture.h).

#include "tools_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "tests/testserver/testserver.h"

namespace DaemonTest
{

// Runs outside programs to draw, patch and inspect test images, and builds small files directly.
// Processes are started in runTool alone: magick and identify call it, and orientedJpeg goes
// through magick first and python3 second. The two argument rewriters return a list for the caller
// to pass on, though plasmaDrawnOnce may run convert itself to fill its shared picture.
int runTool(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err,
            int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    // End of input at once, so a child that reads its standard input does not wait until the
    // timeout.
    process.closeWriteChannel();
    // Starting has its own limit of a minute; timeoutMs counts only from then on. On failure out
    // and err stay untouched.
    if (!process.waitForStarted(60000) || !process.waitForFinished(timeoutMs))
    {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (out) *out = process.readAllStandardOutput();
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString python3()
{
    static const QString python = QString::fromStdString(testserver::Python());
    return python;
}

bool magick(const QStringList &args)
{
    return runTool("convert", args) == 0;
}

QStringList plasmaDrawnOnce(const QString &dir, const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("plasma:"));
    // Also covers -1, plasma: not found, before at - 2 is read.
    if (at < 2 || args.at(at - 2) != QStringLiteral("-size") ||
        args.contains(QStringLiteral("-seed")))
        return args;
    const QString size = args.at(at - 1);
    const QString drawn = QDir(dir).filePath(QStringLiteral("plasma-%1.miff").arg(size));
    if (!QFile::exists(drawn) && !magick({"-size", size, "plasma:", drawn}))
    {
        // A failed convert may leave part of a file, which the next call would take for the
        // finished picture.
        QFile::remove(drawn);
        return args;
    }
    QStringList derived = args;
    derived.remove(at - 2, 3);
    derived.insert(at - 2, drawn);
    return derived;
}

QStringList gradientFromOneColumn(const QStringList &args)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < args.size(); ++i)
    {
        // Looks anywhere in the argument, so a -define naming gradient: counts as a second mention
        // and stops the rewrite.
        if (!args.at(i).contains(QStringLiteral("gradient:"))) continue;
        if (at >= 0) return args;
        at = i;
    }
    if (at < 2 || args.at(at - 2) != QStringLiteral("-size") ||
        !args.at(at).startsWith(QStringLiteral("gradient:")))
        return args;
    const QString size = args.at(at - 1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^[1-9][0-9]*x([1-9][0-9]*)$")).match(size);
    if (!match.hasMatch()) return args;
    // The size set again for whatever the later arguments draw.
    return args.mid(0, at - 1) +
           QStringList{QStringLiteral("1x") + match.captured(1), args.at(at)} +
           QStringList{"-scale", size + '!', "-size", size} + args.mid(at + 1);
}

bool orientedJpeg(const QString &file, int orientation)
{
    // The big-endian TIFF block takes 26 bytes: header 8, entry count 2, one entry 12, end of list
    // 4. With the 6-byte Exif prefix the body is 32, and the segment length says 34 as it counts
    // its own two bytes.
    const char *exif = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
tiff = b'MM\x00\x2a' + struct.pack('>IH', 8, 1) \
       + struct.pack('>HHIHH', 0x0112, 3, 1, int(sys.argv[2]), 0) + struct.pack('>I', 0)
body = b'Exif\x00\x00' + tiff
open(sys.argv[1], 'wb').write(data[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + data[2:])
)";
    return magick({"-size", "1200x900", "gradient:red-blue", "-fill", "yellow", "-draw",
                   "rectangle 0,0 300,200", "-quality", "92", file}) &&
           runTool(python3(), {"-c", exif, file, QString::number(orientation)}) == 0;
}

QString identify(const QString &path)
{
    QByteArray out;
    if (runTool("identify", {"-format", "%m %w %h", path}, &out) != 0) return QString();
    return QString::fromUtf8(out).trimmed();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeScript(const QString &path, const QByteArray &body)
{
    return writeFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

QByteArray pdfOf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i)
    {
        // Taken before the object is appended: the header is 15 bytes, so object 1 is listed at
        // 0000000015.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype table = out.size();
    // Entry 0 heads the free list, hence size + 1. Every entry must be exactly 20 bytes, so the
    // space before the newline matters.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Tested before the deadline, so a condition that comes true during the last sleep still
    // counts.
    while (!condition())
    {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace DaemonTest
