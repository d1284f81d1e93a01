// PDF and SVG previews through the real daemon against the test server:
// each preview against the format's own reference renderer at the
// preview's size (rsvg-convert -w W -h H -b white, pdftoppm -scale-to-x W
// -scale-to-y H), flattened on white, within 2% RMSE: text in several
// families, sizes and weights, style sheets, filters, masks, patterns,
// markers and clip paths, a PDF's text in standard fonts it does not embed;
// and the older cases against the renderers' pictures reduced by
// ImageMagick's `-thumbnail`, within 3%. The reasons of the files that get
// none (encrypted, without a page, cut, a million elements, a `<use>` chain
// or recursion, an external entity, an entity bomb), the next file
// rendered after each; a page of 200 by 200 inches rendered at the box's
// scale; nothing a file names outside itself (a local picture, a style
// sheet, a program to launch) is read or run. The PDFs are written here
// byte by byte (ImageMagick's PDF writer is switched off by Debian's
// policy), encrypted by qpdf; the SVGs are written here and compressed by
// gzip.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "daemon/readers/readermodule.h"
#include "daemon/readers/svgpreview.h"
#include "engineserver_fixture.h"
#include "imagecompare_fixture.h"
#include "tools_fixture.h"

namespace documentpreviews_test
{

using namespace DaemonTest;

namespace
{

// The SVG reader as a render worker has it, from its module; null when the
// module does not load.
std::unique_ptr<Readers::File> svgReader(const QString &file, const Readers::MessageSink &sink = {})
{
    const Readers::OpenFunction open = Readers::moduleOpen("svg");
    return open ? open(file, sink) : nullptr;
}

QByteArray streamOf(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// The drawing of every sample page: a red page, a blue block in its lower
// right and a yellow one in its upper left corner (which shows a turn or a
// mirror), in the page's own points.
QByteArray pageDrawing(double width, double height)
{
    const auto n = [](double v) { return QByteArray::number(v, 'f', 2); };
    return "0.85 0.1 0.1 rg 0 0 " + n(width) + " " + n(height) + " re f\n" + "0.1 0.2 0.8 rg " +
           n(width * 0.5) + " " + n(height * 0.1) + " " + n(width * 0.4) + " " + n(height * 0.4) +
           " re f\n" + "1 0.9 0 rg 0 " + n(height * 0.7) + " " + n(width * 0.3) + " " +
           n(height * 0.3) + " re f\n";
}

// A one-page PDF of width by height points with that drawing; extra goes
// into the page's dictionary, more objects after the page's four.
QByteArray pagePdf(double width, double height, const QByteArray &extra = QByteArray(),
                   const QList<QByteArray> &more = {}, const QByteArray &catalogExtra = {})
{
    const QByteArray box =
        "[0 0 " + QByteArray::number(width) + " " + QByteArray::number(height) + "]";
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                                     " /Contents 4 0 R " + extra + ">>",
                                 streamOf("", pageDrawing(width, height))};
    objects << more;
    return pdfOf(objects);
}

bool writePdf(const QString &file, const QByteArray &pdf)
{
    return writeFile(file, pdf);
}

// The samples, each made at file.

bool letterPdf(const QString &file)
{
    return writePdf(file, pagePdf(612, 792));
}

bool turnedPdf(const QString &file)
{
    return writePdf(file, pagePdf(612, 792, "/Rotate 90 "));
}

bool smallPdf(const QString &file)
{
    return writePdf(file, pagePdf(100, 60));
}

// A page of 200 by 200 inches.
bool hugePagePdf(const QString &file)
{
    return writePdf(file, pagePdf(14400, 14400));
}

bool encryptedPdf(const QString &file)
{
    return writePdf(file + ".plain.pdf", pagePdf(612, 792)) &&
           runTool("qpdf",
                   {"--encrypt", "reader", "owner", "256", "--", file + ".plain.pdf", file}) == 0;
}

// Encrypted, but with an empty password to open it (restrictions only).
bool ownerOnlyPdf(const QString &file)
{
    return writePdf(file + ".plain.pdf", pagePdf(612, 792)) &&
           runTool("qpdf", {"--encrypt", "", "owner", "256", "--", file + ".plain.pdf", file}) == 0;
}

bool pagelessPdf(const QString &file)
{
    return writePdf(
        file, pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
}

bool cutPdf(const QString &file)
{
    return writePdf(file, pagePdf(612, 792).left(40));
}

// Names outside itself what a viewer would fetch or run: an image whose
// samples the stream says are in a local file (a red square; its own bytes
// are the blue of the block it covers), a script run at opening, a program
// launched, a web link. The preview is the plain page's.
bool outsideReferencesPdf(const QString &file, const QString &red, const QString &marker)
{
    QByteArray samples;
    QByteArray blue;
    for (int i = 0; i < 4; ++i)
    {
        samples += QByteArray("\xff\x00\x00", 3);
        blue += QByteArray("\x19\x33\xcc", 3);
    }
    if (!writeFile(red, samples)) return false;
    const QByteArray launcher = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    if (!writeFile(red + ".sh", launcher) ||
        !QFile::setPermissions(red + ".sh", QFile::ReadOwner | QFile::ExeOwner))
        return false;
    const QByteArray image = streamOf("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                      "/BitsPerComponent 8 /ColorSpace /DeviceRGB /F (" +
                                          red.toUtf8() + ")",
                                      blue);
    const QByteArray drawing = pageDrawing(612, 792) + "q 240 0 0 240 310 85 cm /Red Do Q\n";
    return writePdf(
        file,
        pdfOf({"<< /Type /Catalog /Pages 2 0 R /OpenAction 6 0 R >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /XObject << /Red 5 0 R >> >> /Annots [7 0 R] /AA << /O 8 0 R >> >>",
               streamOf("", drawing), image,
               "<< /S /JavaScript /JS (app.launchURL\\('http://127.0.0.1:9/'\\);) /Next 8 0 R >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 612 792] /Border [0 0 0] /A << /S /URI "
               "/URI "
               "(http://127.0.0.1:9/) >> >>",
               "<< /S /Launch /F (" + red.toUtf8() + ".sh) >>"}));
}

// An SVG of width by height: a gradient page, a blue circle, a yellow
// block in its upper left corner, a translucent band.
QByteArray svgDrawing(const QByteArray &rootAttributes, const QByteArray &more = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
           rootAttributes +
           ">\n"
           "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\"#e02020\"/><stop offset=\"1\" "
           "stop-color=\"#20a040\"/></linearGradient></defs>\n"
           "<rect x=\"0\" y=\"0\" width=\"400\" height=\"300\" fill=\"url(#g)\"/>\n"
           "<circle cx=\"260\" cy=\"180\" r=\"90\" fill=\"#2040c0\"/>\n"
           "<rect x=\"0\" y=\"0\" width=\"120\" height=\"80\" fill=\"#ffe000\"/>\n"
           "<rect x=\"40\" y=\"200\" width=\"320\" height=\"40\" fill=\"#000000\" "
           "fill-opacity=\"0.4\"/>\n" +
           more + "</svg>\n";
}

bool plainSvg(const QString &file)
{
    return writeFile(file, svgDrawing("width=\"400\" height=\"300\""));
}

// Sized by its viewBox alone, in other units than pixels.
bool viewBoxSvg(const QString &file)
{
    return writeFile(file, svgDrawing("viewBox=\"0 0 400 300\""));
}

// With a transparent part: the preview keeps its alpha.
bool translucentSvg(const QString &file)
{
    return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" "
                           "height=\"300\"><circle cx=\"150\" cy=\"150\" r=\"120\" "
                           "fill=\"#3060d0\" fill-opacity=\"0.7\"/></svg>\n");
}

bool compressedSvg(const QString &file)
{
    QByteArray out;
    return plainSvg(file + ".plain.svg") &&
           runTool("gzip", {"-9", "-n", "-c", file + ".plain.svg"}, &out) == 0 &&
           writeFile(file, out);
}

bool cutSvg(const QString &file)
{
    return writeFile(file, svgDrawing("width=\"400\" height=\"300\"").left(300));
}

// 10^6 elements in a few MB.
bool millionElementsSvg(const QString &file)
{
    QByteArray body;
    body.reserve(5 * 1000 * 1000);
    for (int i = 0; i < 1000 * 1000; ++i)
        body += "<g/>";
    return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
                           "height=\"100\">" +
                               body + "</svg>");
}

// 70 MiB of SVG (a comment of blanks) in a gzip of some 70 KiB.
bool inflatingBombSvg(const QString &file)
{
    const char *script = "import gzip, sys\n"
                         "f = gzip.open(sys.argv[1], 'wb', 9)\n"
                         "f.write(b'<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
                         "height=\"9\"><!--')\n"
                         "for _ in range(70): f.write(b' ' * 1048576)\n"
                         "f.write(b'--></svg>')\n"
                         "f.close()\n";
    return runTool(python3(), {"-c", script, file}) == 0;
}

// A viewBox of 10^9 units a side, drawn on.
bool hugeViewBoxSvg(const QString &file)
{
    return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "viewBox=\"0 0 1000000000 1000000000\"><rect width=\"500000000\" "
                           "height=\"1000000000\" fill=\"#2040c0\"/></svg>\n");
}

// Text in several families (one missing, which falls back), sizes, weights
// and styles; a CSS font rule; tspan, textPath, and text inside <use> and
// <symbol>.
QByteArray wordsDrawing()
{
    return svgDrawing(
        "width=\"400\" height=\"300\"",
        "<style>.title { font: bold 44px serif; fill: #102060 }</style>\n"
        "<defs><path id=\"curve\" d=\"M 20 280 Q 200 180 380 280\"/>"
        "<symbol id=\"badge\" viewBox=\"0 0 100 40\"><rect width=\"100\" height=\"40\" "
        "rx=\"8\" fill=\"#ffffff\"/><text x=\"50\" y=\"28\" text-anchor=\"middle\" "
        "font-family=\"monospace\" font-size=\"22\">v2.1</text></symbol>"
        "<g id=\"label\"><text font-family=\"DejaVu Sans\" font-size=\"18\" "
        "font-style=\"italic\">label</text></g></defs>\n"
        "<text class=\"title\" x=\"16\" y=\"60\">Headline</text>\n"
        "<text x=\"16\" y=\"110\" font-family=\"sans-serif\" font-size=\"30\">Plain <tspan "
        "font-weight=\"bold\" fill=\"#c00000\">bold</tspan> <tspan font-size=\"16\" "
        "dy=\"-10\">small</tspan></text>\n"
        "<text x=\"16\" y=\"160\" font-family=\"No Such Family, serif\" font-size=\"26\" "
        "font-weight=\"300\">Fallback \xce\xb1\xce\xb2\xce\xb3 \xd0\xb6\xd0\xb7</text>\n"
        "<text font-family=\"sans-serif\" font-size=\"20\" fill=\"#ffffff\"><textPath "
        "href=\"#curve\">along the curve of the page</textPath></text>\n"
        "<use href=\"#badge\" x=\"270\" y=\"10\" width=\"120\" height=\"48\"/>\n"
        "<use href=\"#label\" x=\"300\" y=\"200\"/>\n");
}

bool wordsSvg(const QString &file)
{
    return writeFile(file, wordsDrawing());
}

bool compressedWordsSvg(const QString &file)
{
    QByteArray out;
    return writeFile(file + ".plain.svg", wordsDrawing()) &&
           runTool("gzip", {"-9", "-n", "-c", file + ".plain.svg"}, &out) == 0 &&
           writeFile(file, out);
}

// A style sheet with classes and an id, and style= attributes.
bool styledSvg(const QString &file)
{
    return writeFile(
        file, svgDrawing("width=\"400\" height=\"300\"",
                         "<style type=\"text/css\"><![CDATA[ .outlined { fill: none; stroke: "
                         "#ffffff; stroke-width: 12; stroke-dasharray: 20 8 } "
                         "#solid { fill: #60c0ff } g.faded > * { opacity: 0.5 } ]]></style>\n"
                         "<circle class=\"outlined\" cx=\"200\" cy=\"150\" r=\"100\"/>\n"
                         "<rect id=\"solid\" x=\"250\" y=\"20\" width=\"120\" height=\"60\"/>\n"
                         "<g class=\"faded\"><rect x=\"20\" y=\"220\" width=\"100\" "
                         "height=\"60\" style=\"fill: #ff00ff; stroke: #000; stroke-width: "
                         "4\"/></g>\n"));
}

// A blur and two drop shadows (offset, blur and merge; a flood composited
// into the blurred alpha and blended under).
bool filteredSvg(const QString &file)
{
    return writeFile(
        file, svgDrawing("width=\"400\" height=\"300\"",
                         "<defs><filter id=\"blur\"><feGaussianBlur stdDeviation=\"6\"/></filter>"
                         "<filter id=\"drop\" x=\"-20%\" y=\"-20%\" width=\"150%\" "
                         "height=\"150%\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"4\"/>"
                         "<feOffset dx=\"8\" dy=\"8\" result=\"blurred\"/><feFlood "
                         "flood-color=\"#000000\" flood-opacity=\"0.6\"/><feComposite "
                         "in2=\"blurred\" operator=\"in\"/><feBlend in=\"SourceGraphic\" "
                         "mode=\"normal\"/></filter>"
                         "<filter id=\"merged\"><feOffset in=\"SourceAlpha\" dx=\"6\" "
                         "dy=\"6\"/><feGaussianBlur stdDeviation=\"3\" result=\"shadow\"/>"
                         "<feMerge><feMergeNode in=\"shadow\"/><feMergeNode "
                         "in=\"SourceGraphic\"/></feMerge></filter></defs>\n"
                         "<circle cx=\"90\" cy=\"200\" r=\"50\" fill=\"#ffffff\" "
                         "filter=\"url(#blur)\"/>\n"
                         "<rect x=\"180\" y=\"40\" width=\"120\" height=\"80\" fill=\"#f0a000\" "
                         "filter=\"url(#drop)\"/>\n"
                         "<rect x=\"200\" y=\"170\" width=\"140\" height=\"70\" "
                         "fill=\"#00c0a0\" filter=\"url(#merged)\"/>\n"));
}

// A mask, a pattern, markers and a clip path.
bool maskedSvg(const QString &file)
{
    return writeFile(
        file,
        svgDrawing("width=\"400\" height=\"300\"",
                   "<defs><mask id=\"fade\"><rect width=\"400\" height=\"300\" "
                   "fill=\"#ffffff\"/><circle cx=\"200\" cy=\"150\" r=\"60\" fill=\"#000000\"/>"
                   "</mask><pattern id=\"checks\" width=\"20\" height=\"20\" "
                   "patternUnits=\"userSpaceOnUse\"><rect width=\"10\" height=\"10\" "
                   "fill=\"#000000\"/><rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" "
                   "fill=\"#000000\"/></pattern><marker id=\"arrow\" viewBox=\"0 0 10 10\" "
                   "refX=\"5\" refY=\"5\" markerWidth=\"6\" markerHeight=\"6\" "
                   "orient=\"auto\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#ffff00\"/>"
                   "</marker><clipPath id=\"star\"><path d=\"M 300 20 L 330 110 L 250 55 L 350 "
                   "55 L 270 110 z\"/></clipPath></defs>\n"
                   "<rect x=\"100\" y=\"60\" width=\"200\" height=\"180\" "
                   "fill=\"url(#checks)\" mask=\"url(#fade)\"/>\n"
                   "<polyline points=\"20,280 120,200 220,270 320,190\" fill=\"none\" "
                   "stroke=\"#ffffff\" stroke-width=\"4\" marker-start=\"url(#arrow)\" "
                   "marker-mid=\"url(#arrow)\" marker-end=\"url(#arrow)\"/>\n"
                   "<rect x=\"240\" y=\"0\" width=\"160\" height=\"140\" fill=\"#ff00ff\" "
                   "clip-path=\"url(#star)\"/>\n"));
}

// A letter page with two lines in two of the standard fonts, neither
// embedded.
bool standardFontsPdf(const QString &file)
{
    const QByteArray text = "0 0 0 rg BT /F1 54 Tf 40 640 Td (Helvetica words) Tj ET\n"
                            "0.1 0.2 0.7 rg BT /F2 44 Tf 40 520 Td (Times Bold, 14 fonts) Tj ET\n"
                            "BT /F1 20 Tf 40 460 Td (The quick brown fox jumps over) Tj ET\n";
    return writePdf(
        file,
        pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
               streamOf("", text),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
               "/Encoding /WinAnsiEncoding >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold "
               "/Encoding /WinAnsiEncoding >>"}));
}

