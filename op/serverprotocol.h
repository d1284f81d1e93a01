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

    int level() const { return protocolLevel; }
    int security() const { return securityLevel; }
    bool caseSensitive() const { return caseSensitiveNames; }
    bool isUnicode() const { return unicodeMode; }

    void setLevel(int level) { protocolLevel = level; }
    void setSecurity(int security) { securityLevel = security; }
    void setCaseSensitive(bool caseSensitive) { caseSensitiveNames = caseSensitive; }
    void setUnicode(bool unicode) { unicodeMode = unicode; }

    // No server heard yet.
    bool isUnknown() const { return protocolLevel == 0; }
    // Below the lowest accepted level (0 and negative levels included, so
    // callers test isUnknown() first).
    bool isTooOld() const { return protocolLevel < minimumLevel; }

    // The release name of a level (-1: this record's level), translated.
    QString versionName(int level = -1) const;

private:
    int protocolLevel = 0;
    int securityLevel = 0;
    bool caseSensitiveNames = false;
    bool unicodeMode = false;
};

} // namespace Op
