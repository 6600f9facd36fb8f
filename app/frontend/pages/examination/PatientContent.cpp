/*
 * Loads one patient's examinations and keeps one content widget on show, chosen by rebuild() from
 * the loaded folders, the desk flag and the view mode. The first frame starts a module, checks for
 * a pending examination or goes straight to refreshData(). Server replies change the members and
 * then call rebuild(), which swaps the widget through _replace() or updates the one already there.
 * Replies and timers can come after the screen is gone, so they hold a QPointer or use the screen
 * as their context.
 */
#include "frontend/pages/examination/PatientContent.h"

#include "backend/QueryStorage.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/ModuleOpener.h"
#include "frontend/pages/examination/ApplicationBox.h"
#include "frontend/pages/examination/PatientContentRules.h"
#include "frontend/pages/examination/PatientContentTitle.h"
#include "frontend/pages/examination/content/CategoryView.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/BoxWrites.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/PlainLabel.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kAutoImport = QStringLiteral("autoimport");
const QString kShowInvisible = QStringLiteral("showInvisible");
const QString kIsActionFromGDT = QStringLiteral("isActionFromGDT");
const QString kOpenArgument = QStringLiteral("openArgument");

// Shared by all patient screens of the process and read when openModule() starts its timer.
int g_moduleDelay = PatientContent::DefaultModuleStartDelayMs;

// The row of the check box: a click anywhere on it flips the box.
class CheckRow : public QWidget {
public:
    CheckRow(QCheckBox* box, QWidget* parent) : QWidget(parent), _box(box) { setCursor(Qt::PointingHandCursor); }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Presses the check box accepts itself do not reach the row, so one click flips it once.
        if (event->button() == Qt::LeftButton)
            _box->toggle();
    }

private:
    QCheckBox* _box;
};

} // namespace

// A negative delay brings the default back; 0 is kept and starts the module on the next turn of
// the event loop.
void PatientContent::setModuleStartDelay(int ms) { g_moduleDelay = ms >= 0 ? ms : DefaultModuleStartDelayMs; }
int PatientContent::moduleStartDelay() { return g_moduleDelay; }

QString PatientContent::anonymText(qint64 id)
{
    return QStringLiteral("Wenn Sie den Patienten mit der ID #") + QString::number(id)
           + QStringLiteral(" aus Ihrem AIS / PVS heraus öffnen, dann aktualisiert Pelvane automatisch die Metadaten");
}

// Both flags are copied out of the box here. For autoimport this must happen before _firstFrame()
// removes the key, since _checkPendingExamination() later relies on the member.
PatientContent::PatientContent(Inputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _autoImport(ApplicationBox::flag(kAutoImport)),
      _showInvisible(ApplicationBox::flag(kShowInvisible))
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    QPointer<PatientContent> self(this);
    AfterFirstFrame::follow(this, [self] {
        if (self)
            self->_firstFrame();
    });
    // No folders are loaded yet, so this shows the loading indicator until the first reply.
    rebuild();
}

PatientContent::~PatientContent()
{
    // The import notification belongs to this screen; the loading dialog
    // closes itself when its reply comes.
    if (_notification)
        _notification->closeDialog();
}

// ---- first frame --------------------------------------------------------------

void PatientContent::_firstFrame()
{
    try {
        // The key is used up by this opening; the member read in the constructor keeps its value.
        ApplicationBox::remove(kAutoImport);
        // Without a timestamp there is no examination to ask about: the list loads at once, or
        // after the module start. With one, _checkPendingExamination() takes over and calls
        // refreshData() itself.
        if (_inputs.examinationTimestamp.isEmpty()) {
            if (!ApplicationBox::has(kIsActionFromGDT)) {
                const std::optional<Patient> current = ModuleEntry::currentPatient();
                if (current && PatientContentRules::isAnonymous(*current))
                    _showAnonymInfo(current->id);
            } else {
                QPointer<PatientContent> self(this);
                // The flag goes even when a module page has replaced this screen:
                // otherwise every return to the patient would start the module again.
                openModule().then(qApp, [self] {
                    ApplicationBox::remove(kIsActionFromGDT);
                    if (self)
                        self->refreshData();
                });
                // The load is left to the continuation above, so it does not start before the
                // module start is over.
                return;
            }
            refreshData();
            return;
        }
        _checkPendingExamination();
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("The first frame of the patient screen failed: ") + QString::fromUtf8(e.what()));
    }
}

