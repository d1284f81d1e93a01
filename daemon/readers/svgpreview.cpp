// SvgPreview (see svgpreview.h). The header is read in a few buffers
// whatever the document's length, streaming from the file or through zlib:
// the plugin's own XML reader, set as the plugin sets it (namespace
// processing off, so names are read as the plugin matches them), reads the
// document's start up to its root element, and one pass over the bytes
// counts the elements (an XML reader holds a token whole, so a document of
// one long comment would cost it memory before any grant). The size is the
// plugin's own, from the root element alone; only a document whose size
// comes from its drawing (no width, height or viewBox) is given to the
// plugin whole for it, when it is small. After the grant the render reads
// the whole document with the same XML reader, which finds what names
// something outside the document: a processing instruction (the plugin reads
// the style sheet an "xml-stylesheet" one names, from any local path), and
// any "href" attribute that is neither a reference inside the document nor a
// data: picture of a raster format (the plugin reads an image's address as a
// local file, and a data: SVG as a document of its own); the document is
// rewritten without them (and without its text) and handed to the plugin
// from memory, never as a file, so that nothing is looked up beside it.

#include "daemon/readers/svgpreview.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

namespace SvgPreview
{

namespace
{

bool isGzip(const QByteArray &head)
{
    return head.size() >= 2 && uchar(head[0]) == 0x1f && uchar(head[1]) == 0x8b;
}

// The document as a device: the file itself, or the file inflated by zlib
// (gzip only), cut after limit bytes.
class DocumentDevice : public QIODevice
{
public:
    DocumentDevice(const QString &path, bool compressed, qint64 limit = mostDocumentBytes)
        : file(path), compressed(compressed), limit(limit)
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        if (compressed && inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return;
        inflating = compressed;
        open(QIODevice::ReadOnly);
    }
    ~DocumentDevice() override
    {
        if (inflating) inflateEnd(&stream);
    }
    DocumentDevice(const DocumentDevice &) = delete;
    DocumentDevice &operator=(const DocumentDevice &) = delete;

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended && QIODevice::bytesAvailable() == 0; }
    // The data stopped early: the compressed stream is cut or corrupt.
    bool broken() const { return failed; }
    bool overLimit() const { return over; }
    qint64 produced() const { return total; }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (ended || most <= 0) return ended ? -1 : 0;
        qint64 got = 0;
        if (!compressed)
        {
            got = file.read(data, most);
            if (got <= 0)
            {
                ended = true;
                return -1;
            }
        }
        else
            got = inflateInto(data, most);
        total += got;
        if (total > limit)
        {
            over = true;
            ended = true;
        }
        return got > 0 ? got : (ended ? -1 : 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 inflateInto(char *data, qint64 most)
    {
        stream.next_out = reinterpret_cast<Bytef *>(data);
        stream.avail_out = uInt(qMin<qint64>(most, 1 << 20));
        const uInt room = stream.avail_out;
        while (stream.avail_out == room && !ended)
        {
            if (stream.avail_in == 0)
            {
                const qint64 read = file.read(input, sizeof input);
                if (read <= 0)
                {
                    // The compressed stream ends before its end: cut.
                    failed = true;
                    ended = true;
                    break;
                }
                stream.next_in = reinterpret_cast<Bytef *>(input);
                stream.avail_in = uInt(read);
            }
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
            {
                failed = true;
                ended = true;
            }
        }
        return qint64(room - stream.avail_out);
    }

    QFile file;
    bool compressed;
    qint64 limit;
    bool inflating = false;
    z_stream stream = {};
    char input[64 * 1024];
    bool ended = false;
    bool failed = false;
    bool over = false;
    qint64 total = 0;
};

// A data: address as the plugin decodes it (the text after the last
// "base64,"), kept only when it holds a picture of a raster format. The
// framework's readers decode it under their allocation limit: a picture
// larger than the grant is left out.
bool keepsPicture(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1String("base64,"));
    if (at < 0) return true; // the plugin takes nothing from it
    const QByteArray data = QByteArray::fromBase64(address.mid(at + 7).toLatin1());
    return data.startsWith("\x89PNG") || data.startsWith("\xff\xd8\xff") ||
           data.startsWith("GIF8") || data.startsWith("BM") ||
           (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP");
}

bool isHref(QStringView name)
{
    return name.endsWith(QLatin1String("href"), Qt::CaseInsensitive);
}

// Whether the plugin would read something outside the document for this
// attribute of an element of that name (the plugin goes by the name without
// its prefix, as the reader gives it with namespace processing off).
bool namesOutside(QStringView element, const QXmlStreamAttribute &attribute)
{
    if (!isHref(attribute.qualifiedName())) return false;
    const QString value = attribute.value().toString().trimmed();
    if (value.startsWith(QLatin1String("data"))) return !keepsPicture(value);
    // An image's address is a file name to the plugin, "#" or not.
    if (element == QLatin1String("image")) return !value.isEmpty();
    return !value.startsWith(QLatin1Char('#')) && !value.isEmpty();
}

// Text, which the plugin lays out through the framework's font database:
// a render worker is a core application, which has none (the framework
// ends the process at the first text it lays out), so a drawing's text is
// left out of its preview.
bool isText(QStringView element)
{
    return element == QLatin1String("text") || element == QLatin1String("textArea");
}

// What the header read found: the root element, and the elements the
// plugin may build, counted in the bytes.
struct Scan
{
    Readers::File::Header header = Readers::File::Header::Corrupt;
    QXmlStreamAttributes root;
    qint64 elements = 0;
    qint64 textBytes = 0;
};

// The root must come within this much of the document.
constexpr qint64 mostPrologueBytes = 1024 * 1024;

// The root element, read by the plugin's XML reader from the start of the
// document alone (a reader holds a token whole, so not the whole document
// before any grant).
void readRoot(const QString &path, bool compressed, Scan *scan)
{
    DocumentDevice device(path, compressed, mostPrologueBytes);
    if (!device.isOpen()) return;
    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement)
        {
            scan->root = xml.attributes();
            scan->header = xml.name() == QLatin1String("svg") ? Readers::File::Header::Readable
                                                              : Readers::File::Header::NotAnImage;
            return;
        }
    // No root: a cut file, or none of this reader's.
    scan->header = device.overLimit() ? Readers::File::Header::TooLarge
                   : xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || device.broken()
                       ? Readers::File::Header::Corrupt
                       : Readers::File::Header::NotAnImage;
}

// The elements in the bytes: a "<" before a name (or before a zero byte, in
// UTF-16), in a few buffers whatever the document's length. Markup in a
// comment counts too: the count is an upper bound.
void countElements(const QString &path, bool compressed, Scan *scan)
{
    DocumentDevice device(path, compressed);
    if (!device.isOpen()) return;
    char buffer[64 * 1024];
    bool afterOpen = false;
    for (;;)
    {
        const qint64 got = device.read(buffer, sizeof buffer);
        if (got <= 0) break;
        for (qint64 i = 0; i < got; ++i)
        {
            const uchar c = uchar(buffer[i]);
            if (afterOpen && (c == 0 || c == '_' || c == ':' || unsigned((c | 0x20) - 'a') < 26u))
                ++scan->elements;
            afterOpen = c == '<';
        }
    }
    scan->textBytes = device.produced();
    if (device.overLimit())
        scan->header = Readers::File::Header::TooLarge;
    else if (device.broken())
        scan->header = Readers::File::Header::Corrupt;
}

// The whole pass of the plugin's XML reader over the document, after the
// grant: whether it is well-formed, not nested beyond mostDepth, and whether
// it names anything outside itself (or holds text).
struct Check
{
    bool wellFormed = false;
    bool rewrite = false;
};

Check checkDocument(const QByteArray &text)
{
    Check check;
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    int depth = 0;
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::ProcessingInstruction)
            check.rewrite = true;
        else if (token == QXmlStreamReader::StartElement)
        {
            if (++depth > mostDepth) return check;
            if (isText(xml.name())) check.rewrite = true;
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (namesOutside(xml.name(), attribute)) check.rewrite = true;
        }
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    check.wellFormed = !xml.hasError();
    return check;
}

