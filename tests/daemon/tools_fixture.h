// Helpers of the daemon tests: running the command-line tools that make
// fixtures and check results (ImageMagick's convert and identify, python3)
// as children with an argument vector, writing small files, and waiting
// (bounded) on a condition.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Lets GoogleTest show texts in failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace DaemonTest
{

// Runs program with args and no shell; its exit code, or -1 when it did not
// start or end within timeoutMs (a minute unless said). out (may be null)
// receives its standard output, err its standard error.
int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr,
            QByteArray *err = nullptr, int timeoutMs = 60000);

// The Python interpreter of the tests (testserver::Python()): never a
// launcher script on PATH, whose start costs many times the interpreter's.
QString python3();

// "convert" with args; true when it exited with 0.
bool magick(const QStringList &args);

// convert's args with their "-size WxH plasma:" read from a file in dir
// instead, drawn there (losslessly, as MIFF) by the first call for that
// size: plasma costs most of a second of CPU a megapixel, and the cases of
// one test need a picture of that kind, not a fresh one each. The files
// convert then writes are the same as from plasma: itself. Args with a
// -seed, or without such a plasma, come back unchanged.
QStringList plasmaDrawnOnce(const QString &dir, const QStringList &args);

// convert's args with their "-size WxH gradient:COLOURS" drawn as one
// column of H pixels and widened by -scale: gradient: runs top to bottom,
// so every row is one colour, and the files are the same for a fraction of
// the CPU (a 100-megapixel gradient takes seconds). Args with another
// mention of gradient (a -define of its direction), or without such a
// gradient, come back unchanged.
QStringList gradientFromOneColumn(const QStringList &args);

// A JPEG of 1200 by 900, a gradient with a yellow block in its top left
// corner (which shows any mirroring), its EXIF orientation in an APP1
// segment right after the start; true when it was made.
bool orientedJpeg(const QString &file, int orientation);

// identify's answer for a file: "FORMAT WIDTH HEIGHT", empty on failure.
QString identify(const QString &path);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// A PDF written byte by byte: the objects (object 1 first, the catalog)
// with their cross-reference table.
QByteArray pdfOf(const QList<QByteArray> &objects);
// A shell script of body at path, executable by its owner alone.
bool writeScript(const QString &path, const QByteArray &body);

// Polls the condition in short slices, up to the limit; false when the
// limit passed first. No event loop runs meanwhile.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000);

} // namespace DaemonTest
