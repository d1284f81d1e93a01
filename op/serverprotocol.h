// What the framework knows of the server it talks to: protocol level,
// security level, case handling and unicode mode, as a connection learns
// them from the protocol values of each reply. The pool keeps the last one
// learnt and hands it to every connection. Also turns a protocol level into
// the release name shown to users.

#pragma once

#include <QString>

namespace Op
{

class ServerProtocol
{
public:
    // The lowest protocol level the framework accepts.
    static constexpr int minimumLevel = 32;

    ServerProtocol() = default;

    // Level 0, security 0, case-insensitive, not unicode.
    void clear();

    bool operator!=(const ServerProtocol &other) const;
    bool operator==(const ServerProtocol &other) const { return !(*this != other); }

    int level() const { return m_level; }
    int security() const { return m_security; }
    bool caseSensitive() const { return m_caseSensitive; }
    bool isUnicode() const { return m_unicode; }

    void setLevel(int level) { m_level = level; }
    void setSecurity(int security) { m_security = security; }
    void setCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    void setUnicode(bool unicode) { m_unicode = unicode; }

    // No server heard yet.
    bool isUnknown() const { return m_level == 0; }
    // Below the lowest accepted level (0 and negative levels included, so
    // callers test isUnknown() first).
    bool isTooOld() const { return m_level < minimumLevel; }

    // The release name of a level (-1: this record's level), translated.
    QString versionName(int level = -1) const;

private:
    int m_level = 0;
    int m_security = 0;
    bool m_caseSensitive = false;
    bool m_unicode = false;
};

} // namespace Op
