/*
 * Keeps the rows of one settings card in step with Config. A control reports through a lambda to a
 * pick, take, choose or toggle method, which drops the report when _frozen() holds and otherwise
 * writes the Config member or puts the stored text back into the field. Folder and name resolution
 * changes rebuild all rows through _redraw(), while typed texts leave them standing. The record
 * dialog is built anew at each opening, works on the card's own controllers and flags, and reaches
 * the card through a QPointer.
 */
#include "frontend/pages/settings/GDTGeneralSettings.h"

#include "backend/util/Logger.h"
#include "frontend/pages/settings/FilledButton.h"
#include "frontend/pages/settings/GDTFileNameRule.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Hoverable.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Built at the first call and then shared, so it does not depend on the order in which static
// objects are set up.
const Logger& log()
{
    static const Logger l{QStringLiteral("GDTSettings")};
    return l;
}

// Pairs the stored text a field starts from with the callback for its reports; the other options
// keep their defaults.
SettingsUtil::TextFieldOptions bound(const QString& value, std::function<void(const QString&)> onChanged)
{
    SettingsUtil::TextFieldOptions options;
    options.configValue = value;
    options.onChanged = std::move(onChanged);
    return options;
}

QPushButton* filledButton(const QString& text, QWidget* parent)
{
    auto* button = new FilledButton(text, 8, 22, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    button->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    return button;
}
} // namespace

GDTGeneralSettings::GDTGeneralSettings(QWidget* parent) : GDTGeneralSettings(Config::instance(), parent) {}

// _config is a reference, so the Config must outlive the card. The folder texts, the mode and the
// two flags are copies taken once here: a change made to Config elsewhere does not reach them.
GDTGeneralSettings::GDTGeneralSettings(Config& config, QWidget* parent)
    : QWidget(parent),
      _config(config),
      _util(config),
      _importFile(config.gdt_importfile),
      _exportFile(config.gdt_exportfile),
      _record(config.gdt_record),
      _recordSilent(config.gdt_record_silent),
      _recordExport(config.gdt_record_export),
      _importFolderText(config.gdt_importfolder),
      _exportFolderText(config.gdt_exportfolder),
      _nameResolutionMode(config.gdt_nameresolutionmode),
      _usingGdtCategory(config.gdt_usingCategory),
      _usingGdtCommentar(config.gdt_usingCommentary)
{
    // _build() adds the rows to _layout, so the layout has to exist before that call.
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
}

GDTGeneralSettings::~GDTGeneralSettings()
{
    // The rows go while the card is still whole: a field that loses the
    // focus now reports nothing.
    _destroying = true;
    // Deleted by hand because QWidget's destructor would delete the children only after this
    // class's members, the text controllers among them, are gone.
    delete _content;
    _content = nullptr;
}

QStringList GDTGeneralSettings::nameResolutionModes()
{
    // chooseNameResolution() stores the chosen text itself, so rewording an entry leaves values
    // stored earlier without a match in the list.
    return {QStringLiteral("Automatisiert"), QStringLiteral("Nachfragen"), QStringLiteral("Manuell")};
}

QString GDTGeneralSettings::noGdtEndingText() { return QStringLiteral("Eine GDT Datei endet mit \".gdt\""); }

QString GDTGeneralSettings::namesAFolderText()
{
    return QStringLiteral("Eine GDT Datei endet mit \".gdt\" und nennt keinen Ordner.\n"
                          "Sie liegt immer im gewählten GDT Verzeichnis.");
}

// True once the card is being destroyed or a settings frame above it in the parent chain is being
// left. The methods that write to Config ask this first, so a late report cannot change a value
// after the user has left.
bool GDTGeneralSettings::_frozen() const { return _destroying || GeneralSettings::isLeavingAround(this); }

void GDTGeneralSettings::pickImportFolder(const QString& path)
{
    if (_frozen())
        return;
    _config.gdt_importfolder = path;
    // The folder row is built from this copy, not from Config, so it must be set before _redraw()
    // for the new path to show.
    _importFolderText = path;
    _redraw();
}

void GDTGeneralSettings::pickExportFolder(const QString& path)
{
    if (_frozen())
        return;
    _config.gdt_exportfolder = path;
    _exportFolderText = path;
    _redraw();
}

