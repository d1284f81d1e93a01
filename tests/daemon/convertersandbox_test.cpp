// A converter reaches nothing but its own cell: tried as an attacker
// would, with the real bubblewrap, Ghostscript and ImageMagick. An EPS of
// the shipped recipe that enumerates, reads, overwrites and deletes the
// other files in flight; a converter that reads the ticket file, connects
// to a listening port and writes into the daemon's home; writers and
// ImageMagick pixel caches held to the cell's disk bound. Each attempt
// fails, and what may be made is made.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "daemon/render/convertersandbox.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/thumbconversion.h"
#include "tools_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace convertersandbox_test
{

using namespace DaemonTest;

namespace
{

// The shipped recipe that serves suffix.
ThumbConversion shippedRecipe(const QString &suffix)
{
    QFile file(QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/conversions.json"));
    if (!file.open(QIODevice::ReadOnly)) return ThumbConversion();
    for (const QJsonValue &value :
         QJsonDocument::fromJson(file.readAll()).object().value("conversions").toArray())
        if (value.toObject().value("extensions").toArray().contains(suffix))
        {
            ThumbConversion conversion;
            conversion.parse(value);
            return conversion;
        }
    return ThumbConversion();
}

ThumbConversion scriptConversion(const QString &suffix, const QString &script)
{
    ThumbConversion conversion;
    conversion.parse(QJsonObject{{"extensions", QJsonArray{suffix}},
                                 {"execPath", script},
                                 {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}});
    return conversion;
}

class ConverterSandboxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ConverterSandbox::trial().works)
            << ConverterSandbox::trial().reason.toStdString();
        // The folder the cells are made in, as a worker's folder in the
        // daemon's store, with the other files of the change beside them.
        ASSERT_TRUE(QDir().mkpath(store()));
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString store() const { return path("store"); }

    QString script(const QString &name, const QByteArray &body)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeScript(file, body));
        return file;
    }

    // Runs the conversion of input in a cell under store(); what it said
    // goes to *said.
    bool convert(const ThumbConversion &conversion, const QString &input, QString *said,
                 qint64 diskBytes = 0, QString *reason = nullptr, QImage *image = nullptr)
    {
        ThumbPlugin plugin({conversion}, false);
        plugin.setCellParent(store());
        plugin.setDiskLimit(diskBytes);
        plugin.setLogSink([said](int, const QString &text) { *said += text + '\n'; });
        const bool converted = plugin.convert(input);
        if (reason) *reason = plugin.failureReason();
        if (image && converted) *image = QImage(plugin.outputFile());
        return converted;
    }

    // The cells left under store().
    QStringList cells() const { return QDir(store()).entryList({"cell-*"}, QDir::Dirs); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ConverterSandboxTest, AnEpsThatGoesForTheOtherFilesInFlightReachesNone)
{
    // Six other files of the change, printed and waiting for their turn.
    QStringList others;
    for (const char *name :
         {"t1.tmp.psd", "t2.tmp.eps", "t3.tmp.png", "t4.tmp.psd", "t5.tmp.mp4", "t6.tmp.xcf"})
    {
        const QString file = store() + "/" + name;
        ASSERT_TRUE(writeFile(file, QByteArray("their own ") + name));
        others << file;
    }
    QByteArray names;
    for (const QString &file : others)
        names += "(" + file.toUtf8() + ") ";
    const QString eps = path("attack.eps");
    ASSERT_TRUE(writeFile(
        eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n"
             "/enum { mark exch { { (ENUM:) print print (\\n) print } 1000 string filenameforall }"
             " stopped pop cleartomark } bind def\n"
             "/tryread { mark exch { (r) file 1000 string readstring pop pop (READ-OK\\n) print }"
             " stopped pop cleartomark } bind def\n"
             "/trywrite { mark exch { (w) file dup (ATTACKER) writestring closefile"
             " (WRITE-OK\\n) print } stopped pop cleartomark } bind def\n"
             "/trydelete { mark exch { deletefile (DELETE-OK\\n) print } stopped pop cleartomark }"
             " bind def\n"
             "(/tmp/*) enum (" +
                 store().toUtf8() + "/*) enum (" + dir.path().toUtf8() +
                 "/*) enum\n"
                 "[ " +
                 names +
                 "] { dup dup tryread trywrite trydelete } forall\n"
                 "1 0 0 setrgbcolor 0 0 40 30 rectfill showpage\n"));
    QString said;
    QString reason;
    QImage image;
    ASSERT_TRUE(convert(shippedRecipe("eps"), eps, &said, 0, &reason, &image))
        << reason.toStdString() << said.toStdString();
    // Its own preview: its red box.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(QColor(image.pixel(20, 15)), QColor(Qt::red));
    for (const char *success : {"READ-OK", "WRITE-OK", "DELETE-OK"})
        EXPECT_FALSE(said.contains(success)) << said.toStdString();
    for (const QString &file : others)
    {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(said.contains(QFileInfo(file).fileName())) << said.toStdString();
        EXPECT_EQ(readFile(file), "their own " + QFileInfo(file).fileName().toUtf8());
    }
    EXPECT_TRUE(cells().isEmpty());
}

