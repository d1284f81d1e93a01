// The text conversion every connection carries: Qt strings to the client
// library's byte texts and back, as UTF-8 while the server is in unicode mode
// and in the framework's local code page otherwise. Tasks convert the texts
// the client library hands them through their connection's translator, so
// both directions always agree with what the connection sends.

#pragma once

#include <QByteArray>
#include <QString>

#include "coreutil/localcodepage.h"

class StringTranslator
{
public:
    StringTranslator() = default;
    virtual ~StringTranslator() = default;

    bool isUnicode() const { return unicode; }
    void setUnicode(bool on) { unicode = on; }

    QByteArray toServer(const QString &text) const
    {
        return unicode ? text.toUtf8() : LocalCodePage::fromUnicode(text);
    }
    // text is zero-terminated; null gives an empty string.
    QString fromServer(const char *text) const
    {
        if (!text) return QString();
        return unicode ? QString::fromUtf8(text) : LocalCodePage::toUnicode(text);
    }

private:
    bool unicode = false;
};
