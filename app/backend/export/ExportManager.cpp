/*
 * Shows the export dialog, collects the user's choices in a shared State and hands them to
 * ExportRun. The controls change fields of the State, and _refresh brings the display into line
 * with them. _continue closes the dialog, opens a progress dialog and, after a short wait,
 * _gatherAndExport starts the run; _finishExport then shows a notice or the done dialog. The
 * future from start completes by way of finishAll, either there or when the dialog is closed
 * without exporting.
 */
#include "backend/export/ExportManager.h"

#include "backend/export/ExportChoices.h"
#include "backend/export/ExportFile.h"
#include "backend/util/Logger.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/FolderPathRule.h"
#include "helpers/Fonts.h"
#include "helpers/Hoverable.h"
#include "helpers/MarqueeText.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/PlainLabel.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, Config::p(), parent);
    label->setFixedWidth(ExportManager::kLabelWidth);
    return label;
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201E") + text + QStringLiteral("\u201C");
}

// Quotes each name on its own, so the names a and b become „a“, „b“ and a comma inside a name
// stays recognisable.
QString quotedList(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << quoted(n);
    return out.join(QStringLiteral(", "));
}

} // namespace

// Everything the dialogs and the run need, held apart from ExportManager so that the manager can
// be dropped meanwhile. While the export dialog is open, the continuation in start holds a strong
// reference; afterwards the timer in _continue and the callback of the run do. Widget handlers
// hold weak ones and do nothing once the State is gone.
struct ExportManager::State : std::enable_shared_from_this<State> {
    QPointer<QWidget> context;
    QList<ExaminationFile> files;
    Timing timing;
    // Null leaves the choice to ExportRun, which then takes ImageLoader::instance().
    ImageLoader* loader = nullptr;
    Logger log{QStringLiteral("ExportManager")};

    // The dialog's fields.
    std::optional<QString> exportFolder;
    QString exportFormat = ExportChoices::defaultFormat();
    bool zipExport = false;
    bool passwordVisible = false;
    // Holds the text typed so far; the line edit copies its changes into it, and the run reads it
    // from here after the dialog has closed.
    TextController passwordController;
    // Set at the first refused input and not reset, so the rule stays readable while the user goes
    // on typing.
    bool passwordRefused = false;

    // The export dialog's controls that change with the fields.
    QPointer<AnimatedDialog> dialog;
    // These pointers turn null when the dialog's widgets are deleted, so _refresh tests each one
    // before use.
    QPointer<QWidget> folderTextBox;
    QPointer<PelvaneSwitch> zipSwitch;
    QPointer<QLabel> zipNote;
    QPointer<QStackedWidget> choiceRows;
    QPointer<SettingsDropdown> formatDropdown;
    QPointer<QLineEdit> passwordField;
    QPointer<QAction> passwordEye;
    QPointer<QLabel> passwordRule;
    QPointer<QLabel> infoText;
    QPointer<QPushButton> exportButton;
    QPointer<AnimatedDialog> progress;

    // True while pickFolder is running; a chooser that keeps handling events could otherwise be
    // opened a second time by another click.
    bool picking = false;
    // Set once the user has pressed export. The continuation in start reads it to tell a dialog
    // closed for the run from one that was left.
    bool continued = false;
    std::optional<ExportOutcome> outcome;
    QPromise<void> done;
    bool doneFinished = false;

    bool contextOnScreen() const { return context && context->isVisible(); }

    void finishAll()
    {
        if (doneFinished)
            return;
        doneFinished = true;
        done.finish();
    }

    // ---- the export dialog -------------------------------------------------

