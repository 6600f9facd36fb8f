/*
 * Builds the examination form as four captioned rows and moves text between its fields and the
 * controllers and callbacks in `_values`. The constructor fills each field first and connects it
 * afterwards, so the filling itself reports nothing. A click on the time stamp runs
 * showDateTimePicker(), which asks pick() and passes the chosen time on as display text. pick()
 * goes through one process-wide picker function, which setPicker() can replace; while it is empty,
 * two modal dialogs ask for date and time.
 */
#include "frontend/pages/dicom/DicomForm.h"

#include "helpers/Config.h"
#include "helpers/DetailTexts.h"
#include "helpers/Fonts.h"
#include "helpers/TextController.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A function-local static exists from the first call on, so setPicker() works however early it is
// called. It starts empty, which pick() reads as "use platformPick()".
DicomForm::Picker& picker()
{
    static DicomForm::Picker p;
    return p;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Config::h6().font);
    label->setFixedWidth(170);
    return label;
}

// The stretch of 1 gives the control all the width that the fixed caption leaves. The layout
// reparents the control to the row, so the row then owns and deletes it.
QWidget* row(const QString& label, QWidget* control, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(20, 0, 20, 0);
    h->addWidget(caption(label, w));
    h->addWidget(control, 1);
    return w;
}

// The platform's pickers: a date, then a time of that day.
std::optional<QDateTime> platformPick(QWidget* parent, const QDateTime& initial)
{
    // exec() blocks, so both dialogs can live on the stack and take their child widgets with them.
    // Cancelling either one drops the whole pick, a date already chosen included.
    QDialog dateDialog(parent);
    auto* calendar = new QCalendarWidget(&dateDialog);
    calendar->setMinimumDate(QDate(1900, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(initial.date());
    auto* dateButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dateDialog);
    auto* dl = new QVBoxLayout(&dateDialog);
    dl->addWidget(calendar);
    dl->addWidget(dateButtons);
    QObject::connect(dateButtons, &QDialogButtonBox::accepted, &dateDialog, &QDialog::accept);
    QObject::connect(dateButtons, &QDialogButtonBox::rejected, &dateDialog, &QDialog::reject);
    if (dateDialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QDate date = calendar->selectedDate();
    QDialog timeDialog(parent);
    auto* time = new QTimeEdit(QTime(0, 0), &timeDialog);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* timeButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &timeDialog);
    auto* tl = new QVBoxLayout(&timeDialog);
    tl->addWidget(time);
    tl->addWidget(timeButtons);
    QObject::connect(timeButtons, &QDialogButtonBox::accepted, &timeDialog, &QDialog::accept);
    QObject::connect(timeButtons, &QDialogButtonBox::rejected, &timeDialog, &QDialog::reject);
    if (timeDialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Built from hour and minute alone, so the seconds are zero: 14:07 gives 14:07:00.
    return QDateTime(date, QTime(time->time().hour(), time->time().minute()));
}

} // namespace

void DicomForm::setPicker(Picker p)
{
    picker() = std::move(p);
}

std::optional<QDateTime> DicomForm::pick(QWidget* parent, const QDateTime& initial)
{
    return picker() ? picker()(parent, initial) : platformPick(parent, initial);
}

QString DicomForm::getTimeStampString(const QDateTime& time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy_HH-mm"));
}

QString DicomForm::shownTimeStamp(const QDateTime& time)
{
    return DetailTexts::shownTimeStamp(time);
}

QWidget* DicomForm::header(const QString& text, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(20, 10, 20, 10);
    auto line = [w] {
        auto* f = new QFrame(w);
        f->setFrameShape(QFrame::HLine);
        f->setStyleSheet(QStringLiteral("color: #BDBDBD;"));
        return f;
    };
    h->addWidget(line(), 1);
    auto* label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::Bold).font);
    label->setObjectName(QStringLiteral("header"));
    h->addWidget(label);
    h->addWidget(line(), 1);
    return w;
}