// The document without what names anything outside it: no processing
// instruction, no DTD (its entities are already replaced where they are
// used), no such address, and no text; the rest as the reader read it.
QByteArray rewritten(const QByteArray &text)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    int inText = 0; // the depth inside a text element left out
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (inText > 0 || (token == QXmlStreamReader::StartElement && isText(xml.name())))
        {
            if (token == QXmlStreamReader::StartElement) ++inText;
            if (token == QXmlStreamReader::EndElement) --inText;
            continue;
        }
        switch (token)
        {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement:
        {
            writer.writeStartElement(xml.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &declaration : xml.namespaceDeclarations())
                writer.writeNamespace(declaration.namespaceUri().toString(),
                                      declaration.prefix().toString());
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (!namesOutside(xml.name(), attribute))
                    writer.writeAttribute(attribute.qualifiedName().toString(),
                                          attribute.value().toString());
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA())
                writer.writeCDATA(xml.text().toString());
            else
                writer.writeCharacters(xml.text().toString());
            break;
        default:
            break;
        }
    }
    return xml.hasError() ? QByteArray() : out;
}

// The plugin's size of a document, or an invalid size.
QSize pluginSize(const QByteArray &document)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    return reader.size();
}

// The root element alone, as the plugin sizes the document from it.
QByteArray rootOnly(const QXmlStreamAttributes &root)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("svg"));
    for (const QXmlStreamAttribute &attribute : root)
        if (!isHref(attribute.qualifiedName()))
            writer.writeAttribute(attribute.qualifiedName().toString(),
                                  attribute.value().toString());
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

