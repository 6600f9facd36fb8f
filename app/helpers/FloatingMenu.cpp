/*
 * Puts a menu on a transparent layer that covers the whole window. open() closes the menu before
 * it, builds the layer and the menu as its child, and moves the menu inside the window. The rows
 * have no class of their own: the menu watches them with its event filter and turns their events
 * into the callbacks of the entry with the same index. closeMenu() hides the layer and has it
 * deleted later, and the menu goes with it.
 */
#include "helpers/FloatingMenu.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Turns null when the menu is destroyed, which happens with the layer's deferred delete and not
// yet in closeMenu().
QPointer<FloatingMenu> g_current;

// The transparent layer over the window: a click on it (beside the menu) closes the menu.
class MenuLayer : public QWidget {
public:
    explicit MenuLayer(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("floatingMenuLayer"));
        setGeometry(window->rect());
        // A child hears nothing of its parent's resizing, so the layer watches the window to keep
        // covering it.
        window->installEventFilter(this);
    }
    std::function<void()> onBeside;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Accepted, so that the click does not travel on to the window under the menu.
        event->accept();
        if (onBeside)
            onBeside();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        event->accept();
        if (onBeside)
            onBeside();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
};

} // namespace

FloatingMenu* FloatingMenu::open(QWidget* context, const QPoint& globalPos, const QList<Entry>& entries, int width)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    closeCurrent();
    auto* layer = new MenuLayer(window);
    auto* menu = new FloatingMenu(layer, entries, width);
    // The guarded pointer makes a click on the layer harmless once the menu is destroyed.
    layer->onBeside = [menu = QPointer<FloatingMenu>(menu)] {
        if (menu)
            menu->closeMenu();
    };
    QPoint pos = layer->mapFromGlobal(globalPos);
    // In a layer 800 wide a menu of 320 may start at 480 at most, so a click at 600 opens it at
    // 480. The inner max keeps the upper bound from falling below 0 in a window narrower than the
    // menu, which std::clamp does not allow.
    pos.setX(std::clamp(pos.x(), 0, std::max(0, layer->width() - menu->width())));
    pos.setY(std::clamp(pos.y(), 0, std::max(0, layer->height() - menu->height())));
    menu->move(pos);
    layer->show();
    layer->raise();
    menu->show();
    g_current = menu;
    return menu;
}

FloatingMenu* FloatingMenu::current()
{
    return g_current.data();
}

void FloatingMenu::closeCurrent()
{
    if (g_current)
        g_current->closeMenu();
}

// _rows, _icons and _texts run parallel to _entries: one index means the same entry in all four.
FloatingMenu::FloatingMenu(QWidget* layer, const QList<Entry>& entries, int width)
    : QWidget(layer), _entries(entries), _layer(layer)
{
    setObjectName(QStringLiteral("floatingMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    QFont font = Config::p().font;
    for (int i = 0; i < entries.size(); ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("floatingMenuEntry"));
        row->setFixedHeight(kEntryHeight);
        row->setCursor(Qt::PointingHandCursor);
        row->setAttribute(Qt::WA_Hover);
        // Without this attribute a plain QWidget need not paint the style-sheet background that
        // eventFilter() sets under the pointer.
        row->setAttribute(Qt::WA_StyledBackground);
        row->setAutoFillBackground(false);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(kIconGap);
        QLabel* icon = Fonts::iconLabel(entries[i].icon, 24, Config::primaryColor(), row);
        auto* text = new QLabel(entries[i].text, row);
        // Markup in a text is shown as typed, not interpreted.
        text->setTextFormat(Qt::PlainText);
        text->setFont(font);
        line->addWidget(icon);
        line->addWidget(text, 1);
        row->installEventFilter(this);
        column->addWidget(row);
        _rows.append(row);
        _icons.append(icon);
        _texts.append(text);
    }
    // The 16 are the column's margins of 8 above and below: three entries give 16 + 3 * 48 = 160.
    setFixedSize(width, 16 + kEntryHeight * int(entries.size()));
}

void FloatingMenu::closeMenu()
{
    if (_closed)
        return;
    // Set before the signal, so a slot that calls closeMenu() again returns at once and closed()
    // is emitted a single time.
    _closed = true;
    emit closed();
    if (_layer) {
        _layer->hide();
        // Deleted later, because the call often comes from a mouse event of the layer or of one of
        // its rows that is still being handled.
        _layer->deleteLater();
    }
}

QString FloatingMenu::entryText(int index) const
{
    return index >= 0 && index < _texts.size() ? _texts[index]->text() : QString();
}

QWidget* FloatingMenu::entryWidget(int index) const
{
    return index >= 0 && index < _rows.size() ? _rows[index] : nullptr;
}

// Replaces only icon and text; the callbacks of the entry stay. An index out of range is ignored.
void FloatingMenu::setEntry(int index, const QString& icon, const QString& text)
{
    if (index < 0 || index >= _rows.size())
        return;
    _entries[index].icon = icon;
    _entries[index].text = text;
    _texts[index]->setText(text);
    _icons[index]->setPixmap(Fonts::iconPixmap(icon, 24, Config::primaryColor(), devicePixelRatioF()));
}

// Does not close the menu by itself: an action that wants it closed has to do so.
void FloatingMenu::activate(int index)
{
    if (_closed || index < 0 || index >= _entries.size())
        return;
    // The action may close the menu and start anything; keep what it needs.
    const std::function<void()> action = _entries[index].onClick;
    if (action)
        action();
}

bool FloatingMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The cast pointer is only compared with the rows; an object that is no row gives -1 and falls
    // through to the base class.
    const int index = static_cast<int>(_rows.indexOf(static_cast<QWidget*>(watched)));
    if (index >= 0) {
        switch (event->type()) {
        case QEvent::Enter:
            _rows[index]->setStyleSheet(QStringLiteral("#floatingMenuEntry { background: #14000000; }"));
            if (_entries[index].onEnter && !_closed)
                _entries[index].onEnter();
            break;
        case QEvent::Leave:
            _rows[index]->setStyleSheet(QString());
            // Runs after closing too, unlike onEnter, so that what an entry began on entering can
            // be ended.
            if (_entries[index].onLeave)
                _entries[index].onLeave();
            break;
        case QEvent::MouseButtonRelease:
            // The position is relative to the row: a press that is dragged off the row before the
            // release triggers nothing.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                && _rows[index]->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                activate(index);
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
            // Taken here, as an ignored press would travel up to the layer and close the menu
            // before the release arrives.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moved in by half a pixel, so the outline one pixel wide falls on whole pixels and is not cut
    // at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, Qt::white);
    painter.setPen(QColor(0, 0, 0, 40));
    painter.drawPath(path);
}
