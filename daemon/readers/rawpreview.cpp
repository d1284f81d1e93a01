// RawPreview (see rawpreview.h). Opening the file reads its header alone
// (LibRaw's open_file parses the maker's directories and the embedded
// picture's place, nothing of the raw data), so the estimate comes before
// any pixel: for the embedded picture its bytes and its decode at the
// scale, for the half-size decode the raw data as LibRaw unpacks it (16
// bits a sensor pixel, four samples a pixel where the file is already
// colour), the half-size picture of four 16-bit samples it makes of it, the
// 8-bit copy it hands over and ours. LibRaw's own allocation limit is set
// to what the readers may allocate, so it refuses a larger raw buffer
// itself; its data errors go to the sink instead of standard error. LibRaw
// is built with OpenMP: its loops run on this thread alone, as every
// decoder of a worker does.

#include "daemon/readers/rawpreview.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <libraw/libraw.h>

#include <cmath>

#include "daemon/readers/boxreduction.h"

extern "C" void omp_set_num_threads(int count);

namespace RawPreview
{

namespace
{

// LibRaw's object (some 750 kB), its memory pool, its histogram and the
// file's read buffer, with room to spare.
constexpr qint64 libraryBytes = 8 * 1024 * 1024;

// Rows padded to 32 bits, as QImage lays them out.
qint64 rgb32Bytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

// The file's flip (dcraw's numbering: bit 4 transposes, 2 flips the rows,
// 1 mirrors the columns) as the turn from the stored picture to the
// upright one.
QImageIOHandler::Transformations turnOf(int flip)
{
    switch (flip)
    {
    case 1:
        return QImageIOHandler::TransformationMirror;
    case 2:
        return QImageIOHandler::TransformationFlip;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 5:
        return QImageIOHandler::TransformationRotate270;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

QString errorText(int code)
{
    switch (code)
    {
    case LIBRAW_FILE_UNSUPPORTED:
        return QStringLiteral("a kind of file it does not read");
    case LIBRAW_UNSUFFICIENT_MEMORY:
        return QStringLiteral("out of the memory it may use");
    case LIBRAW_TOO_BIG:
        return QStringLiteral("the picture is larger than it may allocate");
    case LIBRAW_DATA_ERROR:
        return QStringLiteral("the data is corrupt");
    case LIBRAW_IO_ERROR:
        return QStringLiteral("the data ends early (the file is cut)");
    case LIBRAW_NO_THUMBNAIL:
        return QStringLiteral("no embedded picture");
    case LIBRAW_UNSUPPORTED_THUMBNAIL:
        return QStringLiteral("an embedded picture of a kind it does not read");
    default:
        return QString::fromLatin1(libraw_strerror(code));
    }
}

bool outOfMemory(int code)
{
    return code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_TOO_BIG ||
           code == LIBRAW_MEMPOOL_OVERFLOW;
}

// The largest size embedded / 2^k (k up to 3, as libjpeg scales) that is
// still at least target.
QSize jpegScaled(const QSize &embedded, const QSize &target)
{
    int factor = 1;
    while (factor < 8 && embedded.width() / (factor * 2) >= target.width() &&
           embedded.height() / (factor * 2) >= target.height())
        factor *= 2;
    return QSize(qMax(1, embedded.width() / factor), qMax(1, embedded.height() / factor));
}

} // namespace

struct File::State
{
    MessageSink sink;
    std::unique_ptr<LibRaw> raw;
    Header header = Header::Corrupt;
    // From the header: LibRaw forgets its sizes once its buffers are
    // recycled after the decode.
    QSize size;
    int flip = 0;
    qint64 rawBytes = 0;
    QSize halfSize; // what LibRaw makes of the raw data at half size
    QString note;
    bool dataErrorSaid = false;

    void say(const QString &text)
    {
        if (sink) sink(0, QStringLiteral("LibRaw: ") + text);
    }

    static void dataError(void *opaque, const char *, const int offset)
    {
        auto *state = static_cast<State *>(opaque);
        if (state->dataErrorSaid) return;
        state->dataErrorSaid = true;
        state->say(offset < 0 ? QStringLiteral("the data ends early (the file is cut)")
                              : QStringLiteral("corrupt data at byte %1").arg(offset));
    }

    void open(const QString &path)
    {
        raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        raw->set_dataerror_handler(&State::dataError, this);
        libraw_output_params_t &params = raw->imgdata.params;
        params.half_size = 1;
        params.use_camera_wb = 1;
        params.output_bps = 8;
        // The pipeline turns the small picture; LibRaw leaves it as stored.
        params.user_flip = 0;
        const int opened = raw->open_file(QFile::encodeName(path).constData());
        if (opened != LIBRAW_SUCCESS)
        {
            say(QStringLiteral("the header is not read: ") + errorText(opened));
            header = outOfMemory(opened) ? Header::TooLarge : Header::Corrupt;
            return;
        }
        const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
        if (sizes.width == 0 || sizes.height == 0 || sizes.raw_width == 0 || sizes.raw_height == 0)
        {
            say(QStringLiteral("the header gives no size"));
            return;
        }
        size = QSize(sizes.width, sizes.height);
        flip = sizes.flip;
        // Behind colour filters, 16 bits a sensor pixel and a pixel of each
        // 2x2 block; a file that is already colour, four samples a pixel,
        // read whole.
        const bool filtered = raw->imgdata.idata.filters != 0;
        rawBytes = qint64(sizes.raw_width) * sizes.raw_height * (filtered ? 1 : 4) * 2;
        halfSize = filtered ? QSize((sizes.width + 1) / 2, (sizes.height + 1) / 2) : size;
        header = Header::Readable;
    }

    // An embedded picture of size that is at least target and of the
    // picture's shape: not a preview with bars, nor one of another crop.
    bool fits(const QSize &embedded, const QSize &target) const
    {
        if (embedded.width() < target.width() || embedded.height() < target.height()) return false;
        const double shape = double(embedded.width()) / embedded.height();
        const double picture = double(size.width()) / size.height();
        return std::abs(shape / picture - 1) < 0.05;
    }

    QSize embeddedSize() const
    {
        const libraw_thumbnail_t &thumbnail = raw->imgdata.thumbnail;
        return QSize(thumbnail.twidth, thumbnail.theight);
    }

    QImage readEmbedded(const Readers::Scale &scale)
    {
        const int unpacked = raw->unpack_thumb();
        if (unpacked != LIBRAW_SUCCESS)
        {
            say(QStringLiteral("the embedded picture is not read: ") + errorText(unpacked));
            return QImage();
        }
        const libraw_thumbnail_t &thumbnail = raw->imgdata.thumbnail;
        // A 16-bit or layered one (rare, and old) is left for the raw data.
        if (thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG &&
            thumbnail.tformat != LIBRAW_THUMBNAIL_BITMAP)
            return readHalfSize(scale);
        const QSize embedded = embeddedSize();
        QImage image;
        if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG)
        {
            QByteArray bytes =
                QByteArray::fromRawData(thumbnail.thumb, qsizetype(thumbnail.tlength));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            // The JPEG plugin alone, not every plugin asked in turn.
            reader.setAutoDetectImageFormat(false);
            // The RAW's flip holds for its embedded picture too.
            reader.setAutoTransform(false);
            const QSize stored = reader.size();
            if (stored.isEmpty())
            {
                say(QStringLiteral("the embedded JPEG has no size"));
                return QImage();
            }
            // Smaller than its directory said, or of another shape: the raw
            // data is the picture after all. (A larger one was not what the
            // grant was for; its reader's allocation limit holds it.)
            if (!fits(stored, scale.target)) return readHalfSize(scale);
            const QSize scaled = jpegScaled(stored, scale.target);
            if (scaled != stored) reader.setScaledSize(scaled);
            image = reader.read();
            if (image.isNull())
            {
                say(QStringLiteral("the embedded JPEG is not read: ") + reader.errorString());
                return QImage();
            }
        }
        else
        {
            // 8-bit samples, row after row, in as many colours as it says.
            const int colours = thumbnail.tcolors;
            if ((colours != 1 && colours != 3) ||
                qint64(thumbnail.tlength) < qint64(embedded.width()) * embedded.height() * colours)
            {
                say(QStringLiteral("the embedded bitmap is shorter than its size"));
                return QImage();
            }
            const QImage view(reinterpret_cast<const uchar *>(thumbnail.thumb), embedded.width(),
                              embedded.height(), qsizetype(embedded.width()) * colours,
                              colours == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
            image = view.convertToFormat(QImage::Format_RGB32);
        }
        image.convertTo(QImage::Format_RGB32);
        note = QStringLiteral("the embedded %1x%2 preview decoded, not the %3x%4 raw data")
                   .arg(embedded.width())
                   .arg(embedded.height())
                   .arg(size.width())
                   .arg(size.height());
        return image;
    }

    QImage readHalfSize(const Readers::Scale &scale)
    {
        int code = raw->unpack();
        if (code == LIBRAW_SUCCESS) code = raw->dcraw_process();
        libraw_processed_image_t *processed = nullptr;
        if (code == LIBRAW_SUCCESS) processed = raw->dcraw_make_mem_image(&code);
        if (!processed || code != LIBRAW_SUCCESS)
        {
            say(QStringLiteral("the raw data is not read: ") + errorText(code));
            if (processed) LibRaw::dcraw_clear_mem(processed);
            return QImage();
        }
        const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> held(
            processed, &LibRaw::dcraw_clear_mem);
        raw->recycle();
        const int colours = processed->colors;
        if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
            (colours != 1 && colours != 3) ||
            qint64(processed->data_size) < qint64(processed->width) * processed->height * colours)
        {
            say(QStringLiteral("the raw data gives a picture of an unknown layout"));
            return QImage();
        }
        note = QStringLiteral("the %1x%2 raw data decoded at half size")
                   .arg(size.width())
                   .arg(size.height());
        // Averaged down to the reduced size the pipeline asked for (of the
        // whole picture; the half-size one is already half of it) in one
        // pass over LibRaw's rows, rather than converted and scaled whole.
        const QSize half(processed->width, processed->height);
        const QSize reduced = scale.reduced.width() <= half.width() &&
                                      scale.reduced.height() <= half.height() &&
                                      !scale.reduced.isEmpty()
                                  ? scale.reduced
                                  : half;
        const auto samples =
            colours == 3 ? BoxReduction::Samples::Rgb : BoxReduction::Samples::Grey;
        BoxReduction reduction(half, reduced, 1, false, samples);
        if (reduction.isNull()) return QImage();
        const size_t rowBytes = size_t(half.width()) * size_t(colours);
        for (int y = 0; y < half.height(); ++y)
        {
            reduction.add(y, 0, processed->data + size_t(y) * rowBytes, half.width());
            reduction.finishRowsAbove(y + 1);
        }
        return reduction.take();
    }
};

std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink)
{
    return std::make_unique<File>(path, sink);
}

File::File(const QString &path, MessageSink sink) : state(std::make_unique<State>())
{
    state->sink = std::move(sink);
    state->open(path);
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

std::optional<QImageIOHandler::Transformations> File::transformation() const
{
    if (state->header != Header::Readable) return std::nullopt;
    return turnOf(state->flip);
}

bool File::usesEmbedded(const Readers::Scale &scale) const
{
    return state->header == Header::Readable && state->raw->imgdata.thumbnail.tlength > 0 &&
           state->fits(state->embeddedSize(), scale.target);
}

qint64 File::workingBytes(const Readers::Scale &scale) const
{
    if (state->header != Header::Readable || scale.target.isEmpty()) return -1;
    if (usesEmbedded(scale))
    {
        // Its kind is known only once it is unpacked: as many bytes as an
        // 8-bit bitmap of its size would be is a bitmap, read whole; fewer
        // a JPEG, decoded at the scale. Either is converted once.
        const qint64 length = state->raw->imgdata.thumbnail.tlength;
        const QSize embedded = state->embeddedSize();
        const bool bitmap = length >= qint64(embedded.width()) * embedded.height() * 3;
        const QSize decoded = bitmap ? embedded : jpegScaled(embedded, scale.target);
        return libraryBytes + length + 2 * rgb32Bytes(decoded);
    }
    // The raw data, LibRaw's half-size picture of four 16-bit samples and
    // its 8-bit copy, and the sums of the reduction.
    const qint64 halfPixels = qint64(state->halfSize.width()) * state->halfSize.height();
    return libraryBytes + state->rawBytes + halfPixels * (8 + 3) +
           BoxReduction::workingBytes(state->halfSize, scale.reduced.boundedTo(state->halfSize), 1);
}

QImage File::read(const Readers::Scale &scale)
{
    if (state->header != Header::Readable || scale.target.isEmpty()) return QImage();
    LibRaw &raw = *state->raw;
    // What the readers may allocate, LibRaw's raw buffer may take.
    const int limitMiB = QImageReader::allocationLimit();
    if (limitMiB > 0) raw.imgdata.params.max_raw_memory_mb = unsigned(limitMiB);
    omp_set_num_threads(1);
    return usesEmbedded(scale) ? state->readEmbedded(scale) : state->readHalfSize(scale);
}

QString File::readNote() const
{
    return state->note;
}

} // namespace RawPreview