// A `<use>` chain of links, each the one before; the last is drawn.
QByteArray useChain(int links)
{
    QByteArray body = "<defs><rect id=\"u0\" width=\"10\" height=\"10\" fill=\"#00a000\"/>";
    body.reserve(links * 48);
    for (int i = 1; i < links; ++i)
        body += "<use id=\"u" + QByteArray::number(i) + "\" href=\"#u" + QByteArray::number(i - 1) +
                "\"/>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" + body +
           "</defs><use href=\"#u" + QByteArray::number(links - 1) + "\"/></svg>";
}

const QByteArray mutualUses = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                              "height=\"10\"><use id=\"a\" href=\"#b\"/><use id=\"b\" "
                              "href=\"#a\"/></svg>";

// An external entity naming a file that would draw red over the page.
QByteArray externalEntity(const QString &file)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY outside SYSTEM \"file://" +
           file.toUtf8() +
           "\">]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
           "&outside;</svg>";
}

// Nine levels of ten entities each: 10^9 bytes.
QByteArray billionLaughs()
{
    QByteArray declarations = "<!ENTITY l0 \"laugh\">";
    for (int level = 1; level <= 9; ++level)
    {
        QByteArray value;
        for (int i = 0; i < 10; ++i)
            value += "&l" + QByteArray::number(level - 1) + ";";
        declarations += "<!ENTITY l" + QByteArray::number(level) + " \"" + value + "\">";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [" + declarations +
           "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text "
           "y=\"9\">&l9;</text></svg>";
}

// The preview as the reference renderers draw it at the preview's own
// size, on white.
bool rsvgConvertAtSize(const QString &file, const QSize &size, const QString &reference)
{
    return runTool("rsvg-convert",
                   {"-w", QString::number(size.width()), "-h", QString::number(size.height()), "-b",
                    "white", "-o", reference, file}) == 0;
}

bool pdftoppmAtSize(const QString &file, const QSize &size, const QString &reference)
{
    return runTool("pdftoppm", {"-scale-to-x", QString::number(size.width()), "-scale-to-y",
                                QString::number(size.height()), "-png", "-singlefile", file,
                                reference + ".page"}) == 0 &&
           QFile::rename(reference + ".page.png", reference);
}

// The preview flattened on white against the reference's picture.
double flattenedDifference(const QString &ours, const QString &reference)
{
    const QString flat = ours + ".flat.png";
    if (!magick({ours, "-background", "white", "-flatten", "png:" + flat})) return 1;
    return rmse(readRgba(flat), readRgba(reference));
}

// The rows of the comparison run: each sample at its depot name, and its
// reference decoder, which writes its picture of the file to reference.
struct PreviewCase
{
    const char *name;
    const char *file; // its depot name
    bool (*make)(const QString &file);
    bool (*reference)(const QString &file, const QString &reference);
    const char *identified; // the stored preview, as identify names it
    bool alpha;
};

bool pdftoppm(const QString &file, const QString &reference)
{
    return runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", file, reference + ".page"}) ==
               0 &&
           QFile::rename(reference + ".page.png", reference);
}

// A page too large for 72 dpi: pdftoppm at the box's scale.
bool pdftoppmInBox(const QString &file, const QString &reference)
{
    return runTool("pdftoppm",
                   {"-scale-to", "160", "-png", "-singlefile", file, reference + ".page"}) == 0 &&
           QFile::rename(reference + ".page.png", reference);
}

bool rsvgConvert(const QString &file, const QString &reference)
{
    return runTool("rsvg-convert", {"-o", reference, file}) == 0;
}

// The preview against ImageMagick's thumbnail of the reference decoder's
// picture, reduced to the preview's size (ImageMagick rounds a side where
// the daemon rounds down).
double differenceFrom(const QString &ours, const QString &decoded)
{
    const Rgba a = readRgba(ours);
    const QString theirs = decoded + ".thumbnail.png";
    if (!magick({decoded, "-thumbnail",
                 QStringLiteral("%1x%2!").arg(a.size.width()).arg(a.size.height()),
                 "png:" + theirs}))
        return 1;
    return rmse(a, readRgba(theirs));
}

// rsvg-convert of the uncompressed document.
bool rsvgConvertPlain(const QString &file, const QString &reference)
{
    return rsvgConvert(file + ".plain.svg", reference);
}

const PreviewCase previewCases[] = {
    {"letter page", "letter.pdf", &letterPdf, &pdftoppm, "PNG 124 160", false},
    {"page turned by its /Rotate", "turned.pdf", &turnedPdf, &pdftoppm, "PNG 160 124", false},
    {"page smaller than the box", "small.pdf", &smallPdf, &pdftoppm, "PNG 100 60", false},
    {"page of 200 by 200 inches", "huge-page.pdf", &hugePagePdf, &pdftoppmInBox, "PNG 160 160",
     false},
    {"encrypted without a password to open", "owner-only.pdf", &ownerOnlyPdf, &pdftoppm,
     "PNG 124 160", false},
    {"svg of width and height", "drawing.svg", &plainSvg, &rsvgConvert, "PNG 160 120", true},
    {"svg of a viewBox alone", "viewbox.svg", &viewBoxSvg, &rsvgConvert, "PNG 160 120", true},
    {"svg with transparency", "translucent.svg", &translucentSvg, &rsvgConvert, "PNG 160 160",
     true},
    {"compressed svg", "drawing.svgz", &compressedSvg, &rsvgConvertPlain, "PNG 160 120", true},
};

class DocumentPreviews : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(run.isValid());
        for (const char *tool : {"pdftoppm", "rsvg-convert", "qpdf", "gzip"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }

    QString local(const QString &name) const { return server.path(name); }

    void add(const QString &name) { server.addRevision("//depot/docs/" + name, local(name), 1); }

    // Runs the daemon once over change 1; its report lines.
    DuvadadResult runDaemon(const QJsonArray &conversions = QJsonArray())
    {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        EXPECT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
        const DuvadadResult result = run.run({"-v", "-n", "1"});
        EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
        return result;
    }

    // The stored preview of a depot name, written to a local file.
    QString storedPreview(const QString &name)
    {
        const QString hex = server.thumbnails().value("//depot/docs/" + name + "#1");
        if (hex.isEmpty()) return QString();
        const QString file = local(name) + ".ours.png";
        return writeFile(file, QByteArray::fromHex(hex.toLatin1())) ? file : QString();
    }

    EngineServer server;
    DuvadadRun run;
};

} // namespace

TEST_F(DocumentPreviews, MatchTheirReferenceDecoders)
{
    for (const PreviewCase &c : previewCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(local(c.file)));
        add(QLatin1String(c.file));
    }
    const DuvadadResult result = runDaemon();
    for (const PreviewCase &c : previewCases)
    {
        SCOPED_TRACE(c.name);
        const QString ours = storedPreview(QLatin1String(c.file));
        ASSERT_FALSE(ours.isEmpty()) << result.out.constData();
        const QString decoded = local(c.file) + ".reference.png";
        ASSERT_TRUE(c.reference(local(c.file), decoded));
        EXPECT_EQ(identify(ours), QLatin1String(c.identified));
        EXPECT_LT(differenceFrom(ours, decoded), 0.03);
        // An opaque page has no alpha to store.
        QByteArray channels;
        ASSERT_EQ(runTool("identify", {"-format", "%[channels]", ours}, &channels), 0);
        EXPECT_EQ(channels.trimmed().endsWith("a"), c.alpha) << channels.constData();
    }
}

