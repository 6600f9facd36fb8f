/*
 * Builds the column in which an examination and its current capture are described before import.
 * The constructor creates the cards from top to bottom out of the inputs it was given, and user
 * actions go back out through the callbacks in those inputs, through the two text controllers or
 * straight into the current import item. Picking a time stamp chains two dialogs, date first and
 * then time, and reports only when both were confirmed. The pickers behind them are replaceable
 * functions shared by every panel in the process.
 */
#include "frontend/pages/videograbber/GrabberReviewPanel.h"

#include "frontend/pages/videograbber/GrabberSection.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Config.h"
#include "helpers/DetailTexts.h"
#include "helpers/Fonts.h"
#include "helpers/ImportPreviewRules.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A window over the context's with `editor` above "OK" and "Abbrechen",
// opened without waiting; `finished` learns whether "OK" closed it.
void openPickerDialog(QWidget* context, const QString& title, QWidget* editor, std::function<void(bool)> finished)
{
    // Parented to the top-level window, not to the calling widget, so the dialog can outlive that
    // widget. Callers have to guard their own pointers for this reason.
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    // open() returns at once and no one keeps the pointer, so the dialog has to delete itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The finished signal covers each way out: "OK" gives true, while "Abbrechen", Escape and the
    // window's close button all give false. So the callback runs for a cancelled dialog too.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [finished = std::move(finished)](int result) { finished(result == QDialog::Accepted); });
    dialog->open();
}

// Reports the chosen day, or nullopt when cancelled. The raw calendar pointer in the callback is
// valid because the layout made the calendar a child of the dialog, which is deleted only after
// its finished signal has been handled.
void defaultDatePicker(QWidget* context, QDate initial, QDate first, QDate last,
                       std::function<void(std::optional<QDate>)> done)
{
    auto* calendar = new QCalendarWidget;
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    openPickerDialog(context, QStringLiteral("Datum auswählen"), calendar, [calendar, done](bool accepted) {
        done(accepted ? std::optional<QDate>(calendar->selectedDate()) : std::nullopt);
    });
}

void defaultTimePicker(QWidget* context, QTime initial, std::function<void(std::optional<QTime>)> done)
{
    auto* edit = new QTimeEdit(initial);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    openPickerDialog(context, QStringLiteral("Uhrzeit auswählen"), edit, [edit, done](bool accepted) {
        done(accepted ? std::optional<QTime>(edit->time()) : std::nullopt);
    });
}

// Returns a reference to the one stored picker, so assigning to the result replaces it for all
// panels. The static is set to the default dialog on first use.
GrabberReviewPanel::DatePicker& datePicker()
{
    static GrabberReviewPanel::DatePicker picker = &defaultDatePicker;
    return picker;
}

GrabberReviewPanel::TimePicker& timePicker()
{
    static GrabberReviewPanel::TimePicker picker = &defaultTimePicker;
    return picker;
}

QLabel* label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(Config::h6().font);
    return l;
}

} // namespace

// Both functions must be callable, because _showDateTimePicker() runs them without testing for
// empty. The replacement stays in force until resetPickers() is called.
void GrabberReviewPanel::setPickers(DatePicker date, TimePicker time)
{
    datePicker() = std::move(date);
    timePicker() = std::move(time);
}

void GrabberReviewPanel::resetPickers()
{
    datePicker() = &defaultDatePicker;
    timePicker() = &defaultTimePicker;
}

QString GrabberReviewPanel::_getPureFileName(const QString& name)
{
    return DetailTexts::nameWithoutSuffix(name);
}

QString GrabberReviewPanel::_formatFileSize(qint64 bytes)
{
    return ImportPreviewRules::sizeText(bytes);
}

QString GrabberReviewPanel::_getTimeStampString(const QDateTime& time)
{
    return DetailTexts::shownTimeStamp(time);
}

// The texts and the category are read from the inputs once, while the cards are built; nothing in
// this class refreshes them later. The callbacks are looked up at each click, and an empty one
// simply makes its button do nothing.
GrabberReviewPanel::GrabberReviewPanel(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    SettingsUtil util;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    // 1. Back to the camera.
    auto* backBox = new QWidget;
    auto* backLayout = new QVBoxLayout(backBox);
    auto* more = label(QStringLiteral("Weitere Aufnahmen erstellen?"));
    more->setAlignment(Qt::AlignCenter);
    backLayout->addWidget(more);
    _back = new QPushButton(Fonts::icon(QStringLiteral("arrow_back"), 20, Qt::white), QStringLiteral("ZUM VIDEOGRABBER"));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setMinimumHeight(44);
    _back->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; "
                                        "padding: 6px 16px; font-weight: bold; }")
                             .arg(Config::primaryColor().name()));
    connect(_back, &QPushButton::clicked, this, [this] { if (_inputs.onBack) _inputs.onBack(); });
    backLayout->addWidget(_back, 0, Qt::AlignHCenter);
    layout->addWidget(GrabberSection::card(backBox));

    // 2. The examination.
    layout->addWidget(GrabberSection::bar(QStringLiteral("Untersuchung")));
    auto* exam = new QWidget;
    auto* examLayout = new QVBoxLayout(exam);
    examLayout->setContentsMargins(0, 0, 0, 0);
    examLayout->addWidget(util.wrapper(util.textField(_inputs.titleController), QStringLiteral("Überschrift")));
    _timeStamp = new QPushButton(Fonts::icon(QStringLiteral("calendar_today"), 18, Config::primaryColor()),
                                 _inputs.examinationTimeStamp);
    _timeStamp->setFlat(true);
    _timeStamp->setCursor(Qt::PointingHandCursor);
    // Right-to-left layout puts the calendar icon behind the text instead of in front of it.
    _timeStamp->setLayoutDirection(Qt::RightToLeft);
    _timeStamp->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(Config::primaryColor().name()));
    connect(_timeStamp, &QPushButton::clicked, this, &GrabberReviewPanel::_showDateTimePicker);
    examLayout->addWidget(util.wrapper(_timeStamp, QStringLiteral("Zeitstempel")));
    examLayout->addWidget(util.wrapper(_categoryDropDown(), QStringLiteral("Kategorie")));
    examLayout->addWidget(util.wrapper(util.textField(_inputs.commentController), QStringLiteral("Befundkommentar")));
    layout->addWidget(GrabberSection::card(exam));

    // 3. The current capture.
    layout->addWidget(GrabberSection::bar(QStringLiteral("Bilddaten")));
    layout->addWidget(GrabberSection::card(_singleImageProperties()));

    // 4. Import.
    layout->addWidget(GrabberSection::bar(QStringLiteral("Import")));
    auto* importBox = new QWidget;
    auto* importLayout = new QVBoxLayout(importBox);
    auto* ready = label(QStringLiteral("Bereit für den Import?"));
    ready->setAlignment(Qt::AlignCenter);
    importLayout->addWidget(ready);
    importLayout->addWidget(new AnimatedButton([this] { if (_inputs.onImport) _inputs.onImport(); }, 300, 60,
                                               QStringLiteral("JETZT IMPORTIEREN"), 30, std::nullopt, 1.0),
                            0, Qt::AlignHCenter);
    layout->addWidget(GrabberSection::card(importBox));
    // Takes up the spare height, so that the cards stay together at the top.
    layout->addStretch(1);
}

