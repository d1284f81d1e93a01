// HeifPreview (see heifpreview.h). libheif reads the file through a QFile,
// opened the way every other reader opens it, and keeps only the boxes and,
// for a decode, the coded data. What libheif does not tell from the header
// is read here from the meta box alone, every length checked against what
// is left: the irot and imir of each item, and the chroma sampling of the
// coded images, which the memory estimate needs before any decode.

#include "daemon/readers/heifpreview.h"

#include <QFile>
#include <QThread>

#include <libheif/heif.h>

#include <cstring>
#include <map>
#include <vector>

#include "daemon/readers/boxreduction.h"

namespace HeifPreview
{

namespace
{

constexpr qint64 MiB = 1024 * 1024;
// A meta box larger than this is no photo's: its facts are left unknown
// (and the estimate assumes the largest sampling).
constexpr qint64 mostMetaBytes = 16 * MiB;
// What libheif and its decoders hold besides the pictures: the boxes, the
// decoder's tables, a tile's own buffers.
constexpr qint64 libraryBytes = 4 * MiB;

quint32 be32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint16 be16(const uchar *p)
{
    return quint16(p[0] << 8 | p[1]);
}

// One box inside a buffer: its type and body, or none where its length
// runs past the end.
struct Box
{
    QByteArray type;
    const uchar *body = nullptr;
    qint64 length = 0; // of the body
};

// The boxes one after another in [data, data + length).
std::vector<Box> childBoxes(const uchar *data, qint64 length)
{
    std::vector<Box> boxes;
    qint64 at = 0;
    while (length - at >= 8 && boxes.size() < 10000)
    {
        qint64 size = be32(data + at);
        qint64 header = 8;
        if (size == 1)
        {
            if (length - at < 16) break;
            size = qint64(quint64(be32(data + at + 8)) << 32 | be32(data + at + 12));
            header = 16;
        }
        else if (size == 0)
        {
            size = length - at;
        }
        if (size < header || size > length - at) break;
        boxes.push_back(Box{QByteArray(reinterpret_cast<const char *>(data + at + 4), 4),
                            data + at + header, size - header});
        at += size;
    }
    return boxes;
}

// A turn as the pipeline applies it: mirrored left to right first when
// mirrored, then turned clockwise by quarters.
struct Turn
{
    bool mirrored = false;
    int quarters = 0;

    bool operator==(const Turn &other) const = default;

    // Then turned anticlockwise by quarters (irot).
    void rotate(int anticlockwise) { quarters = (quarters + 4 - (anticlockwise & 3)) % 4; }
    // Then mirrored (imir): 0 exchanges top and bottom, 1 left and right.
    void mirror(int mode)
    {
        mirrored = !mirrored;
        quarters = (4 - quarters) % 4;
        if ((mode & 1) == 0) quarters = (quarters + 2) % 4; // a flip is a mirror turned half way
    }

