// The object model's wrapper around the client library's view map
// (support/viewmap.h): it takes view lines as the framework stores them
// ("-//depot/tmp/... //ws/tmp/...", a side with blanks in double quotes)
// and answers in framework strings, encoding texts as UTF-8 for a unicode
// server and in the local 8-bit code page otherwise. The path translations
// of obj/viewmapping.h stand on it; streams hold their views in it too.
// One thread at a time, as the view map itself.

#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ViewMap;

namespace Obj
{

class ClientViewMap
{
public:
    // View map line types, as the client library numbers them.
    enum LineType
    {
        Include = 0,
        Exclude = 1,
        Overlay = 2,
        OneToMany = 3
    };

    explicit ClientViewMap(bool unicode);
    ~ClientViewMap();
    ClientViewMap(const ClientViewMap &) = delete;
    ClientViewMap &operator=(const ClientViewMap &) = delete;

    // Appends a line per text line of two words or more (a leading "-",
    // "+" or "&" on the left marks exclude, overlay, one-to-many); returns
    // how many were appended.
    int setLines(const QStringList &lines);
    void clear();
    // How a single path relates to the view: 0 outside, 1 it matches the
    // left (depot) side only, 2 the right side only, 3 both.
    int match(const QString &path);
    // The left sides of the lines of this map joined with the other, in
    // index order with overlay lines moved to the front (overlayFound then
    // set); exclude lines left out when skipExcludes is set.
    QStringList join(ClientViewMap &other, bool skipExcludes, bool *overlayFound = nullptr);
    // Left to right; false (to untouched) when the view does not map it.
    bool translate(const QString &from, QString *to);

    bool isUnicode() const { return unicode; }
    ViewMap *viewMap() const { return map.get(); }

    // Texts as the view map holds them, and back.
    QByteArray encode(const QString &text) const;
    QString decode(const char *bytes, int length) const;

private:
    bool unicode;
    std::unique_ptr<ViewMap> map;
};

} // namespace Obj