    QWidget* _settings(AnimatedDialog& d)
    {
        dialog = &d;
        auto* frame = new PelvaneDialog(d, ExportChoices::title(int(files.size())), QSize(kDialogWidth, 0));
        frame->setObjectName(QStringLiteral("exportDialog"));
        frame->setTitleStyle(Config::h4(Fonts::varelaFamily(), Qt::white, QFont::Bold));
        frame->bodyLayout()->setSpacing(8);
        frame->addWidget(_folderRow(frame->body()));
        frame->addWidget(_zipRow(frame->body()));

        // Format and password share one place in the dialog: the page added first, index 0, is the
        // format and index 1 the password, and _refresh switches between them by these numbers.
        auto* rows = new QStackedWidget(frame->body());
        rows->setObjectName(QStringLiteral("choiceRows"));
        rows->setFixedHeight(kRowHeight);
        rows->addWidget(_exportFormatDropdown(rows));
        rows->addWidget(_passwordField(rows));
        choiceRows = rows;
        frame->addWidget(rows);

        QLabel* rule = plainLabel(ExportChoices::passwordRule(), Config::p(QStringLiteral("OpenSans"),
                                                                          PelvaneDialog::warningRed()),
                                  frame->body());
        rule->setObjectName(QStringLiteral("passwordRule"));
        rule->setFixedHeight(rule->fontMetrics().lineSpacing());
        rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The line keeps its place while empty, so the dialog keeps its size.
        QSizePolicy keep = rule->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        rule->setSizePolicy(keep);
        passwordRule = rule;
        frame->addWidget(rule);

        frame->addWidget(_exportInfoText(frame->body()));

        // Cancelling just closes the dialog; the continuation in start then sees that continued is
        // false and completes the future.
        QPointer<AnimatedDialog> dp(&d);
        QPushButton* cancel = frame->addButton(ExportChoices::cancelText(), [dp] {
            if (dp)
                dp->closeDialog();
        }, PelvaneDialog::ButtonKind::Text);
        cancel->setObjectName(QStringLiteral("cancel"));
        std::weak_ptr<State> weak = weak_from_this();
        QPushButton* run = frame->addButton(ExportChoices::exportText(), [weak] {
            if (auto self = weak.lock())
                self->_continue();
        });
        run->setObjectName(QStringLiteral("export"));
        run->setStyleSheet(run->styleSheet()
                           + QStringLiteral(" QPushButton:disabled { background: #BDBDBD; color: white; }"));
        exportButton = run;
        // Must come after the rows and buttons: it works on the pointers set above, and puts in
        // the folder text, the visible page and the button's state for the first time.
        _refresh();
        return frame;
    }

    QWidget* _folderRow(QWidget* parent)
    {
        auto* row = new QWidget;
        row->setFixedHeight(kRowHeight);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(10);
        layout->addWidget(rowLabel(ExportChoices::folderLabel(), row));
        auto* box = new QWidget(row);
        box->setObjectName(QStringLiteral("folderText"));
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        folderTextBox = box;
        layout->addWidget(box, 1);
        QLabel* icon = Fonts::iconLabel(QStringLiteral("folder"), 24, Config::primaryColor(), row);
        icon->setObjectName(QStringLiteral("folderIcon"));
        layout->addWidget(icon);
        std::weak_ptr<State> weak = weak_from_this();
        auto* hover = new Hoverable(row, [weak] {
            if (auto self = weak.lock())
                self->_changeExportFolder();
        }, parent);
        hover->setObjectName(QStringLiteral("folderRow"));
        return hover;
    }

    QWidget* _zipRow(QWidget* parent)
    {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("zipRow"));
        row->setFixedHeight(kRowHeight);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(15);

        auto* labelArea = new QWidget;
        auto* areaLayout = new QHBoxLayout(labelArea);
        areaLayout->setContentsMargins(8, 0, 8, 0);
        areaLayout->setSpacing(10);
        areaLayout->addWidget(rowLabel(ExportChoices::zipLabel(), labelArea));
        auto* toggle = new PelvaneSwitch(zipExport, kSwitchScale, labelArea);
        toggle->setObjectName(QStringLiteral("zipSwitch"));
        areaLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        zipSwitch = toggle;
        std::weak_ptr<State> weak = weak_from_this();
        // The switch reports its new value, while a click on the label area below inverts the
        // stored one; both meet in _setZip, so the field stays the one source for the display.
        QObject::connect(toggle, &PelvaneSwitch::toggled, toggle, [weak](bool on) {
            if (auto self = weak.lock())
                self->_setZip(on);
        });
        auto* hover = new Hoverable(labelArea, [weak] {
            if (auto self = weak.lock())
                self->_setZip(!self->zipExport);
        }, row);
        hover->setObjectName(QStringLiteral("zipLabelArea"));
        layout->addWidget(hover);

