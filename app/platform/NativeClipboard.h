/*
 * Abstract, write-only clipboard layer: a concrete platform class must supply both the HTML and
 * the plain-text write.
 */
#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class NativeClipboard : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "NativeClipboardPlugin";
    // HTML with a plain-text alternative.
    virtual void writeHtml(const QString& html, const QString& plainText) = 0;
    virtual void writeText(const QString& text) = 0;
};
