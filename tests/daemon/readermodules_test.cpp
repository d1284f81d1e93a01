// The readers' modules: a render maps the module of its own format the
// first time a file of that kind arrives, and no other (a PNG none, nor
// librsvg, Pango, cairo or fontconfig's caches); and a copy of the install
// tree without two modules gives their files the reason "no reader
// installed for HEIC files" (AVIF, SVG likewise) while every other format
// still renders, and --check names what it lacks.
//
// Oracles: the process's own map of files (/proc/self/maps); the samples
// are made by each format's own encoder (heif-enc, avifenc, cjxl,
// ImageMagick) or written by hand (a PDF, an SVG, a DNG by the tests' DNG
// writer); the install tree by `cmake --install`.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cstdlib>

#include "daemon/readers/readermodule.h"
#include "daemon/thumbutil.h"
#include "duvadad_fixture.h"
#include "rawsample_fixture.h"
#include "tools_fixture.h"

namespace readermodules_test
{

using namespace DaemonTest;

namespace
{

// A one-page PDF, a red page with a blue block, written by hand.
QByteArray smallPdf()
{
    const QByteArray drawing = "0.85 0.1 0.1 rg 0 0 200 100 re f 0.1 0.2 0.8 rg 20 20 60 40 re f";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing +
            "\nendstream"};
    return pdfOf(objects);
}

// One sample of each format the readers take; module names the module
// that reads it (null: the base).
struct Sample
{
    const char *file;
    const char *module;
    std::function<bool(const QString &dir, const QString &file)> make;
};

// The picture the encoders start from.
bool drawn(const QString &dir)
{
    const QString picture = dir + "/drawn.png";
    return QFile::exists(picture) || magick({"-size", "96x64", "gradient:red-blue", "-fill",
                                             "yellow", "-draw", "rectangle 4,4 30,20", picture});
}

bool converted(const QString &dir, const QString &file)
{
    return drawn(dir) && magick({dir + "/drawn.png", file});
}

bool encoded(const QString &dir, const QString &program, QStringList args)
{
    if (!drawn(dir)) return false;
    args.replaceInStrings("IN", dir + "/drawn.png");
    return runTool(program, args) == 0;
}

const Sample samples[] = {
    {"a.png", nullptr, converted},
    {"a.jpg", nullptr, converted},
    {"a.tif", nullptr, converted},
    {"a.webp", nullptr, converted},
    {"a.svg", "svg",
     [](const QString &, const QString &file)
     {
         return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" "
                                "height=\"60\"><rect width=\"90\" height=\"60\" "
                                "fill=\"teal\"/></svg>\n");
     }},
    // Text: the module loads the fonts on its first.
    {"text.svg", "svg",
     [](const QString &, const QString &file)
     {
         return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" "
                                "height=\"60\"><text x=\"4\" y=\"40\" font-size=\"30\" "
                                "font-family=\"sans-serif\">Ab</text></svg>\n");
     }},
    {"a.heic", "heif",
     [](const QString &dir, const QString &file) {
         return encoded(dir, "heif-enc", {"-q", "50", "IN", "-o", file});
     }},
    {"a.avif", "heif",
     [](const QString &dir, const QString &file) {
         return encoded(dir, "avifenc", {"-s", "10", "IN", file});
     }},
    {"a.jxl", "jxl",
     [](const QString &dir, const QString &file) {
         return encoded(dir, "cjxl", {"-e", "1", "--quiet", "IN", file});
     }},
    // The container's signature, which the base recognises without libjxl.
    {"container.jxl", "jxl",
     [](const QString &dir, const QString &file) {
         return encoded(dir, "cjxl", {"-e", "1", "--quiet", "--container=1", "IN", file});
     }},
    {"a.pdf", "pdf",
     [](const QString &, const QString &file) { return writeFile(file, smallPdf()); }},
    {"a.dng", "raw",
     [](const QString &, const QString &file)
     {
         DngSample sample;
         sample.size = {240, 180};
         sample.previewSize = {120, 90};
         return makeDng(file, sample);
     }},
};

bool mapped(const QString &file)
{
    return readFile(QStringLiteral("/proc/self/maps")).contains(file.toUtf8());
}