    QImageIOHandler::Transformations transformations() const
    {
        using T = QImageIOHandler;
        switch (quarters)
        {
        case 1:
            return mirrored ? T::TransformationMirrorAndRotate90 : T::TransformationRotate90;
        case 2:
            return mirrored ? T::TransformationFlip : T::TransformationRotate180;
        case 3:
            return mirrored ? T::TransformationFlipAndRotate90 : T::TransformationRotate270;
        default:
            return mirrored ? T::TransformationMirror : T::TransformationNone;
        }
    }
};

// What the meta box says beyond libheif's answers.
struct MetaFacts
{
    // The turns (irot, imir) each item carries, in the order they apply.
    std::map<quint32, Turn> turns;
    // The largest bytes per pixel of any coded image's planes at 8 bits
    // (3 for 4:4:4, 1.5 for 4:2:0, 1 for monochrome); 3 when unknown.
    double planeBytes = 3;
    bool av1 = false; // an AV1 image (AVIF), which dav1d decodes
};

// The bytes per pixel of the planes an hvcC or av1C property describes.
double planeBytesOf(const Box &property)
{
    if (property.type == "hvcC" && property.length > 16)
    {
        switch (property.body[16] & 3)
        {
        case 0:
            return 1;
        case 1:
            return 1.5;
        case 2:
            return 2;
        default:
            return 3;
        }
    }
    if (property.type == "av1C" && property.length > 2)
    {
        const uchar flags = property.body[2];
        if (flags & 0x10) return 1;
        const bool x = flags & 0x08, y = flags & 0x04;
        return x && y ? 1.5 : x ? 2 : 3;
    }
    return 0;
}

MetaFacts factsOf(const uchar *meta, qint64 length)
{
    MetaFacts facts;
    if (length < 4) return facts;
    std::vector<Box> properties;
    Box associations;
    for (const Box &box : childBoxes(meta + 4, length - 4)) // after version and flags
    {
        if (box.type == "iprp")
        {
            for (const Box &child : childBoxes(box.body, box.length))
                if (child.type == "ipco")
                    properties = childBoxes(child.body, child.length);
                else if (child.type == "ipma" && !associations.body)
                    associations = child;
        }
    }
    double planeBytes = 0;
    for (const Box &property : properties)
    {
        planeBytes = qMax(planeBytes, planeBytesOf(property));
        if (property.type == "av1C") facts.av1 = true;
    }
    if (planeBytes > 0) facts.planeBytes = planeBytes;
    if (!associations.body || associations.length < 8) return facts;

    // ipma: version and flags, the entry count, then per item its id (16 or
    // 32 bits), a count and that many property indices (7 or 15 bits, 1-based).
    const int version = associations.body[0];
    const bool wideIndex = associations.body[3] & 1;
    const uchar *at = associations.body + 8;
    const uchar *end = associations.body + associations.length;
    for (quint32 entries = be32(associations.body + 4); entries > 0; --entries)
    {
        const int idBytes = version < 1 ? 2 : 4;
        if (end - at < idBytes + 1) break;
        const quint32 item = idBytes == 2 ? be16(at) : be32(at);
        at += idBytes;
        const int count = *at++;
        const int indexBytes = wideIndex ? 2 : 1;
        if (end - at < qint64(count) * indexBytes) break;
        for (int i = 0; i < count; ++i, at += indexBytes)
        {
            const int index = wideIndex ? be16(at) & 0x7fff : *at & 0x7f;
            if (index < 1 || size_t(index) > properties.size()) continue;
            const Box &property = properties[size_t(index - 1)];
            if (property.length < 1) continue;
            if (property.type == "irot") facts.turns[item].rotate(property.body[0]);
            if (property.type == "imir") facts.turns[item].mirror(property.body[0]);
        }
    }
    return facts;
}

// The meta box among the file's top-level boxes, read whole.
MetaFacts readFacts(QFile &file)
{
    const qint64 fileSize = file.size();
    qint64 at = 0;
    for (int boxes = 0; boxes < 1000 && fileSize - at >= 8; ++boxes)
    {
        if (!file.seek(at)) break;
        const QByteArray header = file.read(16);
        if (header.size() < 8) break;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        qint64 size = be32(bytes);
        qint64 headerBytes = 8;
        if (size == 1)
        {
            if (header.size() < 16) break;
            size = qint64(quint64(be32(bytes + 8)) << 32 | be32(bytes + 12));
            headerBytes = 16;
        }
        else if (size == 0)
        {
            size = fileSize - at;
        }
        if (size < headerBytes || size > fileSize - at) break;
        if (header.mid(4, 4) == "meta")
        {
            if (size - headerBytes > mostMetaBytes || !file.seek(at + headerBytes)) break;
            const QByteArray meta = file.read(size - headerBytes);
            if (meta.size() != size - headerBytes) break;
            return factsOf(reinterpret_cast<const uchar *>(meta.constData()), meta.size());
        }
        at += size;
    }
    return MetaFacts();
}

// The orientation tag (1 to 8) of an EXIF block as HEIF stores it: a
// 32-bit offset to the TIFF header, then the block; 1 when there is none.
int exifOrientation(const QByteArray &block)
{
    if (block.size() < 4) return 1;
    const auto *data = reinterpret_cast<const uchar *>(block.constData());
    const qint64 size = block.size();
    qint64 tiff = 4 + qint64(be32(data));
    if (tiff > size - 8) return 1;
    if (size - tiff >= 14 && std::memcmp(data + tiff, "Exif\0\0", 6) == 0) tiff += 6;
    const bool little = data[tiff] == 'I' && data[tiff + 1] == 'I';
    if (!little && !(data[tiff] == 'M' && data[tiff + 1] == 'M')) return 1;
    const auto u16 = [&](qint64 at)
    { return little ? quint16(data[at] | data[at + 1] << 8) : be16(data + at); };
    const auto u32 = [&](qint64 at)
    {
        return little ? quint32(data[at]) | quint32(data[at + 1]) << 8 |
                            quint32(data[at + 2]) << 16 | quint32(data[at + 3]) << 24
                      : be32(data + at);
    };
    const qint64 ifd = tiff + qint64(u32(tiff + 4));
    if (ifd < tiff || ifd > size - 2) return 1;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i)
    {
        const qint64 entry = ifd + 2 + qint64(i) * 12;
        if (entry > size - 12) break;
        if (u16(entry) != 0x0112 || u16(entry + 2) != 3) continue;
        const int value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

// libheif's reading of the QFile.
int64_t readerPosition(void *file)
{
    return static_cast<QFile *>(file)->pos();
}

int readerRead(void *data, size_t size, void *file)
{
    auto *input = static_cast<QFile *>(file);
    return input->read(static_cast<char *>(data), qint64(size)) == qint64(size) ? 0 : 1;
}

int readerSeek(int64_t position, void *file)
{
    auto *input = static_cast<QFile *>(file);
    return position >= 0 && position <= input->size() && input->seek(position) ? 0 : 1;
}

heif_reader_grow_status readerWait(int64_t size, void *file)
{
    return size <= static_cast<QFile *>(file)->size() ? heif_reader_grow_status_size_reached
                                                      : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader fileReader = {1, &readerPosition, &readerRead, &readerSeek, &readerWait};

struct HandleRelease
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

struct ImageRelease
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};

// A thumbnail of the primary image, as stored.
struct Thumbnail
{
    Handle handle;
    QSize size;
    bool alpha = false;
    Turn turn;
};

} // namespace

std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink)
{
    return std::make_unique<File>(path, sink);
}

struct File::State
{
    QFile file;
    MessageSink sink;
    heif_context *context = nullptr;
    Handle primary;
    std::vector<Thumbnail> thumbnails;
    Header header = Header::Corrupt;
    QSize size;
    bool alpha = false;
    bool premultiplied = false;
    int bits = 8;
    MetaFacts facts;
    Turn turn; // the primary image's irot and imir
    bool turned = false;
    int orientation = 1; // EXIF, for an image without irot and imir
    bool readDone = false;
    Readers::Failure failure = Readers::Failure::Corrupt;
    QString note;

