/*
 * Shows a list of doctors to choose from and a bar of three fields to add one, and passes the
 * result to the opener's callback. _docs, _rows and _selectedIndex share one numbering:
 * _buildRows() makes the rows from _docs, and _rebuild() only recolours them after a change of
 * selection or hover. Edits in the fields go through updateButtonState(), whose result addDoctor()
 * checks before it sends anything. A second click on a row, the choose button and a successful add
 * all end in _report(), the one place that calls the callback.
 */
#include "frontend/pages/dicom/DocsDialog.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/dicom/DicomDeviceRow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

// Built on first use, so it does not depend on the order in which global objects are set up.
const Logger& logger()
{
    static const Logger log(QStringLiteral("DocsDialog"));
    return log;
}

// Gives the three input fields one common look; the caller sets the object names and the widths.
QLineEdit* field(const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setFixedHeight(48);
    edit->setFont(Config::h6().font);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #EEEEEE; border: none; border-bottom: 1px solid #9E9E9E;"
                                       " padding: 0 10px; color: black; }"));
    return edit;
}

} // namespace

// Taken from DicomDeviceRow, whose rows this list uses, so a change of colour there applies here
// too.
QColor DocsDialog::hoverColor()
{
    return DicomDeviceRow::hoverColor();
}

QColor DocsDialog::oddRowColor()
{
    return DicomDeviceRow::oddRowColor();
}

// Three doctors give 150 and seven give 350; eight would need 400 and are cut to 375, from where
// on the list scrolls. A count of zero or below gives the height of the empty text.
int DocsDialog::listHeight(int count)
{
    if (count <= 0)
        return 75;
    return qMin(count * RowHeight, MaxListHeight);
}

// No doctors give 400, three give 475, eight or more 700. It has to be static, because the
// constructor calls it for the base class before the members exist.
int DocsDialog::dialogHeight(int count)
{
    return listHeight(count) + 325;
}

// Works on a copy, since replace() changes the string in place. "Dr.^Vorname^Nachname" becomes
// "Dr. Vorname Nachname"; without a title the shown text starts with a blank.
QString DocsDialog::shownText(const QString& doc)
{
    QString text = doc;
    return text.replace(QLatin1Char('^'), QLatin1Char(' '));
}

// Both separators are written even for an empty title, as in "^Vorname^Nachname", so the names
// keep their positions.
QString DocsDialog::doctorText(const QString& title, const QString& first, const QString& last)
{
    return title + QLatin1Char('^') + first + QLatin1Char('^') + last;
}

// In DICOM person names "^" parts the components, "=" the component groups and "\" separate
// values.
bool DocsDialog::hasSeparator(const QString& text)
{
    return text.contains(QLatin1Char('^')) || text.contains(QLatin1Char('\\')) || text.contains(QLatin1Char('='));
}

// The title may be empty, the two names may not. A separator in one field is enough to refuse all
// three.
bool DocsDialog::canAdd(const QString& title, const QString& first, const QString& last)
{
    if (first.isEmpty() || last.isEmpty())
        return false;
    return !hasSeparator(title) && !hasSeparator(first) && !hasSeparator(last);
}

// The builder captures copies of the list and the callback, so it does not rely on the caller's
// references.
QFuture<QVariant> DocsDialog::show(QWidget* context, const QStringList& docs,
                                   std::function<void(const QString&)> onSelect)
{
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [=](AnimatedDialog& dialog) -> QWidget* { return new DocsDialog(dialog, docs, onSelect); }, context,
        {.barrierDismissible = true, .duration = Duration});
}