// Serves both file fields: `key` points to the Config member to write, `field` is the controller
// to correct. Only Store writes, and it keeps the spelling, so "IMPORT.GDT" is stored in capitals.
// With "import.gdt" stored, typing "praxis.txt" opens the notice and the field goes back to
// "import.gdt".
void GDTGeneralSettings::_takeFileName(TextController& field, QString Config::*key, const QString& text)
{
    if (_frozen())
        return;
    // There is no default case, so compilers that check enum switches can point out a newly added
    // outcome that is not handled here.
    switch (GDTFileNameRule::judge(text)) {
    case GDTFileNameRule::Outcome::Store:
        _config.*key = text;
        return;
    case GDTFileNameRule::Outcome::PutBack:
        field.setText(_config.*key);
        return;
    case GDTFileNameRule::Outcome::NoGdtEnding:
        log().warning(QStringLiteral("Refused GDT file name without .gdt: ") + text);
        _noGDTFile(false);
        field.setText(_config.*key);
        return;
    case GDTFileNameRule::Outcome::NamesAFolder:
        log().warning(QStringLiteral("Refused GDT file name that names a folder: ") + text);
        _noGDTFile(true);
        field.setText(_config.*key);
        return;
    }
}

void GDTGeneralSettings::takeImportFile(const QString& text)
{
    _takeFileName(_importFile, &Config::gdt_importfile, text);
}

void GDTGeneralSettings::takeExportFile(const QString& text)
{
    _takeFileName(_exportFile, &Config::gdt_exportfile, text);
}

// Accepts whatever is not empty, a single blank included. An empty text brings the stored one
// back, so a record text cannot be cleared through its field.
void GDTGeneralSettings::_takeText(TextController& field, QString Config::*key, const QString& text)
{
    if (_frozen())
        return;
    if (text.isEmpty())
        field.setText(_config.*key);
    else
        _config.*key = text;
}

void GDTGeneralSettings::takeRecord(const QString& text) { _takeText(_record, &Config::gdt_record, text); }

void GDTGeneralSettings::takeRecordSilent(const QString& text)
{
    _takeText(_recordSilent, &Config::gdt_record_silent, text);
}

void GDTGeneralSettings::takeRecordExport(const QString& text)
{
    _takeText(_recordExport, &Config::gdt_record_export, text);
}

void GDTGeneralSettings::chooseNameResolution(const QString& text)
{
    if (_frozen())
        return;
    _nameResolutionMode = text;
    // Runs inside the drop-down's own report and replaces that very drop-down. `text` stays
    // readable for the line below even if it refers to a string of the old control, because
    // _redraw() only schedules the old rows for deletion.
    _redraw();
    _config.gdt_nameresolutionmode = text;
}

void GDTGeneralSettings::toggleCategory()
{
    if (_frozen())
        return;
    _usingGdtCategory = !_usingGdtCategory;
    // The box ignores the mouse and does not tick itself, so it has to be brought in line with the
    // flag here.
    _redrawRecordDialog();
    _config.gdt_usingCategory = _usingGdtCategory;
}

void GDTGeneralSettings::toggleCommentary()
{
    if (_frozen())
        return;
    _usingGdtCommentar = !_usingGdtCommentar;
    _redrawRecordDialog();
    _config.gdt_usingCommentary = _usingGdtCommentar;
}

void GDTGeneralSettings::_noGDTFile(bool namesAFolder)
{
    NoticeDialog::Options options;
    options.transition = DialogTransitionType::size;
    options.duration = 650;
    options.barrierDismissible = true;
    // Both refusals share the title; `namesAFolder` only selects the longer text that adds the
    // folder rule.
    NoticeDialog::show(this, QStringLiteral("GDT Datei benötigt"), namesAFolder ? namesAFolderText() : noGdtEndingText(),
                       options);
}