    ~State()
    {
        thumbnails.clear();
        primary.reset();
        if (context) heif_context_free(context);
    }

    void say(int level, const heif_error &error) const
    {
        if (sink)
            sink(level, QStringLiteral("libheif: ") +
                            QString::fromUtf8(error.message ? error.message : "an error"));
    }

    // The header's verdict on an error of libheif's.
    static Header verdictOf(const heif_error &error)
    {
        if (error.subcode == heif_suberror_Security_limit_exceeded ||
            error.code == heif_error_Memory_allocation_error)
            return Header::TooLarge;
        return Header::Corrupt;
    }

    void open()
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        facts = readFacts(file);
        if (!file.seek(0)) return;
        context = heif_context_alloc();
        if (!context) return;
        heif_context_set_maximum_image_size_limit(context, mostSide);
        // Tiles decode one after another on this thread: a worker renders
        // one file at a time within its share.
        heif_context_set_max_decoding_threads(context, 0);
        heif_error error = heif_context_read_from_reader(context, &fileReader, &file, nullptr);
        if (error.code != heif_error_Ok)
        {
            say(0, error);
            header = verdictOf(error);
            return;
        }
        heif_image_handle *handle = nullptr;
        error = heif_context_get_primary_image_handle(context, &handle);
        if (error.code != heif_error_Ok || !handle)
        {
            say(0, error);
            header = verdictOf(error);
            return;
        }
        primary.reset(handle);
        // Decoded as stored: the turn is applied to the preview, not to the
        // whole picture (where libheif 1.15 cannot mirror every layout).
        size = QSize(heif_image_handle_get_ispe_width(handle),
                     heif_image_handle_get_ispe_height(handle));
        heif_item_id id = 0;
        if (heif_context_get_primary_image_ID(context, &id).code == heif_error_Ok)
        {
            const auto found = facts.turns.find(id);
            turned = found != facts.turns.end();
            if (turned) turn = found->second;
        }
        if (size.isEmpty() || size.width() > mostSide || size.height() > mostSide)
        {
            header = size.isEmpty() ? Header::Corrupt : Header::TooLarge;
            return;
        }
        alpha = heif_image_handle_has_alpha_channel(handle);
        premultiplied = heif_image_handle_is_premultiplied_alpha(handle);
        bits = qMax(heif_image_handle_get_luma_bits_per_pixel(handle),
                    heif_image_handle_get_chroma_bits_per_pixel(handle));
        readThumbnails();
        if (!turned) readOrientation();
        header = Header::Readable;
    }