        QFont bold = Config::p().font;
        bold.setBold(true);
        QLabel* note = plainLabel(ExportChoices::zipNote(), TextStyle{bold, greyText(), std::nullopt}, row);
        note->setObjectName(QStringLiteral("zipNote"));
        zipNote = note;
        layout->addWidget(note);
        layout->addStretch(1);
        return row;
    }

    QWidget* _exportFormatDropdown(QWidget* parent)
    {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("formatRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(10);
        layout->addWidget(rowLabel(ExportChoices::formatLabel(), row));
        std::weak_ptr<State> weak = weak_from_this();
        QWidget* dropdown = SettingsUtil().dropdown(
            ExportChoices::formats(int(files.size())),
            [weak](const QString& format) {
                if (auto self = weak.lock()) {
                    self->exportFormat = format;
                    self->_refresh();
                }
            },
            exportFormat);
        dropdown->setParent(row);
        formatDropdown = dropdown->findChild<SettingsDropdown*>();
        if (formatDropdown)
            formatDropdown->setObjectName(QStringLiteral("formatDropdown"));
        layout->addWidget(dropdown, 1);
        return row;
    }

    QWidget* _passwordField(QWidget* parent)
    {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("passwordRow"));
        auto* layout = new QHBoxLayout(row);
        // One pixel above and below plus the field's 48 make 50, the kRowHeight that _settings
        // gives the stacked rows.
        layout->setContentsMargins(8, 1, 8, 1);
        auto* field = new QLineEdit(row);
        field->setObjectName(QStringLiteral("passwordField"));
        field->setFixedHeight(48);
        field->setFont(Config::p().font);
        field->setPlaceholderText(ExportChoices::passwordHint());
        field->setEchoMode(QLineEdit::Password);
        field->setText(passwordController.text());
        // Printable ASCII only: the bytes every tool derives the key from.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]*")), field));
        const QString brand = Config::primaryColor().name();
        // On focus the border grows from 1 to 2 pixels and the padding shrinks from 8 to 7, so the
        // text stays 9 pixels from the edge and does not jump.
        field->setStyleSheet(QStringLiteral("QLineEdit { background-color: white; border: 1px solid #212121;"
                                            " border-radius: 4px; padding: 0px 8px; lineedit-password-character: 8226; }"
                                            " QLineEdit:focus { border: 2px solid %1; padding: 0px 7px; }")
                                 .arg(brand));
        QPalette pal = field->palette();
        pal.setColor(QPalette::PlaceholderText, hintGrey());
        pal.setColor(QPalette::Text, Qt::black);
        field->setPalette(pal);
        std::weak_ptr<State> weak = weak_from_this();
        // textEdited reports input by the user and stays silent on setText, so the text _refresh
        // writes into the field does not come back here.
        QObject::connect(field, &QLineEdit::textEdited, field, [weak](const QString& text) {
            if (auto self = weak.lock())
                self->passwordController.setText(text);
        });
        // Qt sends this when the validator turns input down. The field keeps its text, and the
        // flag brings up the rule that explains why.
        QObject::connect(field, &QLineEdit::inputRejected, field, [weak] {
            if (auto self = weak.lock()) {
                self->passwordRefused = true;
                self->_refresh();
            }
        });
        auto* eye = new QAction(field);
        eye->setObjectName(QStringLiteral("passwordEye"));
        QObject::connect(eye, &QAction::triggered, field, [weak] {
            if (auto self = weak.lock()) {
                self->passwordVisible = !self->passwordVisible;
                self->_refresh();
            }
        });
        field->addAction(eye, QLineEdit::TrailingPosition);
        passwordEye = eye;
        passwordField = field;
        layout->addWidget(field);
        return row;
    }

    QWidget* _exportInfoText(QWidget* parent)
    {
        QFont bold = Config::p().font;
        bold.setBold(true);
        QLabel* label = plainLabel(ExportChoices::infoText(zipExport), TextStyle{bold, greyText(), std::nullopt}, parent);
        label->setObjectName(QStringLiteral("infoText"));
        label->setWordWrap(true);
        infoText = label;
        return label;
    }

    void _setZip(bool on)
    {
        // The typed password and the chosen format are both kept, so switching ZIP off and on
        // again brings them back.
        zipExport = on;
        _refresh();
    }

    // The dialog shows the fields as they are now.
    void _refresh()
    {
        // The marquee is replaced when the text differs and otherwise left alone, so a refresh for
        // another field does not rebuild it. Deleting it at once also takes it out of the layout
        // before its successor is added.
        if (folderTextBox) {
            const QString text = ExportChoices::folderText(exportFolder);
            auto* old = folderTextBox->findChild<MarqueeText*>(QString(), Qt::FindDirectChildrenOnly);
            if (!old || old->text() != text) {
                delete old;
                auto* marquee = new MarqueeText(text, folderTextBox);
                marquee->setObjectName(QStringLiteral("folderPath"));
                marquee->setFont(Config::p().font);
                folderTextBox->layout()->addWidget(marquee);
            }
        }
        if (zipSwitch && zipSwitch->isChecked() != zipExport) {
            // setChecked could otherwise emit toggled and call _setZip from within its own
            // refresh.
            const QSignalBlocker block(zipSwitch.data());
            zipSwitch->setChecked(zipExport);
        }
        if (zipNote)
            zipNote->setVisible(zipExport);
        if (choiceRows)
            choiceRows->setCurrentIndex(zipExport ? 1 : 0);
        if (formatDropdown) {
            const int i = formatDropdown->findText(exportFormat, Qt::MatchExactly);
            // After a choice by the user the index already fits, so the refresh called from the
            // dropdown's callback does not set it again.
            if (i != formatDropdown->currentIndex())
                formatDropdown->setCurrentIndex(i);
        }
        if (passwordField) {
            passwordField->setEchoMode(passwordVisible ? QLineEdit::Normal : QLineEdit::Password);
            // Writing the text moves the cursor to the end, which would disturb typing in the
            // middle; equal text is therefore left untouched.
            if (passwordField->text() != passwordController.text())
                passwordField->setText(passwordController.text());
        }
        if (passwordEye) {
            passwordEye->setIcon(Fonts::icon(passwordVisible ? QStringLiteral("remove") : QStringLiteral("remove_red_eye"),
                                             24, Config::primaryColor()));
            passwordEye->setToolTip(passwordVisible ? QStringLiteral("Passwort verbergen")
                                                    : QStringLiteral("Passwort anzeigen"));
        }
        if (passwordRule)
            passwordRule->setVisible(zipExport && passwordRefused);
        if (infoText)
            infoText->setText(ExportChoices::infoText(zipExport));
        if (exportButton)
            exportButton->setEnabled(ExportChoices::canExport(exportFolder));
    }

    void _changeExportFolder()
    {
        if (picking)
            return;
        FilePicker* picker = Platform::filePicker();
        if (!picker) {
            log.warning(QStringLiteral("No folder chooser available"));
            return;
        }
        picking = true;
        // An exception leaves this empty, so a failed chooser ends like one that returns no
        // folder: the earlier choice stays.
        QString chosen;
        try {
            chosen = picker->pickFolder(ExportChoices::folderLabel(), exportFolder.value_or(QString()));
        } catch (const std::exception& e) {
            log.warning(QStringLiteral("The folder chooser failed - ") + QString::fromStdString(e.what()));
        } catch (...) {
            log.warning(QStringLiteral("The folder chooser failed"));
        }
        // Reached after an exception too, since both catch blocks fall through; left set, the flag
        // would block further picks.
        picking = false;
        if (chosen.isEmpty())
            return;
        // A chosen folder that exists is taken as it stands: "\" is a legal
        // character of a folder name here.
        exportFolder = FolderPathRule::reportedPath(chosen);
        _refresh();
    }

    // ---- the run -----------------------------------------------------------

    void _continue()
    {
        // A second press must not start another run, and the folder is checked again here instead
        // of relying on the disabled button.
        if (continued || !ExportChoices::canExport(exportFolder))
            return;
        // Has to be set before closeDialog: the continuation in start would otherwise take the
        // closing for a cancel and complete the future too early.
        continued = true;
        if (dialog)
            dialog->closeDialog();
        std::weak_ptr<State> weak = weak_from_this();
        showAnimatedDialog(
            DialogTransitionType::sizeFade,
            [weak](AnimatedDialog& d) -> QWidget* {
                auto* frame = new PelvaneDialog(d, ExportChoices::progressTitle(), QSize(420, 0));
                frame->setObjectName(QStringLiteral("progressDialog"));
                frame->setTitleStyle(Config::h4(Fonts::varelaFamily(), Qt::white, QFont::Bold));
                // Closing it would not stop the run: the run closes it.
                frame->closeButton()->hide();
                QLabel* text = frame->addText(ExportChoices::progressText());
                text->setObjectName(QStringLiteral("progressText"));
                text->setAlignment(Qt::AlignHCenter);
                auto* indicator = new PelvaneLoadingIndicator(frame->body());
                indicator->setObjectName(QStringLiteral("progressIndicator"));
                frame->addWidget(indicator, 0, Qt::AlignHCenter);
                if (auto self = weak.lock())
                    self->progress = &d;
                return frame;
            },
            context, {.barrierDismissible = false, .duration = timing.progressDialogMs});
        auto self = shared_from_this();
        // With the default timing the run begins after 250 ms, while the progress dialog's 325 ms
        // transition is still under way.
        QTimer::singleShot(timing.waitBeforeRunMs, [self] { self->_gatherAndExport(); });
    }

    void _gatherAndExport()
    {
        // A copy of the fields as they stand now; the run does not look back at the State.
        ExportRequest request;
        request.files = files;
        request.folder = exportFolder.value_or(QString());
        request.format = exportFormat;
        request.zip = zipExport;
        // An empty field leaves the password unset, which means an archive without one. A password
        // typed before ZIP was switched off is passed on too, but the run reads it just when it
        // packs an archive.
        if (!passwordController.text().isEmpty())
            request.password = passwordController.text();
        auto self = shared_from_this();
        // Failures of the run arrive inside ExportOutcome and not as an exception, so one callback
        // taking the plain result covers both endings.
        ExportRun::start(request, {.loader = loader, .beforeEachFileMs = timing.beforeEachFileMs})
            .then([self](const ExportOutcome& result) { self->_finishExport(result); });
    }

    void _finishExport(const ExportOutcome& result)
    {
        // Stored before finishAll, so code waiting on the future finds outcome() filled.
        outcome = result;
        if (!result.error)
            log.info(QStringLiteral("finished export of selected files"));
        // The progress dialog never stays open, whether or not the screen is.
        if (progress)
            progress->closeDialog();
        if (contextOnScreen()) {
            if (const auto notice = noticeFor(result, exportFolder.value_or(QString())))
                NoticeDialog::show(context, notice->title, notice->text);
            else
                DoneDialog::show(context, ExportChoices::doneTitle(), timing.doneCloseMs);
        }
        // Comes after the last dialog has been opened, and also runs when none was shown, so the
        // future completes in either case.
        finishAll();
    }
};

