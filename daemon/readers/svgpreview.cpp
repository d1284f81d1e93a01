// SvgPreview (see svgpreview.h). The header is read in a few buffers
// whatever the document's length, streaming from the file or through zlib:
// an XML reader of the framework's reads the document's start up to its
// root element, and one pass over the bytes counts the elements (an XML
// reader holds a token whole, so a document of one long comment would cost
// it memory before any grant). The size is librsvg's, from the root element
// alone handed to it as a document of its own; only a document whose size
// comes from its drawing (no width, height or viewBox) is given to librsvg
// whole for it, when it is small, and checked first as before a render.
// After the grant the render reads the whole document into memory, checks
// its bounds with the same XML reader, and hands the bytes to librsvg from
// memory with no base file (a document that declares entities rewritten
// with them replaced, so that librsvg's parser sees no declaration).

#include "daemon/readers/svgpreview.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

// librsvg's headers declare GLib's and cairo's types; GLib's macros are
// not clean under our warnings, and GLib names a member as the framework
// names a macro.
#pragma push_macro("signals")
#undef signals
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cairo.h>
#include <librsvg/rsvg.h>
#pragma GCC diagnostic pop
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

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

// What the header read found: the root element, and the elements librsvg
// may build, the filter primitives it may give a surface each and the
// characters Pango may lay out, counted in the bytes.
struct Scan
{
    Readers::File::Header header = Readers::File::Header::Corrupt;
    QXmlStreamAttributes root;
    qint64 elements = 0;
    qint64 filterPrimitives = 0;
    qint64 characters = 0; // bytes of content outside markup, not blank
    qint64 texts = 0;      // "<text" (and "<textPath"): what Pango lays out
    qint64 textBytes = 0;
};

// The root must come within this much of the document.
constexpr qint64 mostPrologueBytes = 1024 * 1024;

// The root element, read from the start of the document alone (a reader
// holds a token whole, so not the whole document before any grant).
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
// UTF-16), in a few buffers whatever the document's length; "<fe" starts a
// filter primitive, "<text" a text element; a byte between ">" and "<"
// that is not blank may be a character of text. Markup in a comment counts
// too: the counts are upper bounds.
void countElements(const QString &path, bool compressed, Scan *scan)
{
    DocumentDevice device(path, compressed);
    if (!device.isOpen()) return;
    char buffer[64 * 1024];
    int afterOpen = 0;   // 1 after "<", 2 after "<f"
    int textMatched = 0; // of "<text", across buffers
    bool inMarkup = false;
    for (;;)
    {
        const qint64 got = device.read(buffer, sizeof buffer);
        if (got <= 0) break;
        for (qint64 i = 0; i < got; ++i)
        {
            const uchar c = uchar(buffer[i]);
            if (afterOpen == 1 &&
                (c == 0 || c == '_' || c == ':' || unsigned((c | 0x20) - 'a') < 26u))
                ++scan->elements;
            if (afterOpen == 2 && c == 'e') ++scan->filterPrimitives;
            textMatched = c == "<text"[textMatched] ? textMatched + 1 : c == '<' ? 1 : 0;
            if (textMatched == 5)
            {
                ++scan->texts;
                textMatched = 0;
            }
            afterOpen = c == '<' ? 1 : (afterOpen == 1 && c == 'f') ? 2 : 0;
            if (c == '<')
                inMarkup = true;
            else if (c == '>')
                inMarkup = false;
            else if (!inMarkup && c != ' ' && c != '\n' && c != '\r' && c != '\t')
                ++scan->characters;
        }
    }
    scan->textBytes = device.produced();
    if (device.overLimit())
        scan->header = Readers::File::Header::TooLarge;
    else if (device.broken())
        scan->header = Readers::File::Header::Corrupt;
}

bool isHref(QStringView name)
{
    return name.endsWith(QLatin1String("href"), Qt::CaseInsensitive);
}

