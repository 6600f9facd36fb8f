/*
 * Builds the detail form once in the constructor and refills it in setState, which copies the
 * page's state and derives the category selection, the file rows and the import area from it.
 * Title and comment bypass setState: they are tied in both directions to text controllers that
 * outlive the panel. Edits of the name go straight into the current record, while time stamp,
 * category and import are reported through the callbacks. The date dialog sits behind a
 * replaceable function shared by the panels.
 */
#include "frontend/pages/network/NetworkFolderPreviewPanel.h"

#include "frontend/pages/network/NetworkFolderRules.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PlainLabel.h"
#include "helpers/TextController.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Returns a reference to one function-local static, created on first use, so that
// setDateTimePicker can replace the dialog for every panel at once.
NetworkFolderPreviewPanel::DateTimePicker& picker()
{
    // A date and a time in one small modal dialog, 1900 to 2100.
    static NetworkFolderPreviewPanel::DateTimePicker p = [](QWidget* parent, const QDateTime& initial)
        -> std::optional<QDateTime> {
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("Zeitstempel"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QDateTimeEdit(initial, &dialog);
        edit->setCalendarPopup(true);
        // The end is the first minute of 2100, so 31.12.2099 is the last day with a free choice of
        // time. An initial value outside the range is pulled to its nearer end.
        edit->setDateTimeRange(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QDateTime(QDate(2100, 1, 1), QTime(0, 0)));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        // Cancel, Escape and closing the window all end here without a value.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return edit->dateTime();
    };
    return p;
}

// The selector names the box by its object name, so the white background and round corners do not
// spread to the widgets inside.
QWidget* whiteBox(QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("whiteBox"));
    box->setStyleSheet(QStringLiteral("#whiteBox { background: white; border-radius: 15px; }"));
    return box;
}

// Shared look of the values in the form: time stamp, category and file extension.
TextStyle valueStyle()
{
    return Config::h6(Fonts::varelaFamily(), Config::primaryColor(), QFont::Bold);
}

// A heading band between two dividers: white text on the secondary colour.
class SectionBand : public QWidget {
public:
    SectionBand(const QString& title, QWidget* parent) : QWidget(parent), _title(title)
    {
        // Upper line, band and lower line; paintEvent relies on the 2 pixel lines at both edges.
        setFixedHeight(2 + 40 + 2);
        // Just the font is taken from the style. A painter opened on the widget starts with this
        // font, while the white is set again as the pen in paintEvent.
        setFont(Config::h5(Fonts::varelaFamily(), Qt::white).font);
    }

protected:
    // The lines are solid; the band between them, 40 of the 44 pixels, fades from the opaque
    // secondary colour on the left to 75 % of its opacity on the right.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 2), Config::secondaryColor());
        p.fillRect(QRect(0, height() - 2, width(), 2), Config::secondaryColor());
        QColor to = Config::secondaryColor();
        to.setAlphaF(0.75);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, Config::secondaryColor());
        g.setColorAt(1, to);
        p.fillRect(QRect(0, 2, width(), height() - 4), g);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, _title);
    }

private:
    QString _title;
};

} // namespace

// Takes effect for panels that already exist too, as the function is looked up at each click. It
// must not be empty: showDateTimePicker calls it without a check.
void NetworkFolderPreviewPanel::setDateTimePicker(DateTimePicker p)
{
    picker() = std::move(p);
}

