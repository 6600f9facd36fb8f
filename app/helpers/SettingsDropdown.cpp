#include "helpers/SettingsDropdown.h"

#include "helpers/Config.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QWheelEvent>

SettingsDropdown::SettingsDropdown(const QStringList& items, std::function<void(const QString&)> onChanged,
                                   const QString& value, QWidget* parent)
    : QComboBox(parent), _onChanged(std::move(onChanged)), _remembered(value)
{
    setFixedHeight(kHeight);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    QFont bold = Config::p().font;
    bold.setBold(true);
    setFont(bold);
    const QColor brand = Config::primaryColor();
    for (const QString& item : items) {
        addItem(item);
        setItemData(count() - 1, bold, Qt::FontRole);
        setItemData(count() - 1, brand, Qt::ForegroundRole);
    }
    setCurrentIndex(findText(value, Qt::MatchExactly));
    setStyleSheet(QStringLiteral("QComboBox { color: %1; background: transparent; border: none; padding: 0px 4px; }"
                                 " QComboBox:focus { outline: none; }")
                      .arg(brand.name()));
    _building = false;
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        if (index >= 0)
            _remembered = itemText(index);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && _onChanged)
            _onChanged(itemText(index));
    });
}

void SettingsDropdown::changeEvent(QEvent* event)
{
    // QComboBox hands a new font or style on to its pop-up list and builds
    // that list (a list view with its frame and scroll bars) to do so. While
    // this drop-down is being made nothing has been measured yet and the
    // list, made when it first opens, is given the font then (showPopup)
    // and finds the style sheet itself; a settings page with a dozen drop-downs is
    // thus built without a dozen unused lists.
    if (_building && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void SettingsDropdown::showPopup()
{
    // The list is a window of its own, which inherits no font.
    if (QWidget* list = view()->window(); list && list != window())
        list->setFont(font());
    QComboBox::showPopup();
}

void SettingsDropdown::wheelEvent(QWheelEvent* event)
{
    // Left to the parents (the scrolling page); the open list scrolls itself.
    event->ignore();
}