// Drawn as the reference renderers draw the file at the preview's size:
// text, style sheets, filters, masks and the rest, a PDF's standard fonts.
TEST_F(DocumentPreviews, DrawAsTheReferenceRenderersDrawAtTheirSize)
{
    struct Case
    {
        const char *name;
        const char *file;
        bool (*make)(const QString &file);
        bool (*reference)(const QString &file, const QSize &size, const QString &reference);
        const char *identified;
    };
    const Case cases[] = {
        {"text in families, sizes and weights", "words.svg", &wordsSvg, &rsvgConvertAtSize,
         "PNG 160 120"},
        {"a style sheet and style attributes", "styled.svg", &styledSvg, &rsvgConvertAtSize,
         "PNG 160 120"},
        {"blur and drop shadows", "filtered.svg", &filteredSvg, &rsvgConvertAtSize, "PNG 160 120"},
        {"a mask, a pattern, markers and a clip path", "masked.svg", &maskedSvg, &rsvgConvertAtSize,
         "PNG 160 120"},
        {"a viewBox without a size", "viewbox.svg", &viewBoxSvg, &rsvgConvertAtSize, "PNG 160 120"},
        {"compressed, with text", "words.svgz", &compressedWordsSvg, &rsvgConvertAtSize,
         "PNG 160 120"},
        {"two standard fonts, not embedded", "fonts.pdf", &standardFontsPdf, &pdftoppmAtSize,
         "PNG 124 160"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(local(c.file)));
        add(QLatin1String(c.file));
    }
    const DuvadadResult result = runDaemon();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString ours = storedPreview(QLatin1String(c.file));
        ASSERT_FALSE(ours.isEmpty()) << result.out.constData();
        ASSERT_EQ(identify(ours), QLatin1String(c.identified));
        const QString reference = local(c.file) + ".reference.png";
        ASSERT_TRUE(c.reference(local(c.file), readRgba(ours).size, reference));
        EXPECT_LE(flattenedDifference(ours, reference), 0.02);
    }
}