    void readThumbnails()
    {
        const int count = qBound(0, heif_image_handle_get_number_of_thumbnails(primary.get()), 16);
        std::vector<heif_item_id> ids(size_t(count) + 1);
        const int listed =
            heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
        for (int i = 0; i < listed && i < count; ++i)
        {
            heif_image_handle *handle = nullptr;
            if (heif_image_handle_get_thumbnail(primary.get(), ids[size_t(i)], &handle).code !=
                    heif_error_Ok ||
                !handle)
                continue;
            Thumbnail thumbnail;
            thumbnail.handle.reset(handle);
            thumbnail.size = QSize(heif_image_handle_get_ispe_width(handle),
                                   heif_image_handle_get_ispe_height(handle));
            thumbnail.alpha = heif_image_handle_has_alpha_channel(handle);
            const auto found = facts.turns.find(ids[size_t(i)]);
            if (found != facts.turns.end()) thumbnail.turn = found->second;
            if (!thumbnail.size.isEmpty()) thumbnails.push_back(std::move(thumbnail));
        }
    }

    void readOrientation()
    {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(primary.get(), "Exif", &id, 1) < 1)
            return;
        const size_t length = heif_image_handle_get_metadata_size(primary.get(), id);
        if (length == 0 || qint64(length) > mostMetaBytes) return;
        QByteArray block(qsizetype(length), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(primary.get(), id, block.data()).code != heif_error_Ok)
            return;
        orientation = exifOrientation(block);
    }

    // The thumbnail a read at scale decodes: the smallest that covers the
    // preview, of the primary image's aspect ratio (within the rounding of
    // its sides) and with its alpha where the primary image has alpha.
    const Thumbnail *thumbnailFor(const Readers::Scale &scale) const
    {
        const Thumbnail *best = nullptr;
        const qint64 w = size.width(), h = size.height();
        for (const Thumbnail &thumbnail : thumbnails)
        {
            const qint64 tw = thumbnail.size.width(), th = thumbnail.size.height();
            if (tw < scale.target.width() || th < scale.target.height()) continue;
            if (tw >= w && th >= h) continue; // no smaller than the image itself
            if (qAbs(tw * h - th * w) > qMax(w, h)) continue;
            if (alpha && !thumbnail.alpha) continue;
            if (thumbnail.turn != turn) continue; // turned as the image is
            if (!best || tw * th < qint64(best->size.width()) * best->size.height())
                best = &thumbnail;
        }
        return best;
    }

    QSize decodedSize(const Readers::Scale &scale) const
    {
        const Thumbnail *thumbnail = thumbnailFor(scale);
        return thumbnail ? thumbnail->size : size;
    }

    // The reduced size for a decode of source: scale's own for the primary
    // image, the same rule for a thumbnail.
    static QSize reducedFor(const QSize &source, const Readers::Scale &scale, const QSize &primary)
    {
        return source == primary ? scale.reduced : Readers::reducedSize(source, scale.target);
    }
};

File::File(const QString &path, MessageSink sink) : state(std::make_unique<State>())
{
    state->file.setFileName(path);
    state->sink = std::move(sink);
    state->open();
}

File::~File() = default;

File::Header File::header() const
{
    return state->header;
}

QSize File::size() const
{
    return state->header == Header::Readable ? state->size : QSize();
}

bool File::hasAlpha() const
{
    return state->alpha;
}

