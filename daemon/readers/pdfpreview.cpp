// PdfPreview (see pdfpreview.h). poppler opens the document and reads its
// cross-reference table and the first page's dictionary when the file is
// opened (the header); the page's content is read only by the render. The
// render's resolution is chosen so that the page comes out at the preview's
// size on each side, so Splash's bitmap, poppler's image and ours are each
// the size of the preview. poppler's error function is the process's own:
// while a file of ours calls into poppler it hands the messages to that
// file's sink, and otherwise drops them.

#include "daemon/readers/pdfpreview.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace PdfPreview
{

namespace
{

// The sink of the file that calls into poppler now (a worker reads one file
// at a time).
thread_local const MessageSink *currentSink = nullptr;

void popplerMessage(const std::string &text, void *)
{
    if (currentSink && *currentSink)
        (*currentSink)(0, QStringLiteral("poppler: ") + QString::fromStdString(text).trimmed());
}

// While poppler works for one file: its messages to that file's sink.
class MessageScope
{
public:
    explicit MessageScope(const MessageSink &sink) : previous(currentSink)
    {
        poppler::set_debug_error_function(&popplerMessage, nullptr);
        currentSink = &sink;
    }
    ~MessageScope() { currentSink = previous; }
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    const MessageSink *previous;
};

} // namespace

struct File::State
{
    MessageSink sink;
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<poppler::page> page;
    Header header = Header::Corrupt;
    // The page's crop box as shown: its sides in points, turned.
    double width = 0;
    double height = 0;

    void open(const QString &path)
    {
        const MessageScope scope(sink);
        const std::string name = QFile::encodeName(path).toStdString();
        document.reset(poppler::document::load_from_file(name));
        if (!document) return;
        if (document->is_locked())
        {
            header = Header::Encrypted;
            return;
        }
        if (document->pages() < 1)
        {
            header = Header::NoPage;
            return;
        }
        page.reset(document->create_page(0));
        if (!page) return;
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        width = std::abs(box.width());
        height = std::abs(box.height());
        if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
        const poppler::page::orientation_enum turn = page->orientation();
        if (turn == poppler::page::landscape || turn == poppler::page::seascape)
            std::swap(width, height);
        header = poppler::page_renderer::can_render() ? Header::Readable : Header::Corrupt;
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

File::~File()
{
    const MessageScope scope(state->sink);
    state->page.reset();
    state->document.reset();
}

Readers::File::Header File::header() const
{
    return state->header;
}

QSize File::previewSize(const QSize &box) const
{
    if (state->header != Header::Readable || box.isEmpty()) return QSize();
    const QSize whole = size();
    if (whole.width() <= box.width() && whole.height() <= box.height()) return whole;
    const double scale = std::min(box.width() / state->width, box.height() / state->height);
    const auto side = [scale](double points, int most)
    { return int(qBound(1.0, std::ceil(points * scale - 1e-6), double(most))); };
    return QSize(side(state->width, box.width()), side(state->height, box.height()));
}

QSize File::size() const
{
    if (state->header != Header::Readable) return QSize();
    return QSize(Readers::wholePixels(state->width), Readers::wholePixels(state->height));
}

qint64 File::workingBytes(const Readers::Scale &scale) const
{
    if (state->header != Header::Readable) return -1;
    // Splash's bitmap and poppler's copy of it, both at the preview's size.
    return 2 * Readers::imageBytes(scale.target, 32);
}

QImage File::read(const Readers::Scale &scale)
{
    if (state->header != Header::Readable || scale.target.isEmpty()) return QImage();
    const MessageScope scope(state->sink);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    // A resolution per side that makes the page exactly the preview.
    const double xres = 72.0 * scale.target.width() / state->width;
    const double yres = 72.0 * scale.target.height() / state->height;
    const poppler::image rendered = renderer.render_page(
        state->page.get(), xres, yres, 0, 0, scale.target.width(), scale.target.height());
    state->page.reset();
    if (!rendered.is_valid() || rendered.width() < 1 || rendered.height() < 1) return QImage();
    const QSize size(qMin(rendered.width(), scale.target.width()),
                     qMin(rendered.height(), scale.target.height()));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    // poppler's ARGB32 is QImage's layout; the page is opaque, whatever its
    // fourth byte says.
    for (int y = 0; y < size.height(); ++y)
    {
        const auto *from = reinterpret_cast<const quint32 *>(
            rendered.const_data() + qsizetype(y) * rendered.bytes_per_row());
        auto *to = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            to[x] = from[x] | 0xff000000u;
    }
    return image;
}

} // namespace PdfPreview