// Each file that gets no preview says why, and the file after it in the
// same run is rendered.
TEST_F(DocumentPreviews, FilesWithoutAPreviewSayWhy)
{
    struct Case
    {
        const char *file;
        bool (*make)(const QString &file);
        const char *reason;
    };
    const Case cases[] = {
        {"locked.pdf", &encryptedPdf, "(encrypted, it needs a password)"},
        {"pageless.pdf", &pagelessPdf, "(a document without a page)"},
        {"cut.pdf", &cutPdf, "(cut or corrupt)"},
        {"cut.svg", &cutSvg, "(cut or corrupt)"},
        {"million.svg", &millionElementsSvg, "(too large)"},
        {"inflating.svgz", &inflatingBombSvg, "(too large)"},
        {"empty.svg", [](const QString &file) { return writeFile(file, QByteArray()); },
         "(not an image)"},
        {"empty.pdf", [](const QString &file) { return writeFile(file, QByteArray()); },
         "(not an image)"},
        {"chain.svg", [](const QString &file) { return writeFile(file, useChain(100000)); },
         "(too large)"},
        {"recursion.svg", [](const QString &file) { return writeFile(file, mutualUses); },
         "(too large)"},
        {"entity.svg",
         [](const QString &file)
         {
             return writeFile(file + ".red.xml",
                              "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>") &&
                    writeFile(file, externalEntity(file + ".red.xml"));
         },
         "(cut or corrupt)"},
        {"laughs.svg", [](const QString &file) { return writeFile(file, billionLaughs()); },
         "(too large)"},
        // 20 MB of words, which Pango would lay out in some 8 GB.
        {"words.svg",
         [](const QString &file)
         {
             return writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                                    "height=\"10\"><text y=\"9\">" +
                                        QByteArray("word ").repeated(4 * 1000 * 1000) +
                                        "</text></svg>");
         },
         "(too large)"},
        // XML, but no SVG: not the framework's SVG reader's either.
        {"page.svg",
         [](const QString &file) { return writeFile(file, "<?xml version=\"1.0\"?><html/>"); },
         "(not an image)"},
    };
    // Named so that each sorts before a good file of its own.
    for (const Case &c : cases)
    {
        ASSERT_TRUE(c.make(local(c.file))) << c.file;
        add(QLatin1String(c.file));
        const QString next = QLatin1String(c.file) + ".next.svg";
        ASSERT_TRUE(plainSvg(local(next)));
        add(next);
    }
    const DuvadadResult result = runDaemon();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        const QStringList lines =
            result.outLines().filter("//depot/docs/" + QLatin1String(c.file) + "#1)");
        ASSERT_EQ(lines.size(), 1) << result.out.constData();
        EXPECT_TRUE(lines.first().startsWith("Can't convert image file "));
        EXPECT_TRUE(lines.first().endsWith(QLatin1String(c.reason))) << lines.first().toStdString();
        EXPECT_EQ(identify(storedPreview(QLatin1String(c.file) + ".next.svg")),
                  QStringLiteral("PNG 160 120"));
    }
}