void PatientContent::_checkPendingExamination()
{
    const QString reference = _inputs.examinationTimestamp;
    _log.info(QStringLiteral("Checking patient #") + QString::number(_inputs.patientId)
              + QStringLiteral(" for a pending examination with timestampcode of ") + reference);
    QueryStorage::instance()
        .send(QueryStorage::checkDicomJob(GraphQLNumber(_inputs.patientId), reference))
        .then(this, [this, reference](const GraphQLResult& reply) {
            // The context object already drops the reply when this screen has been deleted; the
            // visibility test also covers one that is hidden or waiting for its deletion.
            if (!isVisible()) {
                _log.info(QStringLiteral("A checkDicomJob reply came after its patient screen went; dropped"));
                return;
            }
            try {
                const PatientContentRules::CheckOutcome outcome = PatientContentRules::readCheckDicomJob(reply);
                switch (outcome.kind) {
                // A failed check is only logged; the examinations are still loaded below.
                case PatientContentRules::CheckOutcome::Kind::Failed:
                    _log.shout(QStringLiteral("Failed to check this dicom job: ") + outcome.error);
                    break;
                case PatientContentRules::CheckOutcome::Kind::NoJob:
                    // With nothing pending the timestamp is taken over at once, and _viewInputs()
                    // passes it on to the list. For a pending job this waits until the user
                    // declines or the import succeeds.
                    _examinationTimestamp = reference;
                    rebuild();
                    break;
                case PatientContentRules::CheckOutcome::Kind::Pending:
                    _log.info(QStringLiteral("found a pending examination on device #")
                              + QString::number(outcome.device));
                    _pendingExamination = true;
                    rebuild();
                    // The flag was set by an earlier tick in the notification, so the question is
                    // skipped and the import starts directly.
                    if (_autoImport)
                        importPendingEx(outcome.device);
                    else
                        showImportNotification(outcome.device);
                    break;
                }
            } catch (const std::exception& e) {
                _log.shout(QStringLiteral("Reading checkDicomJob failed: ") + QString::fromUtf8(e.what()));
            }
            // Reached after each outcome and after an exception too; without it the screen would
            // stay on the loading indicator. It does not wait for an import started above.
            refreshData();
        });
}

// ---- module start -------------------------------------------------------------

QFuture<void> PatientContent::openModule()
{
    // With no module to start the caller goes on at once instead of sitting out the delay.
    if (PatientContentRules::moduleFor(ApplicationBox::value(kOpenArgument)) == PatientContentRules::Module::None)
        return QtFuture::makeReadyFuture();
    // Shared because the lambdas are copied while a QPromise can only be moved. Each path has to
    // call done() once: the continuation in _firstFrame() waits for it to remove isActionFromGDT
    // and load the examinations.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto done = [promise] { promise->finish(); };
    QPointer<PatientContent> self(this);
    // The application is the context, not the screen, so the timer fires and finishes the promise
    // even when the screen was deleted during the delay.
    QTimer::singleShot(g_moduleDelay, qApp, [self, done] {
        if (!self) {
            done();
            return;
        }
        try {
            // Read a second time: what counts is the argument in the box after the delay, and that
            // may map to no module by now.
            const QVariant argument = ApplicationBox::value(kOpenArgument);
            switch (PatientContentRules::moduleFor(argument)) {
            case PatientContentRules::Module::None:
                break;
            case PatientContentRules::Module::VideoGrabber:
                ModuleOpener::openVideoGrabber(self);
                break;
            case PatientContentRules::Module::Network:
                ModuleOpener::openNetworkFolders(self);
                break;
            case PatientContentRules::Module::Unknown:
                self->_unknownModule(argument.toString());
                break;
            case PatientContentRules::Module::Dicom:
                // The choice of a device ends later, so done() moves into this continuation. An
                // empty result starts nothing but still finishes the promise.
                ModuleOpener::chooseDicomDevice(self).then(qApp, [self, done](std::optional<int> device) {
                    try {
                        if (device && self)
                            ModuleOpener::startDicom(*device, self);
                    } catch (const std::exception& e) {
                        Logger(QStringLiteral("PatientContent"))
                            .shout(QStringLiteral("The DICOM start failed: ") + QString::fromUtf8(e.what()));
                    }
                    done();
                });
                // Leaves before the done() at the end, which would report the start as over while
                // the device is still being chosen.
                return;
            }
        } catch (const std::exception& e) {
            self->_log.shout(QStringLiteral("The module start failed: ") + QString::fromUtf8(e.what()));
        }
        done();
    });
    return result;
}