ExportManager::ExportManager(QWidget* context, QList<ExaminationFile> files)
    : ExportManager(context, std::move(files), Timing())
{
}

ExportManager::ExportManager(QWidget* context, QList<ExaminationFile> files, Timing timing, ImageLoader* loader)
    : _state(std::make_shared<State>())
{
    _state->context = context;
    _state->files = std::move(files);
    _state->timing = timing;
    _state->loader = loader;
    _state->done.start();
}

QFuture<void> ExportManager::start()
{
    auto state = _state;
    QFuture<void> future = state->done.future();
    // With the dialog open or the export under way, a further call opens nothing and returns a
    // future for the same export.
    if (state->dialog || state->continued)
        return future;
    QFuture<QVariant> closed = showAnimatedDialog(
        DialogTransitionType::size,
        [state](AnimatedDialog& d) -> QWidget* { return state->_settings(d); }, state->context,
        {.barrierDismissible = true, .duration = state->timing.exportDialogMs});
    // Runs once the dialog has closed, by a button or by a click beside it. After a press on
    // export the future is left to _finishExport.
    closed.then([state](const QVariant&) {
        // Left without exporting: nothing is written.
        if (!state->continued)
            state->finishAll();
    });
    return future;
}

std::optional<QString> ExportManager::exportFolder() const
{
    return _state->exportFolder;
}

