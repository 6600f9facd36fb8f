#include "helpers/SettingsDropdown.h"

#include "helpers/Config.h"

#include <QAbstractItemView>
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
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        if (index >= 0)
            _remembered = itemText(index);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && _onChanged)
            _onChanged(itemText(index));
    });
}

void SettingsDropdown::wheelEvent(QWheelEvent* event)
{
    // Left to the parents (the scrolling page); the open list scrolls itself.
    event->ignore();
}