void PatientContent::_unknownModule(const QString& argument)
{
    showAnimatedDialog(
        DialogTransitionType::size,
        [argument](AnimatedDialog& d) {
            auto* frame = new PelvaneDialog(d, unknownModuleTitle(), QSize(600, 0));
            frame->addText(QStringLiteral("Empfangenes Argument: \"") + argument + QStringLiteral("\""));
            frame->addText(QStringLiteral("Verfügbare Argumente:"));
            // These rows are a list kept by hand beside PatientContentRules::moduleFor(); an
            // argument added there needs a row here as well to be offered.
            const QList<std::pair<QString, QString>> rows = {
                {QStringLiteral("dicom"), QStringLiteral(" öffnet direkt die DICOM Schnittstelle")},
                {QStringLiteral("videograbber"), QStringLiteral(" öffnet direkt den Videograbber")},
                {QStringLiteral("network"), QStringLiteral(" öffnet direkt den Netzwerkimport")},
            };
            for (const auto& [name, text] : rows) {
                auto* line = new QWidget(frame);
                auto* l = new QHBoxLayout(line);
                l->setContentsMargins(0, 0, 0, 0);
                l->setSpacing(0);
                l->addWidget(plainLabel(QStringLiteral("\"") + name + QStringLiteral("\""),
                                        Config::p(QStringLiteral("OpenSans"), QColor(0x99, 0x99, 0x99), QFont::Bold),
                                        line));
                l->addWidget(plainLabel(text, PelvaneDialog::defaultTextStyle(), line));
                l->addStretch();
                frame->addWidget(line);
            }
            // Held weakly, so a click that arrives after the dialog is deleted does nothing.
            QPointer<AnimatedDialog> dialog(&d);
            frame->addButton(QStringLiteral("OK"), [dialog] {
                if (dialog)
                    dialog->closeDialog();
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 650});
}

void PatientContent::_showAnonymInfo(qint64 id)
{
    NoticeDialog::Options options;
    options.icon = QStringLiteral("info");
    options.iconColor = Config::primaryColor();
    options.transition = DialogTransitionType::fadeScale;
    // Takes the general duration of animated dialogs in place of the one the notice options start
    // with.
    options.duration = AnimatedDialogOptions().duration;
    NoticeDialog::show(this, anonymTitle(), anonymText(id), options);
}

// ---- pending silent examination -------------------------------------------------

void PatientContent::showImportNotification(int device)
{
    QPointer<PatientContent> self(this);
    // The pointer is kept so that importPendingEx() and the destructor can close the dialog. A
    // click beside it also closes it; then neither button's action runs and the examination stays
    // marked as pending.
    _notification = AnimatedDialog::open(
        DialogTransitionType::sizeFade,
        [self, device](AnimatedDialog& d) -> QWidget* {
            auto* frame = new PelvaneDialog(d, notificationTitle(), QSize(620, 0));
            frame->addIconText(QStringLiteral("info"), Config::primaryColor(), 35,
                               QStringLiteral("Diese Untersuchung wurde serverseitig\nnoch nicht abgeschlossen."));
            auto* box = new QCheckBox(autoImportText());
            box->setFont(PelvaneDialog::defaultTextStyle().font);
            box->setChecked(self && self->_autoImport);
            // The platform style draws the box white on the white dialog: framed in the primary colour.
            box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 12px; }"
                                              "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid %1;"
                                              " border-radius: 4px; background: white; }"
                                              "QCheckBox::indicator:checked { background: %1; }")
                                   .arg(Config::primaryColor().name()));
            // The row needs the box in its constructor, so the box starts without a parent and is
            // moved into the row afterwards.
            auto* row = new CheckRow(box, frame);
            auto* rl = new QHBoxLayout(row);
            rl->setContentsMargins(0, 6, 0, 6);
            box->setParent(row);
            rl->addWidget(box);
            rl->addStretch();
            // A tick changes the member only. It reaches the box "application" through the import
            // button, so declining the import does not store it.
            QObject::connect(box, &QCheckBox::toggled, frame, [self](bool on) {
                if (self)
                    self->_autoImport = on;
            });
            frame->addWidget(row);
            frame->addText(QStringLiteral("Möchten Sie die Untersuchung jetzt abschließen?"));
            QPointer<AnimatedDialog> dialog(&d);
            frame->addButton(dontImportText(), [self, dialog] {
                if (self)
                    self->_dontImportPendingEx();
                if (dialog)
                    dialog->closeDialog();
            }, PelvaneDialog::ButtonKind::Text);
            // No close call is needed here, because importPendingEx() closes the notification
            // itself.
            frame->addButton(importText(), [self, device] {
                if (!self)
                    return;
                // Stored whether true or false. The next patient screen reads it in its
                // constructor and removes it in its first frame.
                BoxWrites::put(BoxStore::application(), kAutoImport, self->_autoImport);
                self->importPendingEx(device);
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}

// Leads to the same state as a check that found no job: timestamp taken over, no pending mark.
// Nothing is sent to the server, so the job itself is left as it is.
void PatientContent::_dontImportPendingEx()
{
    _examinationTimestamp = _inputs.examinationTimestamp;
    _pendingExamination = false;
    rebuild();
}

void PatientContent::importPendingEx(int device)
{
    // An automatic import comes here without a notification. Otherwise it closes before the
    // loading dialog opens, and the pointer is cleared so that the destructor does not close it
    // again.
    if (_notification) {
        _notification->closeDialog();
        _notification = nullptr;
    }
    QPointer<AnimatedDialog> loading = AnimatedDialog::open(
        DialogTransitionType::sizeFade,
        [](AnimatedDialog& d) -> QWidget* {
            auto* frame = new PelvaneDialog(d, loadingTitle(), QSize(450, 0));
            // With the cross hidden and clicks beside the dialog ignored, closing is left to the
            // reply handler below.
            frame->closeButton()->hide();
            frame->addWidget(new PelvaneLoadingIndicator(frame), 0, Qt::AlignHCenter);
            auto* text = frame->addText(QStringLiteral("Wird geladen..."));
            text->setAlignment(Qt::AlignCenter);
            return frame;
        },
        this, {.barrierDismissible = false, .duration = 325});
    // The handler below captures the local pointer instead, as the member may point to the dialog
    // of a later import by then.
    _loading = loading;
    _log.info(QStringLiteral("Import pending examination from device #") + QString::number(device));
    const QString reference = _inputs.examinationTimestamp;
    QPointer<PatientContent> self(this);
    // The continuation runs in the application's context, so it still closes the loading dialog
    // when this screen has been deleted. Only after that does it test whether the screen is there
    // to take the result.
    QueryStorage::instance()
        .send(QueryStorage::importDicomJob(device, reference, GraphQLNumber(_inputs.patientId)))
        .then(qApp, [self, loading, reference](const GraphQLResult& reply) {
            // Only this import's loading dialog closes, whatever is on top now.
            if (loading)
                loading->closeDialog();
            if (!self || !self->isVisible()) {
                Logger(QStringLiteral("PatientContent"))
                    .info(QStringLiteral("An import reply came after its patient screen went; dropped"));
                return;
            }
            try {
                QString error;
                const std::optional<ExaminationFolder> folder = PatientContentRules::readImportDicomJob(reply, &error);
                if (!folder) {
                    self->_importFailed(error);
                    return;
                }
                self->_log.info(QStringLiteral("Successfully started import of examination ") + folder->folderName);
                self->_pendingExamination = false;
                self->_examinationTimestamp = reference;
                // The new folder goes to the front without another load. While the first load is
                // still under way there is no list yet; then nothing is inserted and rebuild()
                // keeps the loading indicator.
                if (self->_folders)
                    self->_folders->prepend(*folder);
                self->rebuild();
            } catch (const std::exception& e) {
                self->_log.shout(QStringLiteral("Reading importDicomJob failed: ") + QString::fromUtf8(e.what()));
            }
        });
}

// Tells the user, then drops the pending mark and rebuilds, so the screen stays usable with the
// examinations it has. Unlike declining or a successful import, this does not take over the
// timestamp.
void PatientContent::_importFailed(const QString& error)
{
    _log.shout(error);
    _log.warning(error);
    _log.shout(QStringLiteral("Could not import pending examination!"));
    _cannotImportDialog();
    _pendingExamination = false;
    rebuild();
}

void PatientContent::_cannotImportDialog()
{
    NoticeDialog::show(this, cannotImportTitle(), cannotImportText());
}

// ---- loading and showing -------------------------------------------------------------

QFuture<void> PatientContent::refreshData()
{
    // Each load gets its own number. If loads 4 and 5 are both under way, the counter stands at 5,
    // so a reply to 4 is ignored even when it arrives last.
    const quint64 generation = ++_refreshGeneration;
    const qint64 id = _inputs.patientId;
    _log.info(QStringLiteral("Loading all Examinations of patient #") + QString::number(id));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    QPointer<PatientContent> self(this);
    QueryStorage::instance()
        .send(QueryStorage::getAllExaminations(GraphQLNumber(id)))
        .then(qApp, [self, generation, id, promise](const GraphQLResult& reply) {
            // Only the newest load, and only while this screen is shown.
            if (self && generation == self->_refreshGeneration && self->isVisible()) {
                try {
                    QString error;
                    std::optional<QList<ExaminationFolder>> folders =
                        PatientContentRules::foldersFromReply(reply, self->_showInvisible, &error);
                    if (!folders) {
                        self->_log.warning(error);
                        self->_log.shout(QStringLiteral("Could not load examinations for patient #")
                                         + QString::number(id) + QStringLiteral("!"));
                        // A failed load becomes an empty list, not a null one: rebuild() then
                        // shows the text for no examinations, while null would keep the loading
                        // indicator for good.
                        folders = QList<ExaminationFolder>();
                    }
                    self->_folders = std::make_shared<QList<ExaminationFolder>>(*folders);
                    self->rebuild();
                    emit self->foldersChanged();
                } catch (const std::exception& e) {
                    self->_log.shout(QStringLiteral("Showing the examinations failed: ") + QString::fromUtf8(e.what()));
                }
            }
            // Finished for ignored and failed replies as well, since onViewModeChanged() waits for
            // this future before it switches.
            promise->finish();
        });
    return result;
}

void PatientContent::onViewModeChanged(const QString& mode)
{
    // Going back from the categories to the full list loads first and switches the mode after the
    // reply, so the category view stays up until then. Other changes use the folders at hand and
    // apply at once.
    if (_viewMode == QStringLiteral("Nach Kategorie") && mode == QStringLiteral("Alle Untersuchungen")) {
        QPointer<PatientContent> self(this);
        refreshData().then(this, [self, mode] {
            if (!self)
                return;
            self->_viewMode = mode;
            self->rebuild();
        });
        return;
    }
    _viewMode = mode;
    rebuild();
}

void PatientContent::changeVisibility()
{
    const bool next = !_showInvisible;
    _log.info(QStringLiteral("Changed showing invisible files to ") + (next ? QStringLiteral("true") : QStringLiteral("false")));
    BoxWrites::put(BoxStore::application(), kShowInvisible, next);
    // The flag takes effect when a reply is turned into folders, so those already held do not
    // change and a new load has to follow.
    _showInvisible = next;
    refreshData();
}

void PatientContent::_replace(QWidget* widget, Shown shown)
{
    if (_current) {
        _current->hide();
        // Deleted later, not at once, because the swap can be set off by a signal from a widget
        // inside the old content, which must live until its handler returns. Hiding it first keeps
        // both from showing together.
        _current->deleteLater();
    }
    _current = widget;
    // rebuild() compares this value to decide between updating and replacing, so it must match the
    // widget. The pointers into the new content are set before this call; hence the conditions
    // below spare its own and clear those whose widgets are about to be deleted.
    _shown = shown;
    // What the old content held is gone with it.
    if (shown != Shown::List)
        _examinations = nullptr;
    if (shown != Shown::Category)
        _categories = nullptr;
    // List and categories both carry the title bar, so its pointer is cleared for other content
    // only.
    if (shown != Shown::List && shown != Shown::Category)
        _title = nullptr;
    if (shown != Shown::Desk)
        _workdesk = nullptr;
    if (shown != Shown::Empty)
        _emptyTitle = nullptr;
    if (widget)
        _layout->addWidget(widget);
}

// The flags and the timestamp are copied as they are now. Later changes reach the list only when
// rebuild() hands it a new set through setInputs().
ExaminationsView::Inputs PatientContent::_viewInputs()
{
    QPointer<PatientContent> self(this);
    ExaminationsView::Inputs in;
    in.folders = _folders;
    in.pendingExamination = _pendingExamination;
    in.showInvisible = _showInvisible;
    in.examinationTimestamp = _examinationTimestamp;
    in.onOpenWorkdesk = [self] {
        if (self && self->_inputs.toggleWorkdesk)
            self->_inputs.toggleWorkdesk();
    };
    // The number passed by the view is not used: the switch applies to the whole screen, not to
    // one examination.
    in.onChangeVisibility = [self](const GraphQLNumber&) {
        if (self)
            self->changeVisibility();
    };
    in.onRefresh = [self] {
        if (self)
            self->refreshData();
    };
    in.onClose = [self] {
        if (self && self->_inputs.onClose)
            self->_inputs.onClose();
    };
    return in;
}

// Makes the title bar and one of the two views and sets their pointers, but does not show them;
// the caller has to pass the result to _replace().
QWidget* PatientContent::_buildMode(bool list)
{
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    QPointer<PatientContent> self(this);
    _title = new PatientContentTitle(
        _viewMode,
        [self](const QString& mode) {
            if (!self)
                return;
            // The bar may be replaced by this change: act once its signal is done.
            QTimer::singleShot(0, self, [self, mode] {
                if (self)
                    self->onViewModeChanged(mode);
            });
        },
        box);
    l->addWidget(_title);
    auto* divider = new QWidget(box);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(0xF1, 0xF1, 0xF1));
    divider->setPalette(pal);
    l->addWidget(divider);
    if (list) {
        _examinations = new ExaminationsView(_viewInputs(), box);
        l->addWidget(_examinations, 1);
    } else {
        // The category view shares only the three callbacks. It gets the patient's id in place of
        // the folders, which is why rebuild() tells it to reload instead of giving it new inputs.
        ExaminationsView::Inputs in = _viewInputs();
        _categories = new CategoryView(_showInvisible, _inputs.patientId, in.onOpenWorkdesk, in.onRefresh, in.onClose,
                                       box);
        l->addWidget(_categories, 1);
    }
    return box;
}

// Tests in a fixed order: folders not loaded, no folders, desk open, view mode. An open desk
// therefore shows only once there is at least one folder. It may be called at any time after a
// change of state, as content of the right kind is kept and not built twice.
void PatientContent::rebuild()
{
    if (!_folders) {
        if (_shown != Shown::Loading) {
            auto* box = new QWidget;
            auto* l = new QVBoxLayout(box);
            l->addStretch();
            l->addWidget(new PelvaneLoadingIndicator(box), 0, Qt::AlignCenter);
            l->addStretch();
            _replace(box, Shown::Loading);
        }
        return;
    }
    if (_folders->isEmpty()) {
        // Done on each pass with an empty list, even when the empty text is already showing.
        ApplicationBox::remove(kIsActionFromGDT);
        if (_shown != Shown::Empty) {
            auto* box = new QWidget;
            auto* l = new QVBoxLayout(box);
            l->addStretch();
            _emptyTitle = plainLabel(emptyText(), Config::h3(), box);
            _emptyTitle->setAlignment(Qt::AlignCenter);
            l->addWidget(_emptyTitle);
            auto* hint = plainLabel(emptyHint(), Config::p(), box);
            hint->setAlignment(Qt::AlignCenter);
            l->addWidget(hint);
            l->addStretch();
            _replace(box, Shown::Empty);
        }
        return;
    }
    // Asked anew each time, because the owner of the screen holds the flag; an unset callback
    // counts as a closed desk.
    const bool desk = _inputs.workdeskOpen && _inputs.workdeskOpen();
    if (desk) {
        // A desk already open is left alone, so a reply that arrives meanwhile updates the folders
        // without resetting the work in it.
        if (_shown != Shown::Desk) {
            _log.info(QStringLiteral("\nOpening WorkDesk"));
            _workdesk = _inputs.createWorkdesk ? _inputs.createWorkdesk() : nullptr;
            // A missing desk is replaced by an empty widget, so the Escape wrapper below has
            // something to hold.
            if (!_workdesk)
                _workdesk = new QWidget;
            QPointer<PatientContent> self(this);
            // This wrapper is what goes into the layout and is later removed; _workdesk only
            // points to the widget inside. Escape runs the same close callback as the views.
            auto* keys = new VoidCallbackShortcut(QKeyCombination(Qt::Key_Escape), [self] {
                if (self && self->_inputs.onClose)
                    self->_inputs.onClose();
            }, _workdesk);
            _replace(keys, Shown::Desk);
        }
        return;
    }
    // Any other mode text leads to the category view.
    const bool list = _viewMode == QStringLiteral("Alle Untersuchungen");
    const Shown target = list ? Shown::List : Shown::Category;
    if (_shown != target) {
        _replace(_buildMode(list), target);
        return;
    }
    // The right view is already up and is refreshed in place. A view just built does not get here,
    // since it received its inputs in _buildMode().
    if (list && _examinations)
        _examinations->setInputs(_viewInputs());
    else if (!list && _categories)
        _categories->reload();
}