void GDTGeneralSettings::_redraw()
{
    // A control may still be in its own signal: the old rows go later.
    if (_content) {
        // deleteLater() keeps the old rows alive until control is back in the event loop. Taking
        // them out of the layout and hiding them at once keeps them from showing beside the new
        // ones.
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

void GDTGeneralSettings::_build()
{
    // Overwrites _content without freeing it, so this may run only when no rows stand: from the
    // constructor, or from _redraw() after it has cleared the pointer.
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The row lambdas can hold a plain `this` because the rows are children of the card. The
    // dialog's callbacks further down check a QPointer instead.
    QWidget* importFolder = _util.pickFolder([this](const QString& p) { pickImportFolder(p); }, _importFolderText);
    importFolder->setObjectName(QStringLiteral("importFolder"));
    layout->addWidget(_util.wrapper(importFolder, QStringLiteral("Import Verzeichnis")));
    QWidget* importFile = _util.textField(
        &_importFile, bound(_config.gdt_importfile, [this](const QString& t) { takeImportFile(t); }));
    importFile->setObjectName(QStringLiteral("importFile"));
    layout->addWidget(_util.wrapper(importFile, QStringLiteral("Import Datei")));
    QWidget* exportFolder = _util.pickFolder([this](const QString& p) { pickExportFolder(p); }, _exportFolderText);
    exportFolder->setObjectName(QStringLiteral("exportFolder"));
    layout->addWidget(_util.wrapper(exportFolder, QStringLiteral("Export Verzeichnis")));
    QWidget* exportFile = _util.textField(
        &_exportFile, bound(_config.gdt_exportfile, [this](const QString& t) { takeExportFile(t); }));
    exportFile->setObjectName(QStringLiteral("exportFile"));
    layout->addWidget(_util.wrapper(exportFile, QStringLiteral("Export Datei")));

    auto* manage = new QWidget;
    auto* manageLayout = new QHBoxLayout(manage);
    manageLayout->setContentsMargins(0, 5, 0, 5);
    QPushButton* button = filledButton(QStringLiteral("verwalten"), manage);
    button->setObjectName(QStringLiteral("recordButton"));
    connect(button, &QPushButton::clicked, this, [this] { _openRecordSettings(); });
    manageLayout->addWidget(button);
    manageLayout->addStretch(1);
    layout->addWidget(_util.wrapper(manage, QStringLiteral("Zeileneintrag im AIS")));

    QWidget* resolution = _util.dropdown(
        nameResolutionModes(), [this](const QString& t) { chooseNameResolution(t); }, _nameResolutionMode);
    resolution->setObjectName(QStringLiteral("nameResolution"));
    QWidget* resolutionRow = _util.wrapper(resolution, QStringLiteral("Patient Namensauflösung"));
    // Set on the whole row, so it also appears over children that have no tip of their own.
    resolutionRow->setToolTip(QStringLiteral("Überprüfung des Patientennamen (Bei GDT Aufruf)"));
    layout->addWidget(resolutionRow);
    _layout->addWidget(_content);
}

// --- the record dialog

void GDTGeneralSettings::_openRecordSettings()
{
    if (_frozen())
        return;
    QPointer<GDTGeneralSettings> self(this);
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            // The card may be gone by the time the builder runs. It must return a widget all the
            // same, so it gives an empty frame with the same title and size.
            if (!self)
                return new PelvaneDialog(dialog, QStringLiteral("Zeileneintrag im AIS"), QSize(750, 0));
            return self->_buildRecordDialog(dialog);
        },
        this, {.barrierDismissible = true, .duration = 325});
}

void GDTGeneralSettings::_redrawRecordDialog()
{
    // Null when no record dialog stands, and then there is nothing to update. The boxes are found
    // by object name: renaming one in _buildRecordDialog() alone would leave its tick behind the
    // flag without any error.
    QWidget* boxes = _recordBoxes;
    if (!boxes)
        return;
    auto* category = boxes->findChild<QCheckBox*>(QStringLiteral("categoryBox"));
    auto* commentary = boxes->findChild<QCheckBox*>(QStringLiteral("commentaryBox"));
    if (category)
        category->setChecked(_usingGdtCategory);
    if (commentary)
        commentary->setChecked(_usingGdtCommentar);
}

