// SvgPreview (see svgpreview.h). The header is one pass of QXmlStreamReader
// over the document, set as the plugin sets it (namespace processing off, so
// names are read as written, as the plugin matches them), streaming from the
// file or through zlib, so that it holds a few buffers whatever the
// document's length. It finds the root, counts the elements and the depth,
// and notes what names something outside the document: a processing
// instruction (the plugin reads the style sheet an "xml-stylesheet" one
// names, from any local path), and any "href" attribute that is neither a
// reference inside the document nor a data: picture of a raster format (the
// plugin reads an image's address as a local file, and a data: SVG as a
// document of its own). The size is the plugin's own, from the root element
// alone; only a document whose size comes from its drawing (no width,
// height or viewBox) is given to the plugin whole for it, when it is small.
// The render reads the document again, rewritten when the pass noted
// anything, and hands it to the plugin from memory, never as a file, so
// that nothing is looked up beside it.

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
// (gzip only), cut at mostDocumentBytes.
class DocumentDevice : public QIODevice
{
public:
    DocumentDevice(const QString &path, bool compressed) : file(path), compressed(compressed)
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
        if (total > mostDocumentBytes)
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
    bool inflating = false;
    z_stream stream = {};
    char input[64 * 1024];
    bool ended = false;
    bool failed = false;
    bool over = false;
    qint64 total = 0;
};

// A data: address as the plugin decodes it (the text after the last
// "base64,"), kept only when it holds a picture of a raster format, whose
// bytes are then added to pictureBytes.
bool keepsPicture(const QString &address, qint64 *pictureBytes)
{
    const qsizetype at = address.lastIndexOf(QLatin1String("base64,"));
    if (at < 0) return true; // the plugin takes nothing from it
    const QByteArray data = QByteArray::fromBase64(address.mid(at + 7).toLatin1());
    const bool raster = data.startsWith("\x89PNG") || data.startsWith("\xff\xd8\xff") ||
                        data.startsWith("GIF8") || data.startsWith("BM") ||
                        (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP");
    if (!raster) return false;
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()) *pictureBytes += Readers::imageBytes(size, 32);
    return true;
}

bool isHref(QStringView name)
{
    return name.endsWith(QLatin1String("href"), Qt::CaseInsensitive);
}

// Whether the plugin would read something outside the document for this
// attribute of an element of that name (the plugin goes by the name without
// its prefix, as the reader gives it with namespace processing off).
bool namesOutside(QStringView element, const QXmlStreamAttribute &attribute, qint64 *pictureBytes)
{
    if (!isHref(attribute.qualifiedName())) return false;
    const QString value = attribute.value().toString().trimmed();
    if (value.startsWith(QLatin1String("data"))) return !keepsPicture(value, pictureBytes);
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

// What one pass over the document found.
struct Scan
{
    Readers::File::Header header = Readers::File::Header::Corrupt;
    QXmlStreamAttributes root;
    qint64 elements = 0;
    qint64 textBytes = 0;
    qint64 pictureBytes = 0;
    bool rewrite = false;
};

Scan scanDocument(const QString &path, bool compressed)
{
    Scan scan;
    DocumentDevice device(path, compressed);
    if (!device.isOpen()) return scan;
    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    int depth = 0;
    bool rooted = false;
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (device.overLimit())
        {
            scan.header = Readers::File::Header::TooLarge;
            return scan;
        }
        if (token == QXmlStreamReader::ProcessingInstruction)
            scan.rewrite = true;
        else if (token == QXmlStreamReader::StartElement)
        {
            if (!rooted)
            {
                if (xml.name() != QLatin1String("svg"))
                {
                    scan.header = Readers::File::Header::NotAnImage;
                    return scan;
                }
                rooted = true;
                scan.root = xml.attributes();
            }
            ++scan.elements;
            if (++depth > mostDepth)
            {
                scan.header = Readers::File::Header::TooLarge;
                return scan;
            }
            if (isText(xml.name())) scan.rewrite = true;
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (namesOutside(xml.name(), attribute, &scan.pictureBytes)) scan.rewrite = true;
        }
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (device.overLimit())
        scan.header = Readers::File::Header::TooLarge;
    else if (!rooted)
        scan.header =
            xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || device.broken()
                ? Readers::File::Header::Corrupt
                : Readers::File::Header::NotAnImage;
    else if (xml.hasError() || device.broken())
        scan.header = Readers::File::Header::Corrupt;
    else
        scan.header = Readers::File::Header::Readable;
    scan.textBytes = device.produced();
    return scan;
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
    qint64 ignored = 0;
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
                if (!namesOutside(xml.name(), attribute, &ignored))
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
        return scan.elements * elementBytes + scan.pictureBytes + 2 * scan.textBytes;
    }

    // The whole document as the plugin is to see it.
    QByteArray load() const
    {
        DocumentDevice device(path, compressed);
        if (!device.isOpen()) return QByteArray();
        const QByteArray text = device.readAll();
        if (device.broken() || device.overLimit()) return QByteArray();
        return scan.rewrite ? rewritten(text) : text;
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
        scan = scanDocument(path, compressed);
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