// The ids a value names as url(#id), quoted or not.
void urlTargets(QStringView value, QStringList *targets)
{
    qsizetype at = 0;
    while ((at = value.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive)) >= 0)
    {
        at += 4;
        const qsizetype close = value.indexOf(QLatin1Char(')'), at);
        if (close < 0) return;
        QString inside = value.mid(at, close - at).trimmed().toString();
        if (inside.size() >= 2 &&
            (inside.front() == QLatin1Char('"') || inside.front() == QLatin1Char('\'')))
            inside = inside.mid(1, inside.size() - 2).trimmed();
        if (inside.startsWith(QLatin1Char('#'))) targets->append(inside.mid(1));
        at = close;
    }
}

// The declared entities' expansions: any longer than mostEntityBytes, or
// one that names itself, or too many declarations to follow.
// The references to them in text from offset on (in markup, in comments
// too: an upper bound): their expansions in all no more than
// mostEntityBytes, so that no text the reader makes of them is larger.
bool entitiesTooLarge(const QXmlStreamEntityDeclarations &declarations, const QByteArray &text,
                      qsizetype offset)
{
    if (declarations.isEmpty()) return false;
    if (declarations.size() > 1000) return true;
    QHash<QString, qint64> expanded; // -1 while being expanded
    std::function<qint64(const QString &)> length = [&](const QString &name) -> qint64
    {
        const auto known = expanded.constFind(name);
        if (known != expanded.constEnd())
            return known.value() < 0 ? mostEntityBytes + 1 : known.value();
        const QXmlStreamEntityDeclaration *declaration = nullptr;
        for (const QXmlStreamEntityDeclaration &d : declarations)
            if (d.name() == name) declaration = &d;
        // An undeclared or external entity (refused before this).
        if (!declaration || !declaration->systemId().isEmpty() ||
            !declaration->publicId().isEmpty())
            return 0;
        expanded.insert(name, -1);
        const QStringView value = declaration->value();
        qint64 total = 0;
        for (qsizetype i = 0; i < value.size() && total <= mostEntityBytes; ++i)
        {
            const qsizetype end =
                value.at(i) == QLatin1Char('&') ? value.indexOf(QLatin1Char(';'), i) : -1;
            if (end > i + 1 && value.at(i + 1) != QLatin1Char('#'))
            {
                total += length(value.mid(i + 1, end - i - 1).toString());
                i = end;
            }
            else
                ++total;
        }
        expanded.insert(name, total);
        return total;
    };
    for (const QXmlStreamEntityDeclaration &d : declarations)
        if (length(d.name().toString()) > mostEntityBytes) return true;
    qint64 total = 0;
    for (qsizetype at = text.indexOf('&', offset); at >= 0; at = text.indexOf('&', at + 1))
    {
        const qsizetype end = text.indexOf(';', at);
        if (end < 0) break;
        if (end - at > 256 || end == at + 1 || text.at(at + 1) == '#') continue;
        const auto known = expanded.constFind(QString::fromUtf8(text.mid(at + 1, end - at - 1)));
        if (known != expanded.constEnd()) total += known.value();
        if (total > mostEntityBytes) return true;
    }
    return false;
}

// The elements as librsvg draws them: each draws its children and what it
// references (a `<use>`'s element, a pattern, a mask, a filter's image).
// The longest chain drawn, and the elements drawn counting each as often
// as it is drawn, from the root; a cycle draws without end.
struct Graph
{
    std::vector<std::vector<int>> edges;
    std::vector<std::pair<int, QString>> references;
    QHash<QString, std::vector<int>> ids;