// The three controllers are kept as plain pointers and not owned. The title and comment
// controllers are read right here, so they must not be null.
NetworkFolderPreviewPanel::NetworkFolderPreviewPanel(TextController* titleController, TextController* commentController,
                                                     TextController* itemNameController, Callbacks callbacks,
                                                     QWidget* parent)
    : QWidget(parent), _titleController(titleController), _commentController(commentController),
      _itemNameController(itemNameController), _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("networkFolderPreviewPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SmoothScrollArea(this);
    // Lets the content follow the width of the scroll area, which matters because the horizontal
    // scroll bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(20);
    scroll->setWidget(content);

    // "Untersuchung"
    column->addWidget(new SectionBand(QStringLiteral("Untersuchung"), content));
    QWidget* form = whiteBox(content);
    auto* formLayout = new QFormLayout(form);
    formLayout->setContentsMargins(20, 20, 20, 20);
    formLayout->setVerticalSpacing(20);
    _title = new QLineEdit(_titleController->text(), form);
    _title->setObjectName(QStringLiteral("title"));
    // textEdited fires for typing but not for setText, so a change coming from the controller is
    // not sent back to it.
    connect(_title, &QLineEdit::textEdited, _titleController, &TextController::setText);
    // The field is the context object, so the connection ends with it although the controller
    // lives on. The comparison matters while typing: setText moves the cursor to the end, which
    // would make it jump after an edit in the middle of the text.
    connect(_titleController, &TextController::textChanged, _title, [this](const QString& t) {
        if (_title->text() != t)
            _title->setText(t);
    });
    formLayout->addRow(plainLabel(QStringLiteral("Überschrift"), Config::p(), form), _title);
    _timeStamp = new QPushButton(Fonts::icon(QStringLiteral("date_range"), 24, Config::primaryColor()), QString(), form);
    _timeStamp->setObjectName(QStringLiteral("timeStamp"));
    _timeStamp->setFlat(true);
    // Puts the icon to the right of the text.
    _timeStamp->setLayoutDirection(Qt::RightToLeft);
    _timeStamp->setFont(valueStyle().font);
    _timeStamp->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Config::primaryColor().name()));
    connect(_timeStamp, &QPushButton::clicked, this, &NetworkFolderPreviewPanel::showDateTimePicker);
    formLayout->addRow(plainLabel(QStringLiteral("Zeitstempel"), Config::p(), form), _timeStamp);
    _category = new QComboBox(form);
    _category->setObjectName(QStringLiteral("category"));
    _category->setFont(valueStyle().font);
    // activated is sent for a choice by the user, not for setCurrentIndex, so refilling the box in
    // setState does not report a category. The index can be used directly on the list because
    // setState adds the entries in the same order.
    connect(_category, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= _state.categories.size())
            return;
        _selectedCategory = _state.categories.at(index);
        if (_callbacks.onCategoryChanged)
            _callbacks.onCategoryChanged(*_selectedCategory);
    });
    formLayout->addRow(plainLabel(QStringLiteral("Kategorie"), Config::p(), form), _category);
    _comment = new QLineEdit(_commentController->text(), form);
    _comment->setObjectName(QStringLiteral("comment"));
    _comment->setStyleSheet(
        QStringLiteral("QLineEdit { border: 5px solid %1; border-radius: 8px; padding: 4px; }"
                       "QLineEdit:focus { border: 3.5px solid %2; }")
            .arg(Config::secondaryColor().name(), Config::primaryColor().name()));
    // Same two-way tie as for the title, with the same guard against a jumping cursor.
    connect(_comment, &QLineEdit::textEdited, _commentController, &TextController::setText);
    connect(_commentController, &TextController::textChanged, _comment, [this](const QString& t) {
        if (_comment->text() != t)
            _comment->setText(t);
    });
    formLayout->addRow(plainLabel(QStringLiteral("Befundkommentar"), Config::p(), form), _comment);
    column->addWidget(form);

    // "Bilddaten"
    column->addWidget(new SectionBand(QStringLiteral("Bilddaten"), content));
    _fileBox = whiteBox(content);
    _fileBox->setObjectName(QStringLiteral("fileBox"));
    // The id selector has to match the object name, so the renamed box needs a rule of its own.
    _fileBox->setStyleSheet(QStringLiteral("#fileBox { background: white; border-radius: 15px; }"));
    auto* fileLayout = new QVBoxLayout(_fileBox);
    fileLayout->setContentsMargins(20, 20, 20, 20);
    // This box and _fileRows share one place in the layout; setState shows one of the two,
    // depending on whether there is a current record.
    _noFileBox = new QWidget(_fileBox);
    auto* noFileLayout = new QVBoxLayout(_noFileBox);
    noFileLayout->setContentsMargins(0, 0, 0, 0);
    _noFileHeading = plainLabel(QStringLiteral("Datei auswählen"), Config::h5(), _noFileBox);
    _noFileHeading->setObjectName(QStringLiteral("noFileHeading"));
    noFileLayout->addWidget(_noFileHeading);
    noFileLayout->addWidget(
        plainLabel(QStringLiteral("Aktuell ist keine Datei ausgewählt"), Config::p(QStringLiteral("OpenSans"), QColor(0x77, 0x77, 0x77)),
              _noFileBox));
    fileLayout->addWidget(_noFileBox);
    _fileRows = new QWidget(_fileBox);
    auto* rows = new QFormLayout(_fileRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setVerticalSpacing(20);
    _name = new QLineEdit(_fileRows);
    _name->setObjectName(QStringLiteral("name"));
    // The controller receives the text even when it is empty, the record does not. The record is
    // looked up at each edit, so the name goes to the item that is current at that moment.
    connect(_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        _itemNameController->setText(text);
        if (text.isEmpty())
            return; // an empty field leaves the name as it was
        if (ImportItemPtr item = _currentItem())
            item->insert(QStringLiteral("name"), text);
    });
    rows->addRow(plainLabel(QStringLiteral("Bezeichnung"), Config::p(), _fileRows), _name);
    _extension = plainLabel(QString(), valueStyle(), _fileRows);
    _extension->setObjectName(QStringLiteral("extension"));
    rows->addRow(plainLabel(QStringLiteral("Dateierweiterung"), Config::p(), _fileRows), _extension);
    _size = plainLabel(QString(), Config::p(), _fileRows);
    _size->setObjectName(QStringLiteral("size"));
    rows->addRow(plainLabel(QStringLiteral("Dateigröße"), Config::p(), _fileRows), _size);
    fileLayout->addWidget(_fileRows);
    column->addWidget(_fileBox);

    // "Import"
    column->addWidget(new SectionBand(QStringLiteral("Import"), content));
    _importArea = new QWidget(content);
    auto* importLayout = new QVBoxLayout(_importArea);
    importLayout->setContentsMargins(0, 0, 0, 0);
    auto* noticeBox = whiteBox(_importArea);
    auto* noticeLayout = new QVBoxLayout(noticeBox);
    noticeLayout->setContentsMargins(20, 20, 20, 20);
    // Has to stay a direct child of the white box: setState shows and hides that box through the
    // label's parentWidget().
    _importNotice = plainLabel(QString(), Config::h6(), noticeBox);
    _importNotice->setObjectName(QStringLiteral("importNotice"));
    _importNotice->setAlignment(Qt::AlignCenter);
    noticeLayout->addWidget(_importNotice);
    importLayout->addWidget(noticeBox);
    _readyBox = new QWidget(_importArea);
    auto* readyLayout = new QVBoxLayout(_readyBox);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->setSpacing(25);
    auto* ready = plainLabel(QStringLiteral("Bereit für den Import?"), Config::h5(), _readyBox);
    ready->setAlignment(Qt::AlignCenter);
    readyLayout->addWidget(ready);
    _importButton = new AnimatedButton(
        [this] {
            if (_callbacks.onImport)
                _callbacks.onImport();
        },
        300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30, std::nullopt, 1.0, _readyBox);
    _importButton->setObjectName(QStringLiteral("import"));
    readyLayout->addWidget(_importButton, 0, Qt::AlignHCenter);
    importLayout->addWidget(_readyBox);
    column->addWidget(_importArea);
    // Takes up spare height at the bottom, so the sections stay together at the top.
    column->addStretch();
    noticeBox->setObjectName(QStringLiteral("importNoticeBox"));
}