QString ExportManager::exportFormat() const
{
    return _state->exportFormat;
}

bool ExportManager::zipExport() const
{
    return _state->zipExport;
}

bool ExportManager::passwordVisible() const
{
    return _state->passwordVisible;
}

std::optional<ExportOutcome> ExportManager::outcome() const
{
    return _state->outcome;
}

// Collects one paragraph for each thing that went wrong, in the order error, failed merge,
// left-out files. A run with none of them gives nullopt, which _finishExport takes as the sign for
// the done dialog.
std::optional<ExportManager::Notice> ExportManager::noticeFor(const ExportOutcome& outcome, const QString& folder)
{
    QStringList parts;
    if (outcome.error)
        parts << *outcome.error;
    if (outcome.mergeFailed) {
        parts << QStringLiteral("Die Bilder konnten nicht zu einem Multipage-TIFF zusammengefügt werden. Sie liegen "
                                "einzeln als Bilddateien im Ordner %1.")
                     .arg(quoted(ExportFile::describe(folder)));
    }
    if (!outcome.leftOut.isEmpty()) {
        // The number picks the singular or the plural sentence; with the two files a.jpg and b.jpg
        // left out, the plural one ends in „a.jpg“, „b.jpg“.
        parts << (outcome.leftOut.size() == 1
                      ? QStringLiteral("Diese Datei konnte nicht geladen werden und wurde nicht exportiert: %1")
                      : QStringLiteral("Diese Dateien konnten nicht geladen werden und wurden nicht exportiert: %1"))
                     .arg(quotedList(outcome.leftOut));
    }
    if (parts.isEmpty())
        return std::nullopt;
    // Left-out files alone get the milder title. An error or a failed merge outranks them, even
    // when all three texts appear together.
    const bool failed = outcome.error || outcome.mergeFailed;
    return Notice{failed ? QStringLiteral("Da ist etwas schief gelaufen!")
                         : QStringLiteral("Nicht alle Dateien wurden exportiert!"),
                  parts.join(QStringLiteral("\n\n"))};
}