    // True when a bound is passed: past mostDrawnDepth (less extra, the
    // references a style sheet holds, which may apply anywhere), or
    // mostDrawnElements, or a cycle.
    // The references join the edges, so it is asked once.
    bool tooLarge(int extra)
    {
        const int n = int(edges.size());
        for (const auto &[from, id] : references)
        {
            const auto targets = ids.constFind(id);
            if (targets != ids.constEnd())
                edges[size_t(from)].insert(edges[size_t(from)].end(), targets->begin(),
                                           targets->end());
        }
        std::vector<char> colour(size_t(n), 0);
        std::vector<int> depth(size_t(n), 0);
        std::vector<qint64> drawn(size_t(n), 0);
        // Iterative post-order from the root: (node, next edge).
        std::vector<std::pair<int, size_t>> stack;
        if (n == 0) return false;
        stack.push_back({0, 0});
        colour[0] = 1;
        while (!stack.empty())
        {
            auto &[node, next] = stack.back();
            const std::vector<int> &successors = edges[size_t(node)];
            if (next < successors.size())
            {
                const int to = successors[next++];
                if (colour[size_t(to)] == 1) return true; // a cycle
                if (colour[size_t(to)] == 0)
                {
                    colour[size_t(to)] = 1;
                    stack.push_back({to, 0});
                }
                continue;
            }
            int longest = 0;
            qint64 count = 1;
            for (const int to : successors)
            {
                longest = std::max(longest, depth[size_t(to)]);
                count = std::min(count + drawn[size_t(to)], mostDrawnElements + 1);
            }
            depth[size_t(node)] = longest + 1;
            drawn[size_t(node)] = count;
            if (longest + 1 + extra > mostDrawnDepth || count > mostDrawnElements) return true;
            colour[size_t(node)] = 2;
            stack.pop_back();
        }
        return false;
    }
};

// An external entity is never read: to librsvg's parser the document is
// then not well-formed.
bool namesExternalEntity(const QXmlStreamEntityDeclarations &declarations)
{
    for (const QXmlStreamEntityDeclaration &d : declarations)
        if (!d.systemId().isEmpty() || !d.publicId().isEmpty()) return true;
    return false;
}

// The whole pass over the document before librsvg has it: whether it is
// well-formed and within the bounds, and whether it declares entities.
Readers::Failure checkDocument(const QByteArray &text, bool *declaresEntities)
{
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    xml.setEntityExpansionLimit(int(mostEntityBytes));
    Graph graph;
    std::vector<int> open; // the elements open, innermost last
    int styleDepth = 0;    // inside a <style> element
    int sheetReferences = 0;
    QStringList targets;
    // What the entities make of the document: its text and attribute values
    // as read, no longer than its bytes plus one entity's bound.
    qint64 expanded = 0;
    const qint64 mostExpanded = text.size() + mostEntityBytes;
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (expanded > mostExpanded) return Readers::Failure::TooLarge;
        if (token == QXmlStreamReader::DTD)
        {
            const QXmlStreamEntityDeclarations declarations = xml.entityDeclarations();
            if (namesExternalEntity(declarations)) return Readers::Failure::Corrupt;
            if (entitiesTooLarge(declarations, text, qsizetype(xml.characterOffset())))
                return Readers::Failure::TooLarge;
            *declaresEntities = !declarations.isEmpty();
        }
        else if (token == QXmlStreamReader::StartElement)
        {
            if (open.size() >= size_t(mostDepth)) return Readers::Failure::TooLarge;
            const int node = int(graph.edges.size());
            graph.edges.emplace_back();
            if (!open.empty()) graph.edges[size_t(open.back())].push_back(node);
            open.push_back(node);
            const QStringView name = xml.name();
            if (name == QLatin1String("style")) ++styleDepth;
            const bool link = name == QLatin1String("a");
            targets.clear();
            for (const QXmlStreamAttribute &attribute : xml.attributes())
            {
                const QStringView value = attribute.value();
                expanded += value.size();
                if (attribute.qualifiedName() == QLatin1String("id"))
                    graph.ids[value.trimmed().toString()].push_back(node);
                else if (isHref(attribute.qualifiedName()))
                {
                    const QStringView address = value.trimmed();
                    if (!link && address.startsWith(QLatin1Char('#')))
                        targets.append(address.mid(1).toString());
                }
                else
                    urlTargets(value, &targets);
            }
            for (const QString &target : std::as_const(targets))
                graph.references.emplace_back(node, target);
        }
        else if (token == QXmlStreamReader::EndElement)
        {
            if (xml.name() == QLatin1String("style")) --styleDepth;
            open.pop_back();
        }
        else if (token == QXmlStreamReader::Characters)
        {
            expanded += xml.text().size();
            if (styleDepth == 0) continue;
            targets.clear();
            urlTargets(xml.text(), &targets);
            sheetReferences += int(targets.size());
            if (sheetReferences > mostDrawnDepth) return Readers::Failure::TooLarge;
        }
    }
    if (expanded > mostExpanded) return Readers::Failure::TooLarge;
    if (xml.hasError()) return Readers::Failure::Corrupt;
    return graph.tooLarge(sheetReferences) ? Readers::Failure::TooLarge : Readers::Failure::None;
}

