/*
 * Serves a snapshot of the visible widgets over a local socket. Each connection makes _answer()
 * walk the widget trees anew through collect(), which passes the visible rectangle down from
 * parent to child and appends to one flat array. Nothing is read from the socket, and the walk
 * runs in the probe's own thread, as widget access requires.
 */
#include "UiProbe.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <cstdio>

namespace {

// A widget without the property gives an invalid variant and so an empty string, which add()
// leaves out of the entry.
QString stringProperty(const QWidget* widget, const char* name)
{
    const QVariant value = widget->property(name);
    return value.canConvert<QString>() ? value.toString() : QString();
}

// `clip` is the part of the screen the widget's ancestors leave visible.
void collect(const QWidget* widget, const QRect& clip, QJsonArray& out)
{
    // Children of a hidden widget are not visible either, so the whole branch is dropped.
    if (!widget->isVisible())
        return;
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // A window starts a clip of its own, which is why _answer() can pass an empty one. With a clip
    // 100 wide from x = 0, a child at x = 90 that is 50 wide shows only 10.
    const QRect shown = widget->isWindow() ? rect : rect & clip;
    QJsonObject entry{
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("x"), rect.x()},
        {QStringLiteral("y"), rect.y()},
        {QStringLiteral("w"), rect.width()},
        {QStringLiteral("h"), rect.height()},
        {QStringLiteral("shownX"), shown.x()},
        {QStringLiteral("shownY"), shown.y()},
        {QStringLiteral("shownW"), shown.width()},
        {QStringLiteral("shownH"), shown.height()},
        {QStringLiteral("enabled"), widget->isEnabled()},
        {QStringLiteral("focus"), widget->hasFocus()},
    };
    auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            entry.insert(QLatin1String(key), value);
    };
    add("name", widget->objectName());
    add("accessible", widget->accessibleName());
    add("text", stringProperty(widget, "text"));
    add("placeholder", stringProperty(widget, "placeholderText"));
    add("tip", widget->toolTip());
    if (widget->isWindow())
        add("title", widget->windowTitle());
    out.append(entry);
    // Items a widget paints itself, as its accessibility interface names them.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget))) {
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* item = face->child(i);
            // An item backed by an object is skipped here; child widgets are reached by the
            // recursion below.
            if (!item || item->object())
                continue;
            const QRect r = item->rect();
            const QRect itemShown = r & shown;
            out.append(QJsonObject{
                {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral("::item")},
                {QStringLiteral("accessible"), item->text(QAccessible::Name)},
                {QStringLiteral("x"), r.x()},
                {QStringLiteral("y"), r.y()},
                {QStringLiteral("w"), r.width()},
                {QStringLiteral("h"), r.height()},
                {QStringLiteral("shownX"), itemShown.x()},
                {QStringLiteral("shownY"), itemShown.y()},
                {QStringLiteral("shownW"), itemShown.width()},
                {QStringLiteral("shownH"), itemShown.height()},
                {QStringLiteral("enabled"), widget->isEnabled()},
            });
        }
    }
    for (const QObject* child : widget->children()) {
        if (const auto* w = qobject_cast<const QWidget*>(child))
            collect(w, shown, out);
    }
}

} // namespace

void UiProbe::installIfAsked(QObject* parent)
{
    const QString path = qEnvironmentVariable("PELVANE_UI_PROBE");
    if (path.isEmpty())
        return;
    auto* probe = new UiProbe(parent);
    // A socket file left by a run that crashed would make listen() fail.
    QLocalServer::removeServer(path);
    // The access option takes effect only if set before listen().
    probe->_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!probe->_server->listen(path))
        std::fprintf(stderr, "UI probe cannot listen on %s: %s\n", qPrintable(path),
                     qPrintable(probe->_server->errorString()));
}

UiProbe::UiProbe(QObject* parent) : QObject(parent), _server(new QLocalServer(this))
{
    connect(_server, &QLocalServer::newConnection, this, &UiProbe::_answer);
}

void UiProbe::_answer()
{
    // Takes all waiting connections, until the server returns null.
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        QJsonArray widgets;
        for (const QWidget* top : QApplication::topLevelWidgets())
            collect(top, QRect(), widgets);
        // Connected before the disconnect is requested, so the signal that frees the socket cannot
        // be missed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(QJsonDocument(widgets).toJson(QJsonDocument::Compact));
        socket->write("\n");
        // Closes only after the pending bytes are written, so the client gets the whole line.
        socket->disconnectFromServer();
    }
}