// A document whose size comes from its drawing is sized by the plugin
// before any grant: only one this small.
constexpr qint64 mostUngrantedBytes = 4 * 1024 * 1024;

} // namespace

struct File::State
{
    QString path;
    MessageSink sink;
    bool compressed = false;
    Scan scan;
    QSize size;

    qint64 treeBytes() const
    {
        // The document, its tokens in UTF-16 as an XML reader holds them
        // (ours and the plugin's, one after the other), and a rewritten copy.
        return scan.elements * elementBytes + 6 * scan.textBytes;
    }

    // The whole document as the plugin is to see it; empty when it is not
    // well-formed or nested too deep.
    QByteArray load() const
    {
        DocumentDevice device(path, compressed);
        if (!device.isOpen()) return QByteArray();
        const QByteArray text = device.readAll();
        if (device.broken() || device.overLimit()) return QByteArray();
        const Check check = checkDocument(text);
        if (!check.wellFormed) return QByteArray();
        return check.rewrite ? rewritten(text) : text;
    }

    void open()
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        compressed = isGzip(file.peek(2));
        if (!compressed && file.size() > mostDocumentBytes)
        {
            scan.header = Header::TooLarge;
            return;
        }
        file.close();
        readRoot(path, compressed, &scan);
        if (scan.header != Header::Readable) return;
        countElements(path, compressed, &scan);
        if (scan.header != Header::Readable) return;
        size = pluginSize(rootOnly(scan.root));
        if (size.isEmpty())
        {
            if (treeBytes() > mostUngrantedBytes)
            {
                scan.header = Header::TooLarge;
                return;
            }
            size = pluginSize(load());
        }
        if (size.isEmpty()) scan.header = Header::Corrupt;
    }
};

bool recognises(const QByteArray &head, const QString &suffix)
{
    // As the plugin's own check: gzip, or text that starts as XML, a comment
    // or an SVG (in any encoding its byte order mark names).
    if (head.size() < 8) return false;
    if (isGzip(head)) return true;
    QTextStream text(head.left(64));
    const QByteArray start = text.read(16).trimmed().toLatin1();
    if (start.startsWith("<?xml") || start.startsWith("<svg") || start.startsWith("<!--") ||
        start.startsWith("<!DOCTYPE svg"))
        return true;
    return (suffix == QLatin1String("svg") || suffix == QLatin1String("svgz")) &&
           head.contains("<svg");
}

std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink)
{
    return std::make_unique<File>(path, sink);
}

File::File(const QString &path, MessageSink sink) : state(std::make_unique<State>())
{
    state->path = path;
    state->sink = std::move(sink);
    state->open();
}

File::~File() = default;

Readers::File::Header File::header() const
{
    return state->scan.header;
}

QSize File::size() const
{
    return state->scan.header == Header::Readable ? state->size : QSize();
}

qint64 File::workingBytes(const Readers::Scale &) const
{
    if (state->scan.header != Header::Readable) return -1;
    return state->treeBytes();
}

QImage File::read(const Readers::Scale &scale)
{
    if (state->scan.header != Header::Readable || scale.target.isEmpty()) return QImage();
    QByteArray document = state->load();
    if (document.isEmpty()) return QImage();
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(scale.target);
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

QByteArray File::document() const
{
    return state->scan.header == Header::Readable ? state->load() : QByteArray();
}

} // namespace SvgPreview