// The document as the XML reader read it, its entities replaced, without
// its DTD, comments or processing instructions: libxml2 under librsvg
// loses the text of each entity declaration it is given (and an
// illustration program declares its namespaces as entities).
QByteArray withoutEntities(const QByteArray &text)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    xml.setEntityExpansionLimit(int(mostEntityBytes));
    while (!xml.atEnd())
    {
        switch (xml.readNext())
        {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(xml.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                writer.writeAttribute(attribute.qualifiedName().toString(),
                                      attribute.value().toString());
            break;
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

// The root element alone, as librsvg sizes the document from it.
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

// A document whose size comes from its drawing is sized by librsvg before
// any grant: only one this small.
constexpr qint64 mostUngrantedBytes = 4 * 1024 * 1024;

// The resolution librsvg's tools assume, for lengths in physical units.
constexpr double dpi = 96;

// One document parsed by librsvg from memory (no base file: it resolves
// no address outside the document).
class Handle
{
public:
    Handle(const QByteArray &document, const MessageSink &sink)
    {
        GInputStream *stream =
            g_memory_input_stream_new_from_data(document.constData(), document.size(), nullptr);
        GError *error = nullptr;
        handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr,
                                                  &error);
        g_object_unref(stream);
        if (handle)
            rsvg_handle_set_dpi(handle, dpi);
        else
            report(sink, error);
    }
    ~Handle()
    {
        if (handle) g_object_unref(handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    static void report(const MessageSink &sink, GError *error)
    {
        if (!error) return;
        if (sink)
            sink(0, QStringLiteral("librsvg: ") + QString::fromUtf8(error->message).trimmed());
        g_error_free(error);
    }

    // The document's size in pixels: its width and height, else (in
    // percent or missing) its viewBox's, else (unless byRootOnly) its
    // drawing's.
    bool size(double *width, double *height, bool byRootOnly = false) const
    {
        if (!handle) return false;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height))
        {
            gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
            RsvgLength w, h;
            RsvgRectangle viewBox;
            rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox,
                                                 &viewBox);
            if (hasViewBox)
            {
                *width = viewBox.width;
                *height = viewBox.height;
            }
            else if (byRootOnly)
                return false;
            else
            {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                RsvgDimensionData dimensions = {};
                rsvg_handle_get_dimensions(handle, &dimensions);
#pragma GCC diagnostic pop
                *width = dimensions.width;
                *height = dimensions.height;
            }
        }
        return std::isfinite(*width) && std::isfinite(*height) && *width > 0 && *height > 0;
    }

    RsvgHandle *handle = nullptr;
};

// The sink of the file that calls into librsvg now (a worker reads one
// file at a time).
thread_local const MessageSink *currentSink = nullptr;

// What GLib's libraries under librsvg (Pango, GIO) log: to the sink of the
// file read now, never to standard error; dropped between files.
void glibMessage(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer)
{
    if (!currentSink || !*currentSink) return;
    const int severity = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? 0 : 1;
    if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) return;
    (*currentSink)(severity,
                   QStringLiteral("librsvg: ") +
                       (domain ? QString::fromUtf8(domain) + QStringLiteral(": ") : QString()) +
                       QString::fromUtf8(text).trimmed());
}

// While librsvg works for one file: GLib's messages to that file's sink.
class MessageScope
{
public:
    explicit MessageScope(const MessageSink &sink) : previous(currentSink)
    {
        static const bool routed = (g_log_set_default_handler(&glibMessage, nullptr), true);
        (void)routed;
        currentSink = &sink;
    }
    ~MessageScope() { currentSink = previous; }
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    const MessageSink *previous;
};

