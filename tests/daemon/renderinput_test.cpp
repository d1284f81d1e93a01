// What a render worker reads: only a regular file at the path it is given.
// A link there (to a picture of this machine, say), a FIFO, a device or a
// folder is refused at once, before any reader or converter touches it,
// instead of being previewed, holding the worker until its time limit or
// reading without end. Real worker processes of ThumbRenderPool; identify
// judges the one preview that is made.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>

#include "daemon/render/thumbrenderpool.h"
#include "renderpool_fixture.h"
#include "tools_fixture.h"

namespace renderinput_test
{

using namespace DaemonTest;
using ThumbRender::Result;

TEST(RenderInput, AnythingButARegularFileIsRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("secret.png");
    ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", photo}));
    ASSERT_TRUE(QFile::copy(photo, dir.filePath("plain.png")));
    ASSERT_TRUE(QFile::link(photo, dir.filePath("link.png")));
    ASSERT_TRUE(QFile::link(photo, dir.filePath("link.conv")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.png")));
    // A converter for ".conv" that would leave a mark had it run.
    const QString converter = dir.filePath("convert.sh");
    ASSERT_TRUE(writeFile(converter, "#!/bin/sh\ntouch \"" + dir.filePath("ran").toUtf8() +
                                         "\"\ncp \"$1\" \"$2\"\n"));
    QFile(converter).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ThumbConversion conversion;
    conversion.parse(QJsonObject{{"extensions", QJsonArray{"conv"}},
                                 {"execPath", converter},
                                 {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}});

    struct Case
    {
        const char *file;
        Result::Outcome outcome;
        const char *reason;
    } const cases[] = {
        {"plain.png", Result::Rendered, ""},
        {"link.png", Result::NotRendered, "a symbolic link, not read"},
        {"link.conv", Result::NotRendered, "a symbolic link, not read"},
        {"folder.png", Result::NotRendered, "not a regular file"},
        {"fifo.png", Result::NotRendered, "not a regular file"},
        {"zero.png", Result::NotRendered, "a symbolic link, not read"},
        {"/dev/zero", Result::NotRendered, "not a regular file"},
    };
    ThumbRenderPool pool;
    QObject receiver;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        ThumbRender::Request request =
            previewRequest(QFileInfo(c.file).isAbsolute() ? QString(c.file) : dir.filePath(c.file));
        request.conversions << conversion;
        std::optional<Result> result;
        pool.start(request, &receiver, [&](const Result &r) { result = r; });
        ASSERT_TRUE(processEventsUntil([&]() { return result.has_value(); }));
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->reason, QString::fromUtf8(c.reason));
        EXPECT_FALSE(result->converted);
        if (c.outcome == Result::Rendered)
        {
            const QString png = dir.filePath("preview.png");
            ASSERT_TRUE(writeFile(png, result->png));
            EXPECT_EQ(identify(png), "PNG 160 120");
        }
        else
            EXPECT_TRUE(result->png.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("ran")));
}

} // namespace renderinput_test
