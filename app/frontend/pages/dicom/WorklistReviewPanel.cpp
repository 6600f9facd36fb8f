/*
 * Builds the left column once in the constructor; later calls only refill the image details.
 * refresh() derives one of three states from the number of received items and the current index,
 * shows or hides grid rows by their row number and copies name, extension and size of the current
 * item into the fields. Edits go the other way: a typed name is written straight into the model's
 * item at the index refresh() stored last. The callbacks in the values are looked up at the click,
 * so an unset one makes its button do nothing.
 */
#include "frontend/pages/dicom/WorklistReviewPanel.h"

#include "frontend/pages/dicom/DicomForm.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Config.h"
#include "helpers/DetailTexts.h"
#include "helpers/Fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text keeps a label from reading tags in a string as rich text, which matters for texts
// that come from received images, such as the extension. Of the style only the font is used.
QLabel* plain(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font);
    return label;
}

} // namespace

// 1048576 is 1024 * 1024, so 1572864 bytes give "1.50" and sizes below about 5 KB give "0.00".
// QString::number() ignores the locale, hence the point on a German system too.
QString WorklistReviewPanel::_formatFileSize(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2);
}

QString WorklistReviewPanel::_getPureFileName(const QString& name)
{
    return DetailTexts::nameWithoutSuffix(name);
}

// The model may be null or go away before the panel: it is held in a QPointer and tested before
// use. The body reads _values, since the parameter has been moved from.
WorklistReviewPanel::WorklistReviewPanel(Values values, ImageStorageModel* model, QWidget* parent)
    : QWidget(parent), _values(std::move(values)), _model(model), _pickerDate(QDateTime::currentDateTime())
{
    setObjectName(QStringLiteral("worklistReviewPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    layout->addWidget(plain(QStringLiteral("Weitere Aufnahmen erfassen?"), Config::h5(), content), 0, Qt::AlignHCenter);
    auto* back = new QPushButton(Fonts::icon(QStringLiteral("arrow_back"), 22, Qt::white),
                                 QStringLiteral("ZUR ARBEITSLISTE"), content);
    back->setObjectName(QStringLiteral("back"));
    back->setFixedSize(275, 50);
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    back->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }")
                            .arg(Config::primaryColor().name()));
    connect(back, &QPushButton::clicked, this, [this] {
        if (_values.onBack)
            _values.onBack();
    });
    layout->addWidget(back, 0, Qt::AlignHCenter);

    layout->addWidget(DicomForm::header(QStringLiteral("Untersuchung"), content));
    DicomForm::Values form = DicomForm::valuesOf(_values, false);
    form.pickerDate = _pickerDate; // every pick starts at the panel's creation
    _form = new DicomForm(form, content);
    layout->addWidget(_form);

    layout->addWidget(DicomForm::header(QStringLiteral("Bilddaten"), content));
    _details = new QWidget(content);
    _details->setObjectName(QStringLiteral("details"));
    // The row numbers carry meaning for refresh(): rows 0 and 1 are the hint that no file is
    // chosen, rows 2 to 4 the details. A row added from 2 on shows only with a current item.
    auto* grid = new QGridLayout(_details);
    grid->setContentsMargins(20, 0, 20, 0);
    _noFile = plain(QStringLiteral("Datei auswählen"), Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::Bold),
                    _details);
    _noFile->setObjectName(QStringLiteral("noFile"));
    grid->addWidget(_noFile, 0, 0, 1, 2);
    auto* noFileLine = plain(QStringLiteral("Aktuell ist keine Datei ausgewählt"), Config::h6(), _details);
    noFileLine->setObjectName(QStringLiteral("noFileLine"));
    grid->addWidget(noFileLine, 1, 0, 1, 2);
    grid->addWidget(plain(QStringLiteral("Bezeichnung"), Config::h6(), _details), 2, 0);
    _name = new QLineEdit(_details);
    _name->setObjectName(QStringLiteral("name"));
    _name->setFont(Config::h6().font);
    grid->addWidget(_name, 2, 1);
    grid->addWidget(plain(QStringLiteral("Dateierweiterung"), Config::h6(), _details), 3, 0);
    _extension = plain(QString(), Config::h6(), _details);
    _extension->setObjectName(QStringLiteral("extension"));
    grid->addWidget(_extension, 3, 1);
    grid->addWidget(plain(QStringLiteral("Dateigröße"), Config::h6(), _details), 4, 0);
    _size = plain(QString(), Config::h6(), _details);
    _size->setObjectName(QStringLiteral("size"));
    grid->addWidget(_size, 4, 1);
    layout->addWidget(_details);
    // Written on the user's edits only: a refill never shortens the item's
    // name ("1.2.840.10008" is shown as "1.2.840" and stays whole).
    connect(_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An emptied field leaves the item's old name in place, so clearing the text to type a new
        // one never stores an empty name.
        if (text.isEmpty() || !_model)
            return;
        // This is the index of the last refresh(). The list may have shrunk since then, so it is
        // checked again before at().
        const int i = _values.currentItemIndex;
        if (i >= 0 && i < _model->receivedItems().size())
            _model->receivedItems().at(i)->insert(QStringLiteral("name"), text);
    });

    layout->addWidget(DicomForm::header(QStringLiteral("Import"), content));
    layout->addWidget(plain(QStringLiteral("Bereit für den Import?"), Config::h5(), content), 0, Qt::AlignHCenter);
    auto* import = new AnimatedButton(
        [this] {
            if (_values.onImport)
                _values.onImport();
        },
        300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30, std::nullopt, 1.0, content);
    import->setObjectName(QStringLiteral("import"));
    _import = import;
    layout->addWidget(import, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The scroll area gets the content, and its ownership, only after the layout is filled; Qt
    // wants the layout set before setWidget().
    scroll->setWidget(content);
    // Comes last, as it needs the grid and the fields made above; it gives the rows their first
    // visibility.
    refresh(_values.currentItemIndex);
}

// With no items all rows are hidden and only the heading stays. With 3 items, index -1 or 3 shows
// the hint in rows 0 and 1, while index 1 shows rows 2 to 4 filled from the second item.
void WorklistReviewPanel::refresh(int currentItemIndex)
{
    _values.currentItemIndex = currentItemIndex;
    const int count = _model ? int(_model->receivedItems().size()) : 0;
    const bool none = count == 0;
    const bool noCurrent = !none && (currentItemIndex < 0 || currentItemIndex >= count);
    // The cast holds because the constructor gives _details a grid layout; another layout type
    // there would break it.
    auto* grid = static_cast<QGridLayout*>(_details->layout());
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        const int row = [&] {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            return r;
        }();
        w->setVisible(!none && (noCurrent ? row <= 1 : row >= 2));
    }
    // Without a valid index at() must not be reached. The fields keep their old text, but their
    // rows are hidden by now.
    if (none || noCurrent)
        return;
    const auto& item = _model->receivedItems().at(currentItemIndex);
    // setText() does not emit textEdited, so this refill does not run the write-back connected in
    // the constructor.
    _name->setText(_getPureFileName(item->name()));
    _extension->setText(item->extension());
    _size->setText(_formatFileSize(item->value(QStringLiteral("size")).toLongLong()) + QStringLiteral(" MB"));
}