// The base class is initialised before the members, so docs.size() is read while `docs` is still
// full; only then is the list moved into _docs.
DocsDialog::DocsDialog(AnimatedDialog& dialog, QStringList docs, std::function<void(const QString&)> onSelect,
                       QWidget* parent)
    : PelvaneDialog(dialog, titleText(), QSize(Width, dialogHeight(int(docs.size()))), parent),
      _dialog(&dialog),
      _docs(std::move(docs)),
      _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("docsDialog"));
    setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));

    // The empty text and the list are both placed here, and _buildRows() shows exactly one of
    // them.
    _emptyLabel = new QLabel(emptyText(), body());
    _emptyLabel->setObjectName(QStringLiteral("empty"));
    _emptyLabel->setTextFormat(Qt::PlainText);
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _emptyLabel->setFont(Config::h5().font);
    _emptyLabel->setFixedSize(ListWidth, listHeight(0));
    addWidget(_emptyLabel, 0, Qt::AlignHCenter);

    _listArea = new QScrollArea(body());
    _listArea->setObjectName(QStringLiteral("doctors"));
    _listArea->setFrameShape(QFrame::NoFrame);
    _listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listArea->setWidgetResizable(true);
    addWidget(_listArea, 0, Qt::AlignHCenter);
    // Only the rows are built at this point. _rebuild() also touches _choose, which does not exist
    // yet, so it waits until the end of the constructor.
    _buildRows();

    auto* inputs = new QWidget(body());
    inputs->setObjectName(QStringLiteral("inputBar"));
    inputs->setFixedSize(600, 50);
    auto* inputLayout = new QHBoxLayout(inputs);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->setSpacing(10);
    _title = field(QStringLiteral("Titel"), inputs);
    _first = field(QStringLiteral("Vorname"), inputs);
    _last = field(QStringLiteral("Nachname"), inputs);
    _title->setObjectName(QStringLiteral("title"));
    _first->setObjectName(QStringLiteral("firstName"));
    _last->setObjectName(QStringLiteral("lastName"));
    inputLayout->addWidget(_title, 1);
    inputLayout->addWidget(_first, 2);
    inputLayout->addWidget(_last, 2);
    addWidget(inputs, 0, Qt::AlignHCenter);
    // updateButtonState() uses _add and _hint, which are created further down, so no text may be
    // set in the fields before that.
    for (QLineEdit* edit : {_title, _first, _last})
        connect(edit, &QLineEdit::textChanged, this, [this] { updateButtonState(); });

    _hint = new QLabel(separatorHint(), body());
    _hint->setObjectName(QStringLiteral("hint"));
    _hint->setTextFormat(Qt::PlainText);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setFont(Config::p(QStringLiteral("OpenSans"), PelvaneDialog::warningRed()).font);
    _hint->setStyleSheet(QStringLiteral("color: %1;").arg(PelvaneDialog::warningRed().name()));
    _hint->setVisible(false);
    addWidget(_hint, 0, Qt::AlignHCenter);
    addStretch();

    // The class name is needed: the addButton() getter of this class hides the base method of the
    // same name.
    _add = PelvaneDialog::addButton(addText(), [this] { addDoctor(); });
    _add->setObjectName(QStringLiteral("add"));
    // The rule is appended, so the look set by the base class stays and only the disabled state
    // gets its own colours.
    _add->setStyleSheet(_add->styleSheet()
                        + QStringLiteral("QPushButton:disabled { background: #BDBDBD; color: white; }"));
    // _rebuild() hides this button without a selection; the range check still guards the access to
    // _docs.
    _choose = PelvaneDialog::addButton(chooseText(), [this] {
        if (_selectedIndex >= 0 && _selectedIndex < _docs.size())
            _report(_docs.at(_selectedIndex));
    });
    _choose->setObjectName(QStringLiteral("choose"));
    // The fields are empty, so this turns the add button off from the start.
    updateButtonState();
    _rebuild();
}

// Replaces all rows after _docs has changed. It leaves the selection and the colours alone, so
// _rebuild() has to follow.
void DocsDialog::_buildRows()
{
    for (DicomDeviceRow* row : std::as_const(_rows))
        row->deleteLater();
    _rows.clear();
    if (_listBox)
        _listBox->deleteLater();
    QStringList shown;
    for (const QString& doc : std::as_const(_docs))
        shown.append(shownText(doc));
    // `shown` has the order of _docs, so a row's index is also the index of its doctor. _rows was
    // emptied above, as _rebuild() walks it in step with that numbering.
    _listBox = DicomDeviceRow::buildList(shown, QStringLiteral("doctorRows"), QStringLiteral("doctor"),
                                         DicomDeviceRow::listCallbacks(this), _rows);
    _listArea->setWidget(_listBox);
    _listArea->setFixedSize(ListWidth, listHeight(int(_docs.size())));
    _emptyLabel->setVisible(_docs.isEmpty());
    _listArea->setVisible(!_docs.isEmpty());
}

