#include "helpers/SettingsDropdown.h"

#include "helpers/Config.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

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
    // The shown entry and the arrow are painted here (paintEvent) in the
    // brand colour, on no ground, without a frame or a focus mark: no style
    // sheet of its own, which would cost every drop-down a parse and a polish.
    QPalette pal = palette();
    pal.setBrush(QPalette::Text, brand);
    pal.setBrush(QPalette::WindowText, brand);
    setPalette(pal);
    _building = false;
    // Until it is first shown the drop-down measures its entries anew.
    const auto remeasure = [this] {
        if (!_shown)
            _sizeHint = QSize();
    };
    connect(model(), &QAbstractItemModel::rowsInserted, this, remeasure);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, remeasure);
    connect(model(), &QAbstractItemModel::dataChanged, this, remeasure);
    connect(model(), &QAbstractItemModel::modelReset, this, remeasure);
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        if (index >= 0)
            _remembered = itemText(index);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && _onChanged)
            _onChanged(itemText(index));
    });
}

QString SettingsDropdown::styleSheetText()
{
    return QStringLiteral("QComboBox { color: %1; background: transparent; border: none; padding: 0px 4px; }"
                          " QComboBox:focus { outline: none; }")
        .arg(Config::primaryColor().name());
}

QSize SettingsDropdown::sizeHint() const
{
    // As wide as the widest entry (seven "x" with none) plus the padding on
    // both sides and the arrow; as high as a line of the font and 2 more.
    // Measured once while the drop-down has not been shown, as QComboBox
    // does for its contents.
    if (!_sizeHint.isValid()) {
        const QFontMetrics fm = fontMetrics();
        int w = count() == 0 ? 7 * fm.horizontalAdvance(QLatin1Char('x')) : 0;
        for (int i = 0; i < count(); ++i)
            w = std::max(w, fm.boundingRect(itemText(i)).width());
        const int h = std::max(qCeil(QFontMetricsF(fm).height()), 14) + 2;
        _sizeHint = QSize(w + 2 * kPadding + kArrowWidth + 2, h);
    }
    return _sizeHint;
}

QSize SettingsDropdown::minimumSizeHint() const
{
    return sizeHint();
}

void SettingsDropdown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The entry left in the space before the arrow, 4 from the edge; the
    // arrow of the platform's style in the last 16 of the width.
    const QRect text(kPadding, 0, width() - 2 * kPadding - kArrowWidth, height());
    if (!option.currentText.isEmpty()) {
        p.save();
        p.setClipRect(text);
        style()->drawItemText(&p, text, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                              option.currentText, QPalette::Text);
        p.restore();
    }
    QStyleOption arrow(option);
    arrow.rect = QRect(width() - kArrowWidth, 0, kArrowWidth, height());
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
}

void SettingsDropdown::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    _shown = true;
}

void SettingsDropdown::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _sizeHint = QSize();
    // QComboBox hands a new font or style on to its pop-up list and builds
    // that list (a list view with its frame and scroll bars) to do so. While
    // this drop-down is being made nothing has been measured yet and the
    // list, made when it first opens, is given the font then (showPopup);
    // a settings page with a dozen drop-downs is thus built without a dozen
    // unused lists.
    if (_building && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void SettingsDropdown::showPopup()
{
    // The entries of the open list are drawn by the drop-down's style: a
    // transparent ground for the drop-down leaves the current entry without
    // a mark until the pointer is on one. The sheet is set when the list
    // first opens, not for every drop-down when its page is made; the
    // drop-down itself keeps painting and measuring itself as before.
    if (styleSheet().isEmpty())
        setStyleSheet(styleSheetText());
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