// A viewBox of 10^9 units is drawn at the box's scale like any other.
TEST_F(DocumentPreviews, AHugeViewBoxIsDrawnAtTheBoxsScale)
{
    ASSERT_TRUE(hugeViewBoxSvg(local("huge.svg")));
    add("huge.svg");
    runDaemon();
    const QString ours = storedPreview("huge.svg");
    ASSERT_EQ(identify(ours), QStringLiteral("PNG 160 160"));
    // Its left half blue, its right half transparent.
    QByteArray pixels;
    ASSERT_EQ(runTool("convert", {ours, "-crop", "1x1+40+80", "-crop", "+0+0", "txt:-"}, &pixels),
              0);
    EXPECT_TRUE(pixels.contains("#2040C0FF")) << pixels.constData();
    ASSERT_EQ(runTool("convert", {ours, "-crop", "1x1+120+80", "txt:-"}, &pixels), 0);
    EXPECT_TRUE(pixels.contains("none") || pixels.contains("#00000000")) << pixels.constData();
}

// What a document names outside itself is neither read nor run: its
// preview is the one of the same document without those names.
TEST_F(DocumentPreviews, NothingOutsideTheFileIsReadOrRun)
{
    // A red picture and a style sheet that paints everything red, on this
    // machine where the daemon runs.
    const QString red = run.filePath("red.png");
    ASSERT_TRUE(magick({"-size", "64x64", "xc:#ff0000", red}));
    const QString sheet = run.filePath("red.css");
    ASSERT_TRUE(writeFile(sheet, "rect, circle { fill: #ff0000 }\n"));
    const QByteArray nested = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" "
                              "height=\"64\"><image width=\"64\" height=\"64\" xlink:href=\"" +
                              red.toUtf8() + "\"/></svg>";
    const QByteArray outside = "<image x=\"0\" y=\"0\" width=\"400\" height=\"300\" xlink:href=\"" +
                               red.toUtf8() +
                               "\"/>\n<image x=\"0\" y=\"0\" width=\"400\" height=\"300\" "
                               "xlink:href=\"data:image/svg+xml;base64," +
                               nested.toBase64() + "\"/>\n";
    QByteArray svg = svgDrawing("width=\"400\" height=\"300\"", outside);
    svg.insert(svg.indexOf("<svg"),
               "<?xml-stylesheet type=\"text/css\" href=\"" + sheet.toUtf8() + "\"?>\n");
    ASSERT_TRUE(writeFile(local("outside.svg"), svg));
    add("outside.svg");
    ASSERT_TRUE(plainSvg(local("inside.svg")));
    add("inside.svg");
    const QString marker = run.filePath("launched");
    ASSERT_TRUE(outsideReferencesPdf(local("outside.pdf"), run.filePath("red.rgb"), marker));
    add("outside.pdf");
    ASSERT_TRUE(letterPdf(local("inside.pdf")));
    add("inside.pdf");
    const DuvadadResult result = runDaemon();

    struct Case
    {
        const char *file;
        const char *plain; // the same without what it names outside
        bool (*reference)(const QString &file, const QString &reference);
    };
    for (const Case &c : {Case{"outside.svg", "inside.svg", &rsvgConvert},
                          Case{"outside.pdf", "inside.pdf", &pdftoppm}})
    {
        SCOPED_TRACE(c.file);
        const QString ours = storedPreview(QLatin1String(c.file));
        ASSERT_FALSE(ours.isEmpty()) << result.out.constData();
        const QString decoded = local(c.plain) + ".reference.png";
        ASSERT_TRUE(c.reference(local(c.plain), decoded));
        EXPECT_EQ(identify(ours), identify(storedPreview(QLatin1String(c.plain))));
        EXPECT_LT(differenceFrom(ours, decoded), 0.03);
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// A configured conversion for a suffix takes it over from the daemon's own
// reader: the converter's picture is stored, not the page or the drawing.
TEST_F(DocumentPreviews, AConversionTakesItsSuffixesOver)
{
    ASSERT_TRUE(letterPdf(local("taken.pdf")));
    add("taken.pdf");
    ASSERT_TRUE(plainSvg(local("taken.svg")));
    add("taken.svg");
    const QJsonArray conversions{
        converterScript(run, "pdf", "convert -size 20x10 xc:white \"$2\"\n"),
        converterScript(run, "svg", "convert -size 30x10 xc:white \"$2\"\n")};
    runDaemon(conversions);
    EXPECT_EQ(identify(storedPreview("taken.pdf")), QStringLiteral("PNG 20 10"));
    EXPECT_EQ(identify(storedPreview("taken.svg")), QStringLiteral("PNG 30 10"));
}

// The bounds the reader checks before librsvg renders, each against the
// real library: a document past one is "too large", one within them is
// drawn.
TEST(SvgReader, ChecksItsBoundsBeforeTheRender)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString red = folder.filePath("red.xml");
    ASSERT_TRUE(writeFile(red, "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>"));
    const auto svg = [](const QByteArray &body)
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" + body +
               "</svg>";
    };
    QByteArray fan = "<defs><rect id=\"g0\" width=\"1\" height=\"1\"/>";
    for (int i = 1; i < 24; ++i)
        fan += "<g id=\"g" + QByteArray::number(i) + "\"><use href=\"#g" +
               QByteArray::number(i - 1) + "\"/><use href=\"#g" + QByteArray::number(i - 1) +
               "\"/></g>";
    fan += "</defs><use href=\"#g23\"/>";
    struct Case
    {
        const char *name;
        QByteArray document;
        Readers::Failure failure; // None: drawn
    };
    const Case cases[] = {
        {"a chain of 100 links", useChain(100), Readers::Failure::None},
        {"a chain past the bound", useChain(SvgPreview::mostDrawnDepth + 10),
         Readers::Failure::TooLarge},
        {"links that draw 2^23 elements", svg(fan), Readers::Failure::TooLarge},
        {"mutual recursion", mutualUses, Readers::Failure::TooLarge},
        {"a use of its own group",
         svg("<g id=\"self\"><rect width=\"5\" height=\"5\"/><use href=\"#self\"/></g>"),
         Readers::Failure::TooLarge},
        {"a pattern's fill that names the pattern",
         svg("<pattern id=\"p\" width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\" "
             "fill=\"url(#p)\"/></pattern><rect width=\"10\" height=\"10\" fill=\"url(#p)\"/>"),
         Readers::Failure::TooLarge},
        {"a link to its own root", svg("<a href=\"#top\"><rect width=\"5\" height=\"5\"/></a>"),
         Readers::Failure::None},
        {"nesting past the parser's depth",
         svg(QByteArray("<g>").repeated(SvgPreview::mostDepth) +
             QByteArray("</g>").repeated(SvgPreview::mostDepth)),
         Readers::Failure::TooLarge},
        {"small entities, as an illustration program writes its namespace",
         "<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\"><!ENTITY c "
         "\"#00ff00\">]><svg xmlns=\"&ns;\" width=\"10\" height=\"10\"><rect width=\"9\" "
         "fill=\"&c;\" height=\"9\"/></svg>",
         Readers::Failure::None},
        {"billion laughs", billionLaughs(), Readers::Failure::TooLarge},
        {"an entity of 100 KiB named twenty times",
         "<!DOCTYPE svg [<!ENTITY w \"" + QByteArray(100 * 1024, 'w') + "\">]>" +
             svg("<text>" + QByteArray("&w;").repeated(20) + "</text>"),
         Readers::Failure::TooLarge},
        {"an external entity", externalEntity(red), Readers::Failure::Corrupt},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = folder.filePath("case.svg");
        ASSERT_TRUE(writeFile(file, c.document));
        const std::unique_ptr<Readers::File> reader = svgReader(file);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->header(), Readers::File::Header::Readable);
        const QImage image = reader->read(Readers::Scale{QSize(10, 10), QSize(10, 10)});
        EXPECT_EQ(image.isNull(), c.failure != Readers::Failure::None);
        if (image.isNull())
        {
            EXPECT_EQ(reader->readFailure(), c.failure);
        }
    }
}