// Returns null without a list, for the index -1 and for an index past the end; with three records
// 0 to 2 are valid. The list is a pointer to data that can change after setState, so the bounds
// are checked on each call.
ImportItemPtr NetworkFolderPreviewPanel::_currentItem() const
{
    if (!_state.currentList || _state.currentItemIndex < 0 || _state.currentItemIndex >= _state.currentList->size())
        return nullptr;
    return _state.currentList->at(_state.currentItemIndex);
}

// Title and comment are left alone here, since their controllers keep them current. The state must
// be stored first, because _currentItem reads from it.
void NetworkFolderPreviewPanel::setState(const State& state)
{
    _state = state;
    // The panel's category follows the page's, also after a part import.
    _selectedCategory = state.selectedCategory;

    _timeStamp->setText(state.examinationTimeStamp);
    {
        // Clearing and refilling changes the current index several times; listeners of the box
        // should not see these steps.
        const QSignalBlocker block(_category);
        _category->clear();
        int current = -1;
        for (int i = 0; i < state.categories.size(); ++i) {
            _category->addItem(state.categories.at(i).name);
            _category->setItemData(i, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
            // Compared by id, so a category whose name differs from the selected copy is still
            // found.
            if (_selectedCategory && state.categories.at(i).id == _selectedCategory->id)
                current = i;
        }
        // Needed even without a match: adding the first entry to an empty box selects it, and -1
        // takes that back so that no category is shown as chosen.
        _category->setCurrentIndex(current);
    }

    const ImportItemPtr item = _currentItem();
    _noFileBox->setVisible(!item);
    _fileRows->setVisible(bool(item));
    if (item) {
        const QString shown = NetworkFolderRules::nameWithoutSuffix(item->name());
        _itemNameController->setText(shown);
        // The text is left untouched just when the field has the focus and already shows this
        // name, which keeps cursor and selection while the user types. A field the user emptied
        // gets the record's name back here.
        if (!_name->hasFocus() || _name->text() != shown)
            _name->setText(shown);
        _extension->setText(item->extension());
        // A size that cannot be read as a number counts as 0.
        _size->setText(NetworkFolderRules::sizeText(item->value(QStringLiteral("size")).toLongLong()));
    }

    // Exactly one of the two boxes is visible. A running listing wins over the content: with five
    // records and isLoading set, the notice asks to wait; an empty or absent list without a
    // listing reads as no import available.
    const bool cannotImport = !state.currentList || state.currentList->isEmpty();
    _readyBox->setVisible(!state.isLoading && !cannotImport);
    _importNotice->parentWidget()->setVisible(state.isLoading || cannotImport);
    _importNotice->setText(state.isLoading ? QStringLiteral("Bitte warten...") : QStringLiteral("Kein Import verfügbar"));
}

// The dialog starts at the present moment, not at the time stamp shown. The button's text is not
// changed here; it follows when the page calls setState with the new time stamp.
void NetworkFolderPreviewPanel::showDateTimePicker()
{
    const std::optional<QDateTime> chosen = picker()(this, QDateTime::currentDateTime());
    if (!chosen)
        return;
    // Drops seconds and milliseconds, which the dialog does not display: 14:37:52 becomes
    // 14:37:00.
    const QDateTime moment(chosen->date(), QTime(chosen->time().hour(), chosen->time().minute()));
    if (_callbacks.onTimestampChanged)
        _callbacks.onTimestampChanged(NetworkFolderRules::timeStampText(moment));
}