QWidget* GDTGeneralSettings::_buildRecordDialog(AnimatedDialog& dialog)
{
    // Held as a QPointer, so recordDialog() gives null again once the dialog has been deleted.
    _recordDialog = &dialog;
    QPointer<AnimatedDialog> d(&dialog);
    QPointer<GDTGeneralSettings> self(this);
    // The close button (300 ms) only closes the dialog.
    auto* frame = new PelvaneDialog(QStringLiteral("Zeileneintrag im AIS"), QSize(750, 0), [d] {
        // A press while the dialog is already closing does nothing, so it is not closed twice.
        if (d && !d->isClosing())
            d->closeDialog();
    });
    frame->setObjectName(QStringLiteral("recordDialog"));
    frame->addIconText(QStringLiteral("info_outline"), Config::primaryColor(), 27,
                       QStringLiteral("Hier wird der Karteieintrag / Zeileneintrag für das AIS festgelegt"));

    auto* boxes = new QWidget;
    auto* boxesLayout = new QHBoxLayout(boxes);
    boxesLayout->setContentsMargins(0, 5, 0, 5);
    boxesLayout->setSpacing(20);
    // Makes one box with its label inside a Hoverable that runs `toggle`. The box only displays
    // the flag: a tap flips it in the card, and _redrawRecordDialog() then sets the tick.
    const auto entry = [&](const QString& name, const QString& label, bool value, std::function<void()> toggle) {
        auto* inner = new QWidget;
        auto* innerLayout = new QHBoxLayout(inner);
        innerLayout->setContentsMargins(5, 5, 10, 5);
        auto* box = new QCheckBox(inner);
        box->setObjectName(name);
        box->setChecked(value);
        // Without the focus the space key cannot tick the box either, which would leave the tick
        // and the flag apart.
        box->setFocusPolicy(Qt::NoFocus);
        // The entry takes every tap, the box included.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* text = new QLabel(label, inner);
        text->setTextFormat(Qt::PlainText);
        text->setFont(Config::p().font);
        innerLayout->addWidget(box);
        innerLayout->addWidget(text);
        auto* hover = new Hoverable(inner, std::move(toggle));
        hover->setObjectName(name + QStringLiteral("Entry"));
        boxesLayout->addWidget(hover);
    };
    entry(QStringLiteral("categoryBox"), QStringLiteral("Kategorie einblenden"), _usingGdtCategory, [self] {
        if (self)
            self->toggleCategory();
    });
    entry(QStringLiteral("commentaryBox"), QStringLiteral("Befundkommentar einblenden"), _usingGdtCommentar, [self] {
        if (self)
            self->toggleCommentary();
    });
    boxesLayout->addStretch(1);
    _recordBoxes = boxes;
    frame->addWidget(boxes);

    SettingsUtil::WrapperOptions twoThirds;
    twoThirds.trailingFlex = 2;
    const auto field = [&](TextController* controller, const QString& value, void (GDTGeneralSettings::*take)(const QString&),
                           const QString& name, const QString& label) {
        // The outer lambda may capture by reference since it runs only within this function. This
        // inner one is called later by the field, so it holds copies of `self` and `take`.
        QWidget* f = _util.textField(controller, bound(value, [self, take](const QString& t) {
            if (self)
                (self.data()->*take)(t);
        }));
        f->setObjectName(name);
        frame->addWidget(_util.wrapper(f, label, twoThirds));
    };
    field(&_record, _config.gdt_record, &GDTGeneralSettings::takeRecord, QStringLiteral("recordField"),
          QStringLiteral("Standard"));
    field(&_recordSilent, _config.gdt_record_silent, &GDTGeneralSettings::takeRecordSilent,
          QStringLiteral("recordSilentField"), QStringLiteral("DICOM Silent Mode"));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(21);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    frame->addWidget(divider);
    field(&_recordExport, _config.gdt_record_export, &GDTGeneralSettings::takeRecordExport,
          QStringLiteral("recordExportField"), QStringLiteral("Nachimport"));
    frame->addStretch();
    // Nothing is left to apply: the take methods store each text when its field reports it, and
    // the toggles store at once. For the same reason, closing the dialog in another way takes no
    // change back.
    frame->addButton(QStringLiteral("OK"), [d] {
        if (d && !d->isClosing())
            d->closeDialog();
    });
    return frame;
}