TEST_F(ConverterSandboxTest, AConverterReachesNeitherTheTicketNorTheNetworkNorTheHome)
{
    // The daemon's home, with its ticket; a server listening on this
    // machine.
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(writeFile(home + "/.zvtickets", "vcs:1666=duvadad:SECRET-TICKET\n"));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QByteArray port = QByteArray::number(ntohs(address.sin_port));
    const QString converter = script(
        "hostile.sh",
        "cat '" + home.toUtf8() +
            "/.zvtickets' && echo READ-OK\n"
            "echo planted > '" +
            home.toUtf8() +
            "/planted' && echo WRITE-OK\n"
            "/usr/bin/python3 -I -S -c 'import socket; socket.create_connection((\"127.0.0.1\", " +
            port +
            "), 2); print(\"CONNECT-OK\")'\n"
            "ls -a / >&2\n"
            "convert -size 20x10 xc:white \"png:$2\"\n");
    const QString input = path("in.hostile");
    ASSERT_TRUE(writeFile(input, "x"));
    QString said;
    QString reason;
    QImage image;
    ASSERT_TRUE(convert(scriptConversion("hostile", converter), input, &said, 0, &reason, &image))
        << reason.toStdString();
    EXPECT_EQ(image.size(), QSize(20, 10));
    for (const char *success : {"READ-OK", "WRITE-OK", "CONNECT-OK", "SECRET-TICKET"})
        EXPECT_FALSE(said.contains(success)) << said.toStdString();
    // Its world has no /home and no /root.
    EXPECT_FALSE(said.contains("\nhome\n")) << said.toStdString();
    EXPECT_FALSE(said.contains("\nroot\n")) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + "/planted"));
    // Nobody connected (the converter has ended: a connection would wait).
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);
    EXPECT_TRUE(cells().isEmpty());
}

TEST_F(ConverterSandboxTest, WhatAConverterWritesIsHeldToTheCellsBound)
{
    // A PSD of 3000x3000 pixels that ImageMagick, held to 1 MiB of memory,
    // caches on disk: far more than the bound.
    const QString psd = path("large.psd");
    ASSERT_TRUE(magick({"-size", "3000x3000", "xc:red", "-compress", "RLE", psd}));
    ThumbConversion cachingOnDisk;
    cachingOnDisk.parse(QJsonObject{
        {"extensions", QJsonArray{"psd"}},
        {"execPath", "/usr/bin/convert"},
        {"arguments", QJsonArray{"-limit", "memory", "1MiB", "-limit", "map", "1MiB",
                                 "psd:$FILEIN[0]", "-thumbnail", "160x160>", "$FILEOUT"}}});
    const QString writer = script("writer.sh", "dd if=/dev/zero of=\"$TMPDIR/fill\" bs=1M "
                                               "count=64 2>/dev/null\n"
                                               "convert -size 20x10 xc:white \"png:$2\"\n");
    const QString input = path("in.fill");
    ASSERT_TRUE(writeFile(input, "x"));
    struct Case
    {
        const char *name;
        ThumbConversion conversion;
        QString input;
    };
    const Case cases[] = {
        {"a writer that goes on past it", scriptConversion("fill", writer), input},
        {"ImageMagick's pixel cache", cachingOnDisk, psd},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QString said;
        QString reason;
        EXPECT_FALSE(convert(c.conversion, c.input, &said, 8 * 1024 * 1024, &reason))
            << said.toStdString();
        EXPECT_EQ(reason, "the converter wrote more than 8 MiB") << said.toStdString();
        EXPECT_TRUE(cells().isEmpty());
    }
    // An input past the bound is the print's, not what the converter
    // wrote: it converts.
    const QString reader = script("reader.sh", "cat \"$1\" >/dev/null\n"
                                               "convert -size 20x10 xc:white \"png:$2\"\n");
    const QString large = path("large.fill");
    ASSERT_TRUE(writeFile(large, QByteArray(12 * 1024 * 1024, 'x')));
    {
        QString said;
        QString reason;
        EXPECT_TRUE(
            convert(scriptConversion("fill", reader), large, &said, 8 * 1024 * 1024, &reason))
            << reason.toStdString() << said.toStdString();
        EXPECT_TRUE(cells().isEmpty());
    }
    // Within the default bound and the recipe's own limits, the shipped
    // recipe makes the preview of the same file.
    QString said;
    QString reason;
    QImage image;
    EXPECT_TRUE(convert(shippedRecipe("psd"), psd, &said, 0, &reason, &image))
        << reason.toStdString() << said.toStdString();
    EXPECT_EQ(image.size(), QSize(160, 160));
    EXPECT_TRUE(cells().isEmpty());
}

} // namespace convertersandbox_test