QColor DocsDialog::_resolveContentBackgroundColor(int index) const
{
    return DicomDeviceRow::listBackground(index, _selectedIndex, _hoveredIndex);
}

// Changes the look of the existing rows only, which is enough for hover and selection.
void DocsDialog::_rebuild()
{
    for (int i = 0; i < _rows.size(); ++i)
        _rows.at(i)->setLook(_resolveContentBackgroundColor(i), i == _selectedIndex ? Qt::white : Qt::black,
                             DicomDevicesDialog::UseMark::None);
    _choose->setVisible(!_docs.isEmpty() && _selectedIndex >= 0);
}

// The first click on row 2 selects it, the next click on the same row reports its doctor. An index
// outside the list is ignored.
void DocsDialog::clickRow(int index)
{
    if (index < 0 || index >= _docs.size())
        return;
    if (index != _selectedIndex) {
        _selectedIndex = index;
        _rebuild();
        return;
    }
    _report(_docs.at(index));
}

// An unchanged index returns early and spares recolouring the list.
void DocsDialog::setHoveredIndex(int index)
{
    if (_hoveredIndex == index)
        return;
    _hoveredIndex = index;
    _rebuild();
}

// The button and the hint follow different rules: a missing name turns the button off without a
// hint, while a separator does both.
void DocsDialog::updateButtonState()
{
    const QString title = _title->text();
    const QString first = _first->text();
    const QString last = _last->text();
    _isButtonEnabled = canAdd(title, first, last);
    _add->setEnabled(_isButtonEnabled);
    _hint->setVisible(hasSeparator(title) || hasSeparator(first) || hasSeparator(last));
}

// The future holds true only if the server confirmed the doctor, and false at once when the fields
// are not valid. The text is put together before sending, so edits made while waiting do not
// change what is added to the list.
QFuture<bool> DocsDialog::addDoctor()
{
    if (!_isButtonEnabled)
        return QtFuture::makeReadyFuture(false);
    const QString text = doctorText(_title->text(), _first->text(), _last->text());
    logger().info(QStringLiteral("Adding new doc to server: ") + text);
    QPointer<DocsDialog> self(this);
    return QueryStorage::instance().send(QueryStorage::addDoc(text)).then(this, [self, text](const GraphQLResult& r) {
        // The order matters: the data is read only after the checks that the request succeeded and
        // that there is data. A reply without addDoc counts as a refusal.
        if (!r.ok() || !r.data || !r.data->value(QStringLiteral("addDoc")).toBool()) {
            logger().shout(QStringLiteral("Cannot add new doc"));
            return false;
        }
        // The server has the doctor by now, so the result is true even without a dialog to show
        // it.
        if (!self)
            return true;
        // With three doctors in the list the new one gets index 3 and is selected. The report
        // comes last, because the callback may close the dialog.
        self->_docs.append(text);
        self->_selectedIndex = int(self->_docs.size()) - 1;
        self->_buildRows();
        self->_rebuild();
        self->_report(text);
        return true;
    });
}

// Does nothing once the dialog is gone or closing, so further clicks during the closing do not
// report again. Exceptions of the callback end here; otherwise one would make the future of
// addDoctor() fail although the doctor was added.
void DocsDialog::_report(const QString& doc)
{
    if (!_dialog || _dialog->isClosing() || !_onSelect)
        return;
    try {
        _onSelect(doc);
    } catch (const std::exception& e) {
        logger().shout(QStringLiteral("Reporting the chosen doctor failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().shout(QStringLiteral("Reporting the chosen doctor failed"));
    }
}