// Rendered at exactly target, the document's size scaled on each side as
// librsvg's converter scales it to a width and height given.
QImage render(const Handle &document, const QSize &target, const MessageSink &sink,
              Readers::Failure *why)
{
    double width = 0, height = 0;
    if (!document.size(&width, &height)) return QImage();
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
    {
        *why = Readers::Failure::TooLarge;
        return QImage();
    }
    image.fill(Qt::transparent);
    // cairo's ARGB32 is premultiplied in native order, as QImage's.
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, target.width(),
                                            target.height(), int(image.bytesPerLine()));
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, target.width() / width, target.height() / height);
    const RsvgRectangle viewport = {0, 0, width, height};
    GError *error = nullptr;
    const bool drawn = rsvg_handle_render_document(document.handle, cr, &viewport, &error);
    Handle::report(sink, error);
    const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!drawn || failed) return QImage();
    return image;
}

// Fontconfig's configuration and caches and Pango's font map, loaded once
// in the process by a line of text of its own, before the first document
// with a text element is sized or drawn: what they say is no file's, and a
// worker that sees no text loads none of them.
void loadFonts()
{
    static const bool loaded = []
    {
        const QByteArray words =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
            "<text y=\"8\" font-family=\"sans-serif\" font-size=\"8\">Aa</text></svg>";
        const MessageSink none;
        const MessageScope scope(none);
        Readers::Failure why = Readers::Failure::None;
        return !render(Handle(words, none), QSize(8, 8), none, &why).isNull();
    }();
    (void)loaded;
}

} // namespace

struct File::State
{
    QString path;
    MessageSink sink;
    bool compressed = false;
    Scan scan;
    QSize size;
    Readers::Failure failure = Readers::Failure::Corrupt;

    qint64 treeBytes() const
    {
        // The document, its tokens in UTF-16 as the XML reader holds them,
        // the reader's graph of the elements, a copy without entities, and
        // librsvg's.
        return scan.elements * elementBytes + 6 * scan.textBytes + scan.characters * characterBytes;
    }

    // The whole document, checked; empty (and failure set) when it is not
    // well-formed or past a bound.
    QByteArray load()
    {
        DocumentDevice device(path, compressed);
        if (!device.isOpen()) return QByteArray();
        QByteArray text = device.readAll();
        if (device.broken()) return QByteArray();
        if (device.overLimit())
        {
            failure = Readers::Failure::TooLarge;
            return QByteArray();
        }
        bool declaresEntities = false;
        const Readers::Failure check = checkDocument(text, &declaresEntities);
        if (check != Readers::Failure::None)
        {
            failure = check;
            return QByteArray();
        }
        return declaresEntities ? withoutEntities(text) : text;
    }

    void open()
    {
        const MessageScope scope(sink);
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
        if (scan.texts > 0) loadFonts();
        double width = 0, height = 0;
        bool sized = false;
        {
            const Handle root(rootOnly(scan.root), sink);
            if (!root.handle)
            {
                scan.header = Header::Corrupt;
                return;
            }
            sized = root.size(&width, &height, true);
        }
        if (!sized)
        {
            if (treeBytes() > mostUngrantedBytes)
            {
                scan.header = Header::TooLarge;
                return;
            }
            const QByteArray document = load();
            if (document.isEmpty())
            {
                scan.header =
                    failure == Readers::Failure::TooLarge ? Header::TooLarge : Header::Corrupt;
                return;
            }
            sized = Handle(document, sink).size(&width, &height);
        }
        if (!sized)
        {
            scan.header = Header::Corrupt;
            return;
        }
        size = QSize(Readers::wholePixels(width), Readers::wholePixels(height));
    }
};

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

qint64 File::workingBytes(const Readers::Scale &scale) const
{
    if (state->scan.header != Header::Readable) return -1;
    // Beside the tree: the surface drawn on, one a group with opacity or a
    // mask draws into, and each filter primitive's result.
    return state->treeBytes() +
           (2 + state->scan.filterPrimitives) * Readers::imageBytes(scale.target, 32);
}

QImage File::read(const Readers::Scale &scale)
{
    state->failure = Readers::Failure::Corrupt;
    if (state->scan.header != Header::Readable || scale.target.isEmpty()) return QImage();
    const MessageScope scope(state->sink);
    const QByteArray document = state->load();
    if (document.isEmpty()) return QImage();
    return render(Handle(document, state->sink), scale.target, state->sink, &state->failure);
}

Readers::Failure File::readFailure() const
{
    return state->failure;
}

} // namespace SvgPreview
