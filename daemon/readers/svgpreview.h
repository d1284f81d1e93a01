// SvgPreview: SVG and compressed SVG rendered by librsvg (through cairo)
// straight at the size of the preview: text through Pango and the system's
// fonts (fontconfig, falling back where a family is missing), style sheets,
// filters, masks, clip paths, patterns, markers, gradients and nested
// documents. librsvg is handed the document from memory with no base file,
// so it resolves no address outside the document (a local picture, a style
// sheet, an XInclude); data: addresses still work. Its XML parser loads no
// external entity and reads nothing from the network. librsvg's errors and
// what GLib's libraries log go to the file's sink, never to standard error.
//
// The header is read here, before librsvg sees anything: the root element
// (its size), and the elements and characters of text counted in the bytes
// (the estimate: a few KiB an element, half a KiB a character as Pango lays
// it out), so a document of a million elements or of 20 MB of words is
// refused before any grant; a compressed one is inflated here, within 64 MiB like a plain one.
// Before the render the whole document is read once more by an XML reader
// of the framework's: it must be well-formed, nest no deeper than libxml2
// (under librsvg) allows, its entities' references add no more than a
// bound to it, and its
// references (`<use>`, `url(#...)`, a pattern's or gradient's href) must
// draw no longer a chain and no more elements than bounded, and no cycle:
// librsvg recurses along a `<use>` chain and a few thousand links end the
// process on its stack. Such a document is "too large", never rendered.
// Every file that starts as XML or a comment, or any gzip, is this
// reader's: what is no SVG is "not an image", so that the framework's
// readers never read it instead.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace SvgPreview
{

using MessageSink = Readers::MessageSink;

// Gzip, text that starts as XML, a comment or an SVG, and an SVG of suffix
// svg or svgz whose root starts later in its first bytes. In the base
// (signatures.cpp), without librsvg.
bool recognises(const QByteArray &head, const QString &suffix);
// In the module svg.so (readermodule.h). The first document with text
// loads fontconfig's configuration and caches and Pango's font map, once
// in the process, by rendering a line of its own: a worker that never sees
// one maps none of them, and what fontconfig says then is no file's.
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

// The longest document read (after inflating): far beyond a drawing's.
constexpr qint64 mostDocumentBytes = 64 * 1024 * 1024;
// What an element costs librsvg's tree at most (a styled path), and what a
// character of text costs Pango's layout (some 420 bytes measured: 10 MB of
// words took 4.2 GB and 11 s).
constexpr qint64 elementBytes = 4 * 1024;
constexpr qint64 characterBytes = 512;
// The deepest nesting: libxml2's own bound without its "huge" option.
constexpr int mostDepth = 256;
// The longest chain drawn through nesting and references (librsvg renders
// some thousand links of `<use>` on a thread's 8 MiB stack; this is far
// inside that), and the most elements drawn with each reference counted as
// often as it is drawn.
constexpr int mostDrawnDepth = 512;
constexpr qint64 mostDrawnElements = 1000 * 1000;
// The most text an entity expands to, and the most its references may add
// to the document in all (an illustration program's entities are a few
// namespace names).
constexpr qint64 mostEntityBytes = 1024 * 1024;

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    // librsvg's size of the document at 96 dpi, rounded up; empty unless
    // header() is Readable.
    QSize size() const override;
    bool hasAlpha() const override { return true; }
    // The document, its tree, the reader's pass over it and the surfaces
    // of its filters.
    qint64 workingBytes(const Readers::Scale &scale) const override;
    // Rendered at exactly scale.target, premultiplied ARGB.
    QImage read(const Readers::Scale &scale) override;
    // TooLarge for a document past a bound above, else Corrupt.
    Readers::Failure readFailure() const override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace SvgPreview