// Gives null instead of reading out of range: with three items, indexes 0 to 2 are valid, while 3
// and the default -1 both mean that no capture is chosen. A missing list counts the same.
ImportItemPtr GrabberReviewPanel::_current() const
{
    if (!_inputs.items || _inputs.currentItemIndex < 0 || _inputs.currentItemIndex >= _inputs.items->size())
        return nullptr;
    return _inputs.items->at(_inputs.currentItemIndex);
}

// The dropdown works on names only, so a choice is mapped back to its category by searching for
// the name. The first match is reported and ends the search, which means that categories sharing a
// name all lead to the first of them.
QWidget* GrabberReviewPanel::_categoryDropDown()
{
    QStringList names;
    for (const Category& c : _inputs.categories)
        names << c.name;
    SettingsUtil util;
    // Without a chosen category the first name is shown, and value(0) yields an empty string when
    // there are no categories at all. This preselection doesn't call onCategoryChanged.
    return util.dropdown(
        names,
        [this](const QString& name) {
            for (const Category& c : _inputs.categories)
                if (c.name == name) {
                    if (_inputs.onCategoryChanged)
                        _inputs.onCategoryChanged(c);
                    return;
                }
        },
        _inputs.category ? _inputs.category->name : names.value(0));
}

// Fills either _noFile or the three fields _itemName, _extension and _size, never both. The
// accessors of the other group keep returning null, so callers must test them.
QWidget* GrabberReviewPanel::_singleImageProperties()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    const ImportItemPtr item = _current();
    if (!item) {
        auto* title = label(QStringLiteral("Datei auswählen"));
        title->setFont(Config::h5().font);
        title->setAlignment(Qt::AlignCenter);
        _noFile = label(QStringLiteral("Aktuell ist keine Datei ausgewählt"));
        _noFile->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        layout->addWidget(_noFile);
        return box;
    }
    SettingsUtil util;
    _itemName = new QLineEdit(_getPureFileName(item->name()));
    _itemName->setMinimumHeight(48);
    _itemName->setFont(Config::h6().font);
    // A weak pointer keeps the field from holding a removed item alive; edits made after the item
    // is gone are dropped.
    std::weak_ptr<ImportItem> weak = item;
    // Only an edit by the user writes the name, and only a non-empty one.
    connect(_itemName, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (auto target = weak.lock(); target && !text.isEmpty())
            target->insert(QStringLiteral("name"), text);
    });
    layout->addWidget(util.wrapper(_itemName, QStringLiteral("Bezeichnung")));
    _extension = label(item->extension());
    layout->addWidget(util.wrapper(_extension, QStringLiteral("Dateierweiterung")));
    _size = label(_formatFileSize(item->value(QStringLiteral("size")).toLongLong()));
    layout->addWidget(util.wrapper(_size, QStringLiteral("Dateigröße")));
    return box;
}

void GrabberReviewPanel::_showDateTimePicker()
{
    // The panel may be destroyed while a dialog is open. The QPointer turns null in that case, and
    // both steps check it before going on.
    QPointer<GrabberReviewPanel> self(this);
    auto onTimestamp = _inputs.onTimestampChanged;
    // The pickers start at today and at 00:00, not at the time stamp currently shown on the
    // button.
    datePicker()(this, QDate::currentDate(), QDate(1900, 1, 1), QDate(2100, 1, 1),
                 [self, onTimestamp](std::optional<QDate> date) {
                     if (!date || !self)
                         return;
                     // Runs from the callback of the date picker, so the time is asked for only
                     // once a date is confirmed. Cancelling here discards that date as well, and
                     // the old time stamp stays.
                     timePicker()(self, QTime(0, 0), [self, onTimestamp, date](std::optional<QTime> time) {
                         if (!time || !self)
                             return;
                         if (onTimestamp)
                             onTimestamp(_getTimeStampString(QDateTime(*date, *time)));
                     });
                 });
}