DicomForm::DicomForm(Values values, QWidget* parent) : QWidget(parent), _values(std::move(values))
{
    _selected = _values.selectedCategory;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    _title = new QLineEdit(this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setFont(Config::h6().font);
    _title->setText(_values.title ? _values.title->text() : QString());
    if (TextController* t = _values.title) {
        // Written on the user's edits only; a refill never writes back.
        connect(_title, &QLineEdit::textEdited, t, [t](const QString& text) { t->setText(text); });
        // setText() emits textChanged but not textEdited, so this refill cannot loop back into the
        // controller. The comparison skips the echo of the user's own typing, where setText()
        // would throw the cursor to the end.
        connect(t, &TextController::textChanged, _title, [this](const QString& text) {
            if (_title->text() != text)
                _title->setText(text);
        });
    }
    layout->addWidget(row(QStringLiteral("Überschrift"), _title, this));

    _stamp = new QPushButton(this);
    _stamp->setObjectName(QStringLiteral("timeStamp"));
    _stamp->setText(_values.timeStamp);
    _stamp->setIcon(Fonts::icon(QStringLiteral("calendar_month"), 22, Config::primaryColor()));
    _stamp->setFont(Config::h6().font);
    _stamp->setCursor(Qt::PointingHandCursor);
    _stamp->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 8px; }"
                                         "QPushButton:hover { background: rgba(0,0,0,30); }"));
    // value_or() runs on each click, so without a `pickerDate` the picker opens at the time of the
    // click, not of the form's construction.
    connect(_stamp, &QPushButton::clicked, this, [this] { showDateTimePicker(_values.pickerDate.value_or(QDateTime::currentDateTime())); });
    layout->addWidget(row(QStringLiteral("Zeitstempel"), _stamp, this));

    _category = new QComboBox(this);
    _category->setObjectName(QStringLiteral("category"));
    _category->setFont(Config::h6().font);
    // Items go in by list order, so a combo index is also an index into `_values.categories`; the
    // handler below relies on that.
    for (const Category& c : std::as_const(_values.categories))
        _category->addItem(c.name);
    // Matched by name, so of two categories with one name the first is shown. Without a
    // preselection the box shows its first entry, while selectedCategory() stays empty until the
    // user picks one.
    if (_selected)
        _category->setCurrentText(_selected->name);
    connect(_category, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= _values.categories.size())
            return;
        _selected = _values.categories.at(index);
        if (_values.onCategoryChanged)
            _values.onCategoryChanged(*_selected);
    });
    layout->addWidget(row(QStringLiteral("Kategorie"), _category, this));

    // QPlainTextEdit has no signal for user edits alone; textChanged also fires when code sets the
    // text. Connecting after setPlainText() keeps the initial fill from reaching the controller.
    if (_values.multiLineComment) {
        auto* edit = new QPlainTextEdit(this);
        edit->setFixedHeight(100);
        edit->setPlainText(_values.comment ? _values.comment->text() : QString());
        if (TextController* c = _values.comment)
            connect(edit, &QPlainTextEdit::textChanged, c, [edit, c] { c->setText(edit->toPlainText()); });
        _comment = edit;
    } else {
        auto* edit = new QLineEdit(this);
        edit->setText(_values.comment ? _values.comment->text() : QString());
        if (TextController* c = _values.comment)
            connect(edit, &QLineEdit::textEdited, c, [c](const QString& text) { c->setText(text); });
        _comment = edit;
    }
    _comment->setObjectName(QStringLiteral("comment"));
    _comment->setFont(Config::h6().font);
    layout->addWidget(row(QStringLiteral("Befundkommentar"), _comment, this));
}

// A cancelled pick changes nothing. Otherwise the button and the callback get the same text, such
// as 05.03.2024 14:07; the QDateTime itself is not kept.
void DicomForm::showDateTimePicker(const QDateTime& initial)
{
    const std::optional<QDateTime> picked = pick(this, initial);
    if (!picked)
        return;
    const QString text = shownTimeStamp(*picked);
    _stamp->setText(text);
    if (_values.onTimestampChanged)
        _values.onTimestampChanged(text);
}
