// SvgPreview: SVG and compressed SVG rendered by the framework's own SVG
// image reader (Qt's plugin, the only part of Qt SVG the daemon uses) straight
// at the size of the preview. The plugin would read what a document names
// outside itself: an image's local file (and a nested SVG inside a data:
// address, read with the same trust), a style sheet a processing
// instruction names. So the document is first read here, by the same XML
// reader the plugin uses: a document that names anything outside itself
// reaches the plugin rewritten without it (rendered as if it were not
// there), and an image inside it is kept only when it is a picture of a
// format the framework reads, not another document. The header counts
// what the plugin will build (an element costs a few KiB of its tree), so
// the estimate refuses a document of a million elements before the plugin
// sees it, and a compressed one is inflated here, within a bound, never by
// the plugin. Text is left out: the plugin lays it out through the
// framework's font database, which a render worker (a core application)
// does not have, and the framework would end the worker. Every file the
// plugin's own check would take (any gzip, any text starting as XML or a
// comment) is this reader's: what is no SVG is "not an image", so the
// framework's reader never reads it instead.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace SvgPreview
{

using MessageSink = Readers::MessageSink;

// What the plugin would take, and an SVG of suffix svg or svgz whose root
// starts later in its first bytes.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

// The longest document read (after inflating): far beyond a drawing's.
constexpr qint64 mostDocumentBytes = 64 * 1024 * 1024;
// What an element costs the plugin's tree at most (a styled path), and the
// deepest nesting it is given (its render recurses).
constexpr qint64 elementBytes = 4 * 1024;
constexpr int mostDepth = 1000;

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    // The plugin's size of the document; empty unless header() is Readable.
    QSize size() const override;
    bool hasAlpha() const override { return true; }
    // The document, its tree and the pictures inside it.
    qint64 workingBytes(const Readers::Scale &scale) const override;
    // Rendered at exactly scale.target, premultiplied ARGB.
    QImage read(const Readers::Scale &scale) override;

    // What the plugin is given: the document, rewritten without what it
    // names outside itself (empty when the file is refused, or is not
    // well-formed, or nests deeper than mostDepth). For the tests.
    QByteArray document() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace SvgPreview
