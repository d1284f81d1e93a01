// PdfPreview: the first page of a PDF rendered through poppler's C++
// interface straight at the size of the preview, on white, so that no page
// is ever rendered at its full resolution (a 200-inch page costs what a
// letter does). Its size is the page at 72 dpi, a point a pixel, turned as
// the page says. Nothing of the document but its first page's drawing is
// used: poppler's C++ interface runs no script and follows no link or
// action. An encrypted PDF that needs a password, and one without a page,
// are refused with their reason. poppler's messages go to the file's sink,
// never to standard error.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace PdfPreview
{

using MessageSink = Readers::MessageSink;

// "%PDF-" within the first bytes, where poppler looks for it.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    // The first page at 72 dpi, turned; empty unless header() is Readable.
    QSize size() const override;
    // The page's sides in points scaled into box and rounded up, as
    // pdftoppm's -scale-to rounds them (a letter page at 160 is 124 by
    // 160); a page smaller than box at 72 dpi.
    QSize previewSize(const QSize &box) const override;
    bool hasAlpha() const override { return false; }
    // Rendered at the preview's own size, never larger.
    qint64 workingBytes(const Readers::Scale &scale) const override;
    // The page at exactly scale.target, opaque RGB32.
    QImage read(const Readers::Scale &scale) override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace PdfPreview