// What librsvg says of a file it refuses reaches that file's sink (here a
// document the framework's XML reader takes, but libxml2 does not: a
// prefix of no declared namespace), and the reason is the file's.
TEST(SvgReader, LibrsvgsComplaintGoesToTheFilesSink)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("bytes.svg");
    ASSERT_TRUE(writeFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                                "height=\"10\"><foo:bar/></svg>"));
    QStringList messages;
    const std::unique_ptr<Readers::File> reader =
        svgReader(file, [&messages](int, const QString &text) { messages << text; });
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->header(), Readers::File::Header::Readable);
    EXPECT_TRUE(reader->read(Readers::Scale{QSize(10, 10), QSize(10, 10)}).isNull());
    EXPECT_EQ(reader->readFailure(), Readers::Failure::Corrupt);
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.first().startsWith("librsvg: ")) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains("foo")) << messages.first().toStdString();
}

// Nothing outside the document is drawn, whatever names it: the render is
// the one of the same document without those names, to the pixel, while a
// picture of its own (a data: address) is drawn.
TEST(SvgReader, DrawsNothingFromOutsideTheDocument)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray png;
    ASSERT_EQ(runTool("convert", {"-size", "8x8", "xc:red", "png:-"}, &png), 0);
    const QString picture = folder.filePath("picture.png");
    ASSERT_TRUE(writeFile(picture, png));
    const QString sheet = folder.filePath("red.css");
    ASSERT_TRUE(writeFile(sheet, "rect { fill: #ff0000 }\n"));
    const QString drawing = folder.filePath("red.svg");
    ASSERT_TRUE(writeFile(drawing, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"r\" "
                                   "width=\"40\" height=\"30\" fill=\"#ff0000\"/></svg>"));
    const QByteArray nested = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
                              "height=\"30\"><image width=\"40\" height=\"30\" xlink:href=\"" +
                              picture.toUtf8() + "\"/></svg>";
    const auto image = [](const QByteArray &address)
    { return "<image width=\"40\" height=\"30\" xlink:href=\"" + address + "\"/>"; };
    struct Case
    {
        const char *name;
        QByteArray before; // ahead of the root
        QByteArray body;
        bool drawn;
    };
    const Case cases[] = {
        {"a local picture", "", image(picture.toUtf8()), false},
        {"a file address", "", image("file://" + picture.toUtf8()), false},
        {"a picture beside the file", "", image("picture.png"), false},
        {"a use of another file's element", "",
         "<use xlink:href=\"" + drawing.toUtf8() + "#r\"/><use xlink:href=\"red.svg#r\"/>", false},
        {"a style sheet instruction",
         "<?xml-stylesheet type=\"text/css\" href=\"" + sheet.toUtf8() + "\"?>\n", "", false},
        {"a style sheet import", "", "<style>@import url(\"" + sheet.toUtf8() + "\");</style>",
         false},
        {"an XInclude", "",
         "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + drawing.toUtf8() +
             "\" parse=\"xml\"/>",
         false},
        {"a nested document naming a local picture", "",
         image("data:image/svg+xml;base64," + nested.toBase64()), false},
        {"a network address", "", image("http://127.0.0.1:9/picture.png"), false},
        {"a picture of its own", "", image("data:image/png;base64," + png.toBase64()), true},
    };
    const auto render = [&folder](const QByteArray &document)
    {
        const QString file = folder.filePath("case.svg");
        if (!writeFile(file, document)) return QImage();
        const std::unique_ptr<Readers::File> reader = svgReader(file);
        if (!reader || reader->header() != Readers::File::Header::Readable) return QImage();
        return reader->read(Readers::Scale{QSize(40, 30), QSize(40, 30)});
    };
    const auto document = [](const QByteArray &before, const QByteArray &body)
    {
        return before +
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
               "height=\"30\"><rect width=\"40\" height=\"30\" fill=\"#2040c0\"/>" +
               body + "</svg>";
    };
    const QImage plain = render(document("", ""));
    ASSERT_FALSE(plain.isNull());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QImage drawn = render(document(c.before, c.body));
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn != plain, c.drawn);
    }
}

} // namespace documentpreviews_test
