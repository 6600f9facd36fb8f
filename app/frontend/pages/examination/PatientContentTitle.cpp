/*
 * Builds the bar with the view-mode box on the left and the heading, sometimes with a sort box, on
 * the right. The sort order lives in the application Box, which the static readers and the sort
 * box share, while the mode is only handed to the callback. A new sort order is stored first and
 * then reported through that same callback with the bar's own mode.
 */
#include "frontend/pages/examination/PatientContentTitle.h"

#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace {

// The value under this key is the visible text of the sort entry, so rewording an entry stops
// stored choices from matching it.
const QString kSortingKey = QStringLiteral("image_sorting");

QFont barFont()
{
    QFont font = Config::p(Fonts::varelaFamily(), Config::secondaryColor(), QFont::Bold).font;
    font.setBold(true);
    return font;
}

QComboBox* dropdown(const QStringList& items, const QString& value, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    // If no entry equals `value`, the box stays on its first entry, which addItems selected.
    box->setCurrentText(value);
    box->setFont(barFont());
    box->setFrame(false);
    box->setCursor(Qt::PointingHandCursor);
    // One arg call fills both %1 places with the same colour.
    box->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: transparent; border: none; padding: 0 8px; }"
                                      "QComboBox QAbstractItemView { color: %1; background: white; }")
                           .arg(Config::secondaryColor().name()));
    return box;
}

} // namespace

QString PatientContentTitle::storedSorting()
{
    Box* box = BoxStore::application();
    // Falls back to the same order the constructor stores, so reading before any bar exists gives
    // the same answer.
    if (!box || !box->containsKey(kSortingKey))
        return ascending();
    return box->get(kSortingKey).toString();
}

bool PatientContentTitle::sortsAscending()
{
    // Any stored text other than ascending() counts as not ascending, even one that is no entry of
    // the sort box.
    return storedSorting() == ascending();
}

PatientContentTitle::PatientContentTitle(const QString& viewMode, std::function<void(const QString&)> onViewModeChanged,
                                         QWidget* parent)
    : QWidget(parent), _mode(viewMode), _onViewModeChanged(std::move(onViewModeChanged))
{
    setObjectName(QStringLiteral("patientContentTitle"));
    setFixedHeight(kHeight);
    Box* app = BoxStore::application();
    // Writes the default only when the key is missing, so an earlier choice survives.
    if (app && !app->containsKey(kSortingKey))
        BoxWrites::put(app, kSortingKey, ascending());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(10, 0, 10, 0);
    _viewMode = dropdown(viewModes(), viewMode, left);
    leftRow->addWidget(_viewMode);
    // activated fires only for a user's pick, so filling the box does not call back, and it also
    // fires when the current entry is picked again.
    connect(_viewMode, &QComboBox::activated, this, [this](int index) {
        const QString chosen = _viewMode->itemText(index);
        if (_onViewModeChanged)
            _onViewModeChanged(chosen);
    });
    row->addWidget(left, 1);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(2);
    divider->setStyleSheet(QStringLiteral("background: #F1F1F1;"));
    row->addWidget(divider);

    auto* right = new QWidget(this);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(20, 0, 20, 0);
    _title = new QLabel(QStringLiteral("Untersuchungsdaten"), right);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(barFont());
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(Config::secondaryColor().name()));
    rightRow->addWidget(_title);
    rightRow->addStretch(1);
    // Decided once from the mode given at construction; a later pick in the mode box does not add
    // or remove the sort box here.
    if (viewMode == allExaminations()) {
        _sorting = dropdown(sortings(), storedSorting(), right);
        connect(_sorting, &QComboBox::activated, this, [this](int index) {
            const QString chosen = _sorting->itemText(index);
            // Stored before the callback, so a handler that asks sortsAscending() sees the new
            // order. Without a Box the callback still runs, but the choice is not kept.
            if (Box* box = BoxStore::application())
                BoxWrites::put(box, kSortingKey, chosen);
            if (_onViewModeChanged)
                _onViewModeChanged(_mode);
        });
        rightRow->addWidget(_sorting);
    }
    // Stretch 4 against 1 on the left: of 1002 pixels the divider takes 2, leaving about 200 and
    // 800 if the minimum widths allow.
    row->addWidget(right, 4);
}