std::optional<QImageIOHandler::Transformations> File::transformation() const
{
    return state->turned ? state->turn.transformations()
                         : Readers::exifTransformation(state->orientation);
}

QSize File::decodedSize(const Readers::Scale &scale) const
{
    return state->header == Header::Readable ? state->decodedSize(scale) : QSize();
}

qint64 File::workingBytes(const Readers::Scale &scale) const
{
    if (state->header != Header::Readable) return -1;
    const QSize decoded = state->decodedSize(scale);
    const qint64 pixels = qint64(decoded.width()) * decoded.height();
    const double sample = state->bits > 8 ? 2 : 1;
    // The coded image's planes twice (the decoder's picture and libheif's
    // copy; a grid's tiles are pasted into one such picture), an alpha plane
    // likewise, the 8-bit interleaved picture (through a wide one first
    // where the depth is more than 8 bits), the coded data read from the
    // file, and the reduction's rows.
    double perPixel = 2 * state->facts.planeBytes * sample + (state->alpha ? 4 : 3);
    if (state->alpha) perPixel += 2 * sample;
    if (state->bits > 8) perPixel += state->alpha ? 8 : 6;
    qint64 decoder = 0;
    // dav1d (libheif 1.15 leaves it a thread a core) holds some 70 MiB of
    // its own on one core and some 150 on four or more, whatever the
    // picture's size, as measured on 6 and 12-megapixel AVIFs.
    if (state->facts.av1) decoder = (64 + 32 * qBound(1, QThread::idealThreadCount(), 4)) * MiB;
    return qint64(double(pixels) * perPixel) + decoder + state->file.size() + libraryBytes +
           BoxReduction::workingBytes(decoded, State::reducedFor(decoded, scale, state->size), 1);
}

QImage File::read(const Readers::Scale &scale)
{
    if (state->header != Header::Readable || state->readDone || scale.reduced.isEmpty())
        return QImage();
    state->readDone = true;
    const Thumbnail *thumbnail = state->thumbnailFor(scale);
    const heif_image_handle *handle = thumbnail ? thumbnail->handle.get() : state->primary.get();
    const QSize source = thumbnail ? thumbnail->size : state->size;
    const QSize reduced = State::reducedFor(source, scale, state->size);
    const bool alpha = state->alpha;

    heif_decoding_options *options = heif_decoding_options_alloc();
    if (!options) return QImage();
    options->convert_hdr_to_8bit = 1;
    options->ignore_transformations = 1;
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok || !image)
    {
        state->say(0, error);
        if (error.code == heif_error_Memory_allocation_error ||
            error.subcode == heif_suberror_Security_limit_exceeded)
            state->failure = Readers::Failure::TooLarge;
        return QImage();
    }
    const QSize got(heif_image_get_width(image.get(), heif_channel_interleaved),
                    heif_image_get_height(image.get(), heif_channel_interleaved));
    int stride = 0;
    uchar *pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (got != source || !pixels || stride < source.width() * (alpha ? 4 : 3) ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
    {
        if (state->sink)
            state->sink(0, QStringLiteral("libheif: the decoded picture is not the %1x%2 the "
                                          "header says")
                               .arg(source.width())
                               .arg(source.height()));
        return QImage();
    }
    const BoxReduction::Samples samples =
        alpha ? BoxReduction::Samples::Rgba : BoxReduction::Samples::Rgb;
    BoxReduction reduction(source, reduced, 1, alpha, samples);
    if (reduction.isNull())
    {
        state->failure = Readers::Failure::TooLarge;
        return QImage();
    }
    for (int y = 0; y < source.height(); ++y)
    {
        uchar *row = pixels + qint64(y) * stride;
        if (alpha && !state->premultiplied) BoxReduction::premultiply(samples, row, source.width());
        reduction.add(y, 0, row, source.width());
        reduction.finishRowsAbove(y + 1);
    }
    if (thumbnail)
        state->note = QStringLiteral("the embedded %1x%2 thumbnail decoded, not the %3x%4 image")
                          .arg(source.width())
                          .arg(source.height())
                          .arg(state->size.width())
                          .arg(state->size.height());
    return reduction.take();
}

Readers::Failure File::readFailure() const
{
    return state->failure;
}

QString File::readNote() const
{
    return state->note;
}

} // namespace HeifPreview