// The modules of the table mapped into this process.
QStringList mappedModules()
{
    QStringList modules;
    for (const Readers::Reader &reader : Readers::readerTable())
        if (reader.module && mapped(Readers::moduleFile(reader.module))) modules << reader.module;
    return modules;
}

void rendersEachFormatThroughItsOwnModule()
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    // As a worker grants it (an AV1 decoder's threads count).
    QImageReader::setAllocationLimit(1024);
    for (const Sample &sample : samples)
    {
        SCOPED_TRACE(sample.file);
        const QString file = run.filePath(sample.file);
        ASSERT_TRUE(sample.make(run.path(), file));
        // Nothing loaded before its first file, a base format's file
        // loading none.
        QStringList before = mappedModules();
        QByteArray png;
        QBuffer buffer(&png);
        ThumbUtil::Failure why = ThumbUtil::Failure::None;
        ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &buffer, 48, 48, &why))
            << ThumbUtil::failureText(why).toStdString();
        EXPECT_FALSE(QImage::fromData(png).isNull());
        const QStringList after = mappedModules();
        if (sample.module && !before.contains(sample.module)) before << sample.module;
        before.sort();
        QStringList sorted = after;
        sorted.sort();
        EXPECT_EQ(sorted, before);
        // The base formats come first: none of them maps a module's library,
        // nor fontconfig's caches (its library comes with the framework's).
        if (!sample.module)
        {
            for (const char *library : {"/libheif.", "/libjxl.", "/libpoppler", "/libraw",
                                        "/librsvg", "/libpango", "/libcairo.", "/fontconfig/"})
                EXPECT_FALSE(mapped(library)) << library;
        }
    }
}

TEST(ReaderModules, EachFormatMapsItsOwnModuleWhenItsFirstFileArrives)
{
    // In a child that ends as a render worker does, without exit handlers:
    // the leak checker's walk of the threads' dynamic TLS at exit stumbles
    // over the blocks of libraries loaded after threads started (a fault
    // of the sanitizer's runtime, not of the modules).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rendersEachFormatThroughItsOwnModule();
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ReaderModules, AnInstallWithoutOneGivesItsReasonAndEveryOtherFormatRenders)
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    const QString prefix = run.filePath("prefix");
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(runTool(QStringLiteral(QUARNEL_CMAKE_COMMAND),
                      {"--install", QUARNEL_BINARY_DIR, "--prefix", prefix}, &out, &err),
              0)
        << err.constData();
    const QString removed = prefix + "/lib/duvadad/readers/heif.so";
    ASSERT_TRUE(QFile::remove(removed));
    const QString removedSvg = prefix + "/lib/duvadad/readers/svg.so";
    ASSERT_TRUE(QFile::remove(removedSvg));
    run.setProgram(prefix + "/bin/duvadad");
    // A server that is not there: --check lists its local lines.
    ASSERT_TRUE(
        run.write("thumbconfig.json", R"({"settings": {"connection": {"port": "127.0.0.1:1"}}})"));
    for (const Sample &sample : samples)
    {
        SCOPED_TRACE(sample.file);
        const QString file = run.filePath(sample.file);
        ASSERT_TRUE(sample.make(run.path(), file));
        const DuvadadResult result = run.run({"-c", "thumbconfig.json", "-test", file});
        const QString kind = QFileInfo(file).suffix().toUpper();
        const QByteArray expected =
            QByteArray(sample.module) == "heif" || QByteArray(sample.module) == "svg"
                ? "cannot read it: no reader installed for " + kind.toUtf8() + " files)\n"
                : QByteArray("the image readers read it");
        EXPECT_TRUE(result.out.contains(expected))
            << result.out.constData() << result.err.constData();
        EXPECT_EQ(result.exitCode, 1);
    }
    const DuvadadResult check = run.run({"-c", "thumbconfig.json", "--check"});
    const QString line = check.outLines().filter("image readers:").value(0);
    EXPECT_TRUE(line.startsWith("[warning] image readers: modules raw, jxl, pdf in " + prefix))
        << check.out.constData();
    EXPECT_TRUE(line.contains("not loaded: svg (" + removedSvg + " is missing), heif (" + removed +
                              " is missing)"))
        << line.toStdString();
}

} // namespace

} // namespace readermodules_test
