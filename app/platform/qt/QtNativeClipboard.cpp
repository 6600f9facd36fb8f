/*
 * Replaces the clipboard's content; HTML goes with a plain form for programs that take only text.
 */
#include "platform/qt/QtNativeClipboard.h"

void QtNativeClipboard::writeHtml(const QString& html, const QString& plainText)
{
    auto* data = new QMimeData();
    data->setHtml(html);
    data->setText(plainText);
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtNativeClipboard::writeText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
