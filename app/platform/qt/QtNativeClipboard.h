/*
 * Writes text or HTML to the system clipboard through Qt, keeping no state of its own.
 */
#pragma once

#include "platform/NativeClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

class QtNativeClipboard : public NativeClipboard {
public:
    void writeHtml(const QString& html, const QString& plainText) override;
    void writeText(const QString& text) override;
};
