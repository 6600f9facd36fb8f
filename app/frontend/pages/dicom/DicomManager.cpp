/*
 * Shows the images a DICOM device sent for the current patient, lets the user pick and describe
 * them, and deletes them from the device's store once they are imported. Signals of the shared
 * model, clicks and mode changes alter a few members, and rebuild() brings the two sides of the
 * screen in line with them. UploadPageFlow holds the entered fields and does the import; its
 * result comes back through uploadFinished(), which deletes the stored images and then either
 * leaves the screen or prepares it for the rest. The deletes read the device from the application
 * box, so _writeCurrentDevice() has to run whenever the screen's device changes.
 */
#include "frontend/pages/dicom/DicomManager.h"

#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/UploadPageOutcome.h"
#include "frontend/pages/UploadPageRules.h"
#include "frontend/pages/dicom/DicomForm.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DicomPanel.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/WorklistReviewPanel.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("DicomManager"));
    return log;
}

// Gives no value when the box is absent, the key is unset or null, or its content does not convert
// to an integer. Callers compare the result directly with an index, and an empty optional equals
// no number, so a missing key never passes for device 0.
std::optional<int> appInt(const char* key)
{
    Box* app = BoxStore::application();
    const QVariant v = app ? app->get(QString::fromLatin1(key)) : QVariant();
    bool ok = false;
    const int value = v.toInt(&ok);
    if (!v.isValid() || v.isNull() || !ok)
        return std::nullopt;
    return value;
}

// A missing box, key or value gives an empty string, so callers need only one isEmpty() check for
// "no name known".
QString appText(const char* key)
{
    Box* app = BoxStore::application();
    const QVariant v = app ? app->get(QString::fromLatin1(key)) : QVariant();
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

// The order matters here: the model is fetched before itemList() is asked for its list, and the
// flow is made before rebuild(), which passes the addresses of the flow's title and comment
// controllers to the left panel. The worklist request waits for firstFrame(), which is posted to
// the event loop at the end.
DicomManager::DicomManager(int deviceIndex, QWidget* parent)
    : QWidget(parent), _deviceIndex(deviceIndex), _currentPatient(ModuleEntry::currentPatient())
{
    setObjectName(QStringLiteral("dicomManager"));
    _model = ImageStorageModel::of(parent);
    _writeCurrentDevice();
    _flow = std::make_unique<UploadPageFlow>(*this, _currentPatient.value_or(Patient()), QStringLiteral("DicomManager"));

    auto* shortcutBody = new QWidget;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The callbacks below hold this guarded pointer instead of a bare `this`, because a click,
    // timer or reply may come after the screen was deleted; they then do nothing.
    QPointer<DicomManager> self(this);
    auto* shortcut = new VoidCallbackShortcut(QKeyCombination(Qt::Key_Escape), [self] {
        if (!self)
            return;
        logger().info(QStringLiteral("LogicalKeyboardKey.escape: Registered closing DicomManager"));
        self->closeDicomManager();
    }, shortcutBody, this);
    outer->addWidget(shortcut);

    auto* column = new QVBoxLayout(shortcutBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 20, 0);
    if (_currentPatient) {
        _patientInfo = new PatientInfo(*_currentPatient, [self] {
            if (self)
                self->closeDicomManager();
        }, shortcutBody);
        top->addWidget(_patientInfo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    top->addStretch(1);
    _title = new QLabel(moduleName(), shortcutBody);
    _title->setObjectName(QStringLiteral("title"));
    _title->setFont(Config::h3(QStringLiteral("OpenSans"), Qt::black, QFont::Bold).font);
    top->addWidget(_title, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(top);

    auto* sides = new QHBoxLayout;
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);
    _left = new QWidget(shortcutBody);
    _left->setObjectName(QStringLiteral("leftPanel"));
    new QVBoxLayout(_left);
    _left->layout()->setContentsMargins(0, 0, 0, 0);
    sides->addWidget(_left, 1);
    auto* divider = new QWidget(shortcutBody);
    divider->setFixedWidth(5);
    divider->setAutoFillBackground(true);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Config::secondaryColor().name()));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    sides->addWidget(divider);
    _right = new QWidget(shortcutBody);
    _right->setObjectName(QStringLiteral("rightSide"));
    auto* rightLayout = new QVBoxLayout(_right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    ImportImagePreviewOptions options;
    // The preview receives the addresses of the received list and of the selection, so both have
    // to stay in place while it uses them. Which list that is, the model's or the empty fallback,
    // is decided here once.
    options.items = &itemList();
    options.selectedItems = &_selectedItems;
    options.currentItemIndex = _currentItemIndex;
    options.detailMode = _reviewMode;
    options.emptyImage = QStringLiteral("assets/images/dicom_waiting.png");
    options.showPathHeader = false;
    options.onSelectIndex = [self](int i) {
        if (self)
            self->selectIndex(i);
    };
    options.onRemoveItem = [self](int i) {
        if (self)
            self->_removeItem(i);
    };
    // The change of mode is put off to a later turn of the event loop, so the preview has returned
    // from its own handler before rebuild() changes it.
    options.onEmptied = [self] {
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->_backToWorklist();
            });
    };
    options.onImport = [self] {
        if (self)
            self->startUpload();
    };
    _preview = new ImportImagePreview(options, _right);
    rightLayout->addWidget(_preview, 1);
    _progress = new QProgressBar(_right);
    _progress->setObjectName(QStringLiteral("progress"));
    _progress->setFixedHeight(10);
    // A range from 0 to 0 makes Qt show a busy bar without a percentage; rebuild() only shows or
    // hides it.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #E0E0E0; }"
                                            "QProgressBar::chunk { background: %1; }")
                                 .arg(Config::primaryColor().name()));
    rightLayout->addWidget(_progress);
    sides->addWidget(_right);
    column->addLayout(sides, 1);

    if (_model) {
        // Both values are tested because an empty list with a count above 0 means that files are
        // announced but not yet read, and the selection must survive that.
        connect(_model, &ImageStorageModel::changed, this, [this] {
            // A reset (another device) empties the selection too.
            if (_model && _model->receivedItems().isEmpty() && _model->receivedCount() == 0)
                _selectedItems.clear();
            _scheduleRebuild();
        });
        connect(_model, &ImageStorageModel::receivedCountChanged, this, [this] { _scheduleRebuild(); });
    }
    rebuild();
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->firstFrame();
    });
}

// The loop is static and would go on running without this screen, so it is stopped here, whichever
// way the screen was closed.
DicomManager::~DicomManager()
{
    if (DicomLooper::running())
        DicomLooper::stopLoop();
}

// Returns null when requirePatient() refuses, so callers must check the result. The context serves
// that check only and is not passed on to the new screen.
DicomManager* DicomManager::create(int deviceIndex, QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, moduleName()))
        return nullptr;
    return new DicomManager(deviceIndex);
}

// Returns a reference, not a copy, so a change made through it reaches the model's own list.
// Without a model the member _emptyItems stands in, which spares callers a null check.
ImportItemList& DicomManager::itemList()
{
    return _model ? _model->receivedItemList() : _emptyItems;
}

std::optional<Category> DicomManager::presetCategory() const
{
    return CategoryStorage::instance().getFromString(Config::instance().archive_dcmcategory);
}

std::optional<int> DicomManager::currentDeviceIndex() const
{
    return appInt("currentdevice_index");
}

QString DicomManager::currentDeviceName() const
{
    return appText("currentdevice_name");
}

// The stored name is used only if it belongs to this screen's device. For device 2 with the name
// "Sono" this gives "Gerät: Sono (Nr. 2)"; while the name is unknown or the box points to another
// device it gives "Gerät: Nr. 2".
QString DicomManager::deviceText() const
{
    const QString number = QStringLiteral("Nr. ") + QString::number(_deviceIndex);
    const QString name = currentDeviceName();
    if (currentDeviceIndex() == _deviceIndex && !name.isEmpty())
        return QStringLiteral("Gerät: ") + name + QStringLiteral(" (") + number + QLatin1Char(')');
    return QStringLiteral("Gerät: ") + number;
}

// Looks for the name in three steps: keep a matching index with a name, else copy the remembered
// "dicomdevice" name if its index matches, else ask the server. With device 2 here, index 0 stored
// and 2 remembered, the index becomes 2 and the remembered name is copied without a request.
void DicomManager::_writeCurrentDevice()
{
    // The deletes and the restart of the watch address the device of this
    // screen: a remembered device would leave the current keys stale.
    Box* app = BoxStore::application();
    if (!app)
        return;
    if (appInt("currentdevice_index") == _deviceIndex && !appText("currentdevice_name").isEmpty())
        return;
    app->put(QStringLiteral("currentdevice_index"), _deviceIndex);
    if (appInt("dicomdevice_index") == _deviceIndex && !appText("dicomdevice_name").isEmpty()) {
        app->put(QStringLiteral("currentdevice_name"), appText("dicomdevice_name"));
        return;
    }
    // The old name belongs to another device or is empty. It goes before the request is sent, so
    // that the new index is not paired with a wrong name while the reply is on its way.
    app->remove(QStringLiteral("currentdevice_name"));
    QPointer<DicomManager> self(this);
    const int device = _deviceIndex;
    QueryStorage::instance().send(QueryStorage::dicomDevices()).then(this, [self, device](const GraphQLResult& r) {
        // The reply can be late. It is dropped if the screen is gone or has changed its device,
        // and the check of the box below keeps it from naming a device that was made current in
        // the meantime.
        if (!self || self->_deviceIndex != device || !r.ok() || !r.data)
            return;
        const QJsonArray names = r.data->value(QStringLiteral("dicomdevices")).toArray();
        if (device >= 0 && device < names.size() && appInt("currentdevice_index") == device)
            if (Box* box = BoxStore::application())
                box->put(QStringLiteral("currentdevice_name"), names.at(device).toString());
    });
}

// The selection is emptied because its items came from the previous device. The new index must be
// stored before _writeCurrentDevice(), which reads it from the member.
void DicomManager::setDeviceIndex(int deviceIndex)
{
    if (deviceIndex == _deviceIndex)
        return;
    _deviceIndex = deviceIndex;
    _selectedItems.clear();
    _writeCurrentDevice();
    rebuild();
}

// Takes effect once, and not at all if the screen is already being left, so the patient is sent to
// the worklist a single time per screen. A failure there is only reported; receiving images goes
// on.
void DicomManager::firstFrame()
{
    if (_leaving || _firstFrameDone)
        return;
    _firstFrameDone = true;
    _reviewMode = false;
    rebuild();
    QPointer<DicomManager> self(this);
    addCurrentPatientToWorklist().then(this, [self](const QString& answer) {
        if (!self || !self->_currentPatient)
            return;
        const Patient& p = *self->_currentPatient;
        if (answer == QLatin1String("ADDED")) {
            SettingsSnackBar::show(self, QStringLiteral("Patient ") + p.firstname + QLatin1Char(' ') + p.lastname
                                             + QStringLiteral(" wurde zur Arbeitsliste hinzugefügt!"),
                                   1250);
            logger().info(QStringLiteral("Patient added to worklist"));
        } else if (answer == QLatin1String("REDUNDANT")) {
            logger().info(QStringLiteral("Patient is already in worklist"));
        } else {
            logger().shout(QStringLiteral("Patient could not be added to worklist"));
            SettingsSnackBar::show(self, QStringLiteral("Patient konnte nicht zur Arbeitsliste hinzugefügt werden!"),
                                   1250);
        }
    });
}

// The future yields one of three words that firstFrame() tells apart: "ADDED" when the server
// answers true, "REDUNDANT" when it answers false, and "ERROR" without a patient or on a failed
// request. Without a patient nothing is sent.
QFuture<QString> DicomManager::addCurrentPatientToWorklist()
{
    if (!_currentPatient)
        return QtFuture::makeReadyFuture(QStringLiteral("ERROR"));
    return QueryStorage::instance()
        .send(QueryStorage::addToWorklist(_deviceIndex, _currentPatient->id, QString()))
        .then(this, [](const GraphQLResult& r) {
            if (!r.ok() || !r.data) {
                logger().shout(QStringLiteral("Exception while adding patient ")
                               + (r.error ? r.error->message : QStringLiteral("no data")));
                return QStringLiteral("ERROR");
            }
            return r.data->value(QStringLiteral("addPatientToWorklist")).toBool() ? QStringLiteral("ADDED")
                                                                                    : QStringLiteral("REDUNDANT");
        });
}

// Sizes follow the whole window, not this widget. In a window of 1000 by 800 the right side is 550
// wide, or 600 in review mode, and the title is 80 high; below a height of 400 the title stays at
// 40.
void DicomManager::_layoutSides()
{
    QWidget* win = window();
    const int width = win ? win->width() : this->width();
    const int height = win ? win->height() : this->height();
    _right->setFixedWidth(int(width * (_reviewMode ? 0.6 : 0.55)));
    _title->setFixedHeight(qMax(40, height / 10));
}

// Can be called at any time and repeatedly: it compares the members with what is shown and changes
// only the difference. Once _leaving is set it does nothing, so late signals cannot build panels
// on a screen that is closing.
void DicomManager::rebuild()
{
    if (_leaving)
        return;
    // An empty path does not overwrite a known one, because uploadFinished() still needs the
    // folder to check its content after the upload.
    if (!DicomLooper::patientFolder().isEmpty())
        _patientFolder = DicomLooper::patientFolder();
    // At most one of the two left panels is kept, and it is built only when the mode needs it and
    // it is missing. The old one is hidden at once but deleted later, since the call may come from
    // one of its own buttons.
    _layoutSides();
    // The left panel for the mode.
    if (!_reviewMode && !_panel) {
        if (_review) {
            _review->hide();
            _review->deleteLater();
            _review = nullptr;
        }
        DicomPanel::Values v;
        v.patient = _currentPatient.value_or(Patient());
        v.deviceIndex = _deviceIndex;
        // Title and comment are shared by address, so typed text survives a switch between the
        // panels. Time stamp and category are handed over as values, and the callbacks below write
        // changes back to the flow for the next panel.
        v.title = &_flow->titleController;
        v.comment = &_flow->commentController;
        v.timeStamp = _flow->examinationTimeStamp;
        v.categories = CategoryStorage::categoriesList();
        v.selectedCategory = _flow->selectedCategory;
        QPointer<DicomManager> self(this);
        v.onCategoryChanged = [self](const Category& c) {
            if (self)
                self->_flow->selectedCategory = c;
        };
        v.onTimestampChanged = [self](const QString& t) {
            if (self)
                self->_flow->examinationTimeStamp = t;
        };
        // showDetails() removes the very panel that calls this, so it waits until the panel's
        // handler has returned.
        v.onShowDetails = [self] {
            if (self)
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->showDetails();
                });
        };
        v.onImport = [self] {
            if (self)
                self->startUpload();
        };
        _panel = new DicomPanel(v, _model, _left);
        _left->layout()->addWidget(_panel);
        _panel->show();
    } else if (_reviewMode && !_review) {
        if (_panel) {
            _panel->hide();
            _panel->deleteLater();
            _panel = nullptr;
        }
        WorklistReviewPanel::Values v;
        v.title = &_flow->titleController;
        v.comment = &_flow->commentController;
        v.timeStamp = _flow->examinationTimeStamp;
        v.currentItemIndex = _currentItemIndex;
        v.categories = CategoryStorage::categoriesList();
        v.selectedCategory = _flow->selectedCategory;
        QPointer<DicomManager> self(this);
        v.onBack = [self] {
            if (self)
                self->_backToWorklist();
        };
        v.onTimestampChanged = [self](const QString& t) {
            if (self)
                self->_flow->examinationTimeStamp = t;
        };
        v.onCategoryChanged = [self](const Category& c) {
            if (self)
                self->_flow->selectedCategory = c;
        };
        v.onImport = [self] {
            if (self)
                self->startUpload();
        };
        _review = new WorklistReviewPanel(v, _model, _left);
        _left->layout()->addWidget(_review);
        _review->show();
    }
    if (_review)
        _review->refresh(_currentItemIndex);

    // The right side: the grid is told only what changed (a burst of
    // received files is one rebuild per turn of the event loop).
    if (_reviewMode != _shownDetailMode) {
        _shownDetailMode = _reviewMode;
        _preview->setDetailMode(_reviewMode);
    }
    if (_currentItemIndex != _shownItemIndex) {
        _shownItemIndex = _currentItemIndex;
        _preview->setCurrentItemIndex(_currentItemIndex);
    }
    if (itemList() != _shownItems) {
        _shownItems = itemList();
        _preview->sync();
    }
    // The count covers announced files, the list those already read. With a count of 5 and 3 items
    // the bar is visible; it disappears when both are 5, and "scrolldownNotifier" is set then. Two
    // zeros count as equal too.
    const int count = _model ? _model->receivedCount() : 0;
    const int items = _model ? int(_model->receivedItems().size()) : 0;
    _progress->setVisible(count != items);
    if (count == items)
        if (Box* app = BoxStore::application())
            app->put(QStringLiteral("scrolldownNotifier"), true);
}

// Ten signals in one turn of the event loop lead to one rebuild: the first sets the flag and posts
// the timer, the other nine return. The flag is cleared before rebuild() runs, so a signal sent
// during it schedules another pass instead of being lost.
void DicomManager::_scheduleRebuild()
{
    if (_rebuildPending)
        return;
    _rebuildPending = true;
    QPointer<DicomManager> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->_rebuildPending = false;
        self->rebuild();
    });
}

// The panels take time stamp and category when they are built, so fields preset anew in the flow
// would not appear in an existing one. Both panels are dropped here and rebuild() makes the one
// for the current mode. The index becomes -1 because removed items have shifted the positions.
void DicomManager::rebuildAfterPartUpload()
{
    _currentItemIndex = -1;
    if (_panel) {
        _panel->hide();
        _panel->deleteLater();
        _panel = nullptr;
    }
    if (_review) {
        _review->hide();
        _review->deleteLater();
        _review = nullptr;
    }
    rebuild();
}

// Choosing the current item again clears the choice: 3 after -1 gives 3, and a second 3 gives -1,
// which stands for no item.
void DicomManager::selectIndex(int index)
{
    _currentItemIndex = _currentItemIndex == index ? -1 : index;
    rebuild();
}

void DicomManager::showDetails()
{
    _reviewMode = true;
    _currentItemIndex = 0;
    rebuild();
}

// Lowers the count and asks the server to delete the file; the item itself is not taken out of the
// list here. The index is checked first because it is used to read the item's name below.
void DicomManager::_removeItem(int index)
{
    if (!_model || index < 0 || index >= _model->receivedItems().size())
        return;
    // The counter of now, not of the last build, so the bar can end.
    _model->setReceivedCount(_model->receivedCount() - 1);
    const std::optional<int> device = currentDeviceIndex();
    if (!device || !_currentPatient)
        return;
    const QString name = _model->receivedItems().at(index)->value(QStringLiteral("originalName")).toString();
    QueryStorage::instance()
        .send(QueryStorage::deleteDicomFile(*device, name, _currentPatient->id))
        .then(this, [](const GraphQLResult& r) {
            if (!r.ok()) {
                logger().warning(r.error->message);
                logger().shout(QStringLiteral("Failed to delete the dicom image!"));
            }
        });
}

void DicomManager::startUpload()
{
    _flow->startUpload();
}

// Removes the items strictly in sequence: each step takes the first of the remaining items and
// starts the next step when the model's future has finished. `then` runs after the last one, or at
// once if there is no device, patient or model, in which case nothing is deleted. It is not called
// if the screen or its model disappears on the way.
void DicomManager::_deleteUploaded(const ImportItemList& uploaded, std::function<void()> then)
{
    const std::optional<int> device = currentDeviceIndex();
    if (!device || !_currentPatient || !_model) {
        then();
        return;
    }
    // One after the other, each the uploaded item itself, while it is still received.
    auto rest = std::make_shared<ImportItemList>(uploaded);
    // The function has to start itself again from a later callback, so it lives in shared memory
    // and captures the pointer to itself. That is a cycle, which is why a run that reaches its end
    // empties the function.
    auto step = std::make_shared<std::function<void()>>();
    QPointer<DicomManager> self(this);
    const qint64 patient = _currentPatient->id;
    const int dev = *device;
    *step = [self, rest, step, then, patient, dev] {
        if (!self || !self->_model) {
            *step = nullptr;
            return;
        }
        if (rest->isEmpty()) {
            then();
            *step = nullptr;
            return;
        }
        const ImportItemPtr item = rest->takeFirst();
        logger().info(QStringLiteral("Removing dicom file ") + item->name());
        // The result is ignored on purpose of the sequence: one item that could not be removed
        // does not keep the following ones from their turn.
        self->_model->removeDicomItem(dev, patient, item).then(self, [step](bool) {
            if (*step)
                (*step)();
        });
    };
    (*step)();
}

// Three endings are possible. After an import of selected items only those are deleted and the
// screen stays; after a complete import the folder is deleted as a whole and the screen is left;
// in the remaining cases the items are deleted singly and what is left decides.
void DicomManager::uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome)
{
    Q_UNUSED(flow);
    QPointer<DicomManager> self(this);
    if (outcome.withSelection) {
        _flow->log().info(QStringLiteral("Imported all selected files"));
        if (!currentDeviceIndex())
            return;
        _deleteUploaded(outcome.uploaded, [self, outcome] {
            if (!self)
                return;
            UploadPageRules::removeAll(self->_selectedItems, outcome.uploaded);
            self->_flow->log().info(QStringLiteral("Loading new Examination values"));
            // The fields are preset anew only if something was stored. After an upload that stored
            // nothing, the user's entries remain for another attempt.
            if (!outcome.uploaded.isEmpty())
                self->_flow->presetFields();
            self->rebuildAfterPartUpload();
        });
        return;
    }
    // Everything was handed in. The whole folder goes only when every item
    // was stored and the folder holds nothing else (an image that arrived
    // during the upload survives); otherwise each stored item on its own.
    bool wholeFolder = outcome.allUploaded() && _model && _model->receivedCount() == outcome.uploaded.size();
    // The count alone could miss a file that the loop has not reported yet, so the disk is asked
    // as well, hidden and system files included. With a, b and c uploaded, an additional d.dcm in
    // the folder rules out the whole delete.
    if (wholeFolder && !_patientFolder.isEmpty()) {
        QSet<QString> names;
        for (const ImportItemPtr& item : outcome.uploaded)
            names.insert(item->value(QStringLiteral("originalName")).toString());
        const QFileInfoList files = QDir(_patientFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& f : files)
            if (!names.contains(f.completeBaseName()) && !names.contains(f.fileName()))
                wholeFolder = false;
    } else if (_patientFolder.isEmpty()) {
        // Without a known folder its content cannot be compared, so the items are deleted one by
        // one.
        wholeFolder = false;
    }
    const std::optional<int> device = currentDeviceIndex();
    if (wholeFolder && device && _currentPatient && _model) {
        _model->removeDicomFolder(*device, _currentPatient->id).then(this, [self](bool) {
            if (self)
                self->_returnToPatient();
        });
        return;
    }
    const bool all = outcome.allUploaded();
    _deleteUploaded(outcome.uploaded, [self, all, outcome] {
        if (!self)
            return;
        // Even after a complete import the screen is left only when the model holds nothing more.
        // An image that came in during the upload keeps it open, with the uploaded items taken out
        // of the selection.
        if (all && self->_model && self->_model->receivedItems().isEmpty()) {
            self->_returnToPatient();
            return;
        }
        UploadPageRules::removeAll(self->_selectedItems, outcome.uploaded);
        if (!outcome.uploaded.isEmpty())
            self->_flow->presetFields();
        self->rebuildAfterPartUpload();
    });
}

// The flag is set before the navigation starts, so a rebuild that is already posted finds it and
// returns.
void DicomManager::_returnToPatient()
{
    _leaving = true;
    ModuleEntry::returnToPatient(this);
}

// The count decides, not the list, so files that are announced but not yet read also bring up the
// question. Dismissing the dialog by its barrier runs neither button, and the screen stays as it
// was.
void DicomManager::closeDicomManager()
{
    if (!_model || _model->receivedCount() == 0) {
        _returnToPatient();
        return;
    }
    QPointer<DicomManager> self(this);
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, openDataTitle(), QSize(700, 0));
            frame->setObjectName(QStringLiteral("openDataDialog"));
            frame->addIconText(QStringLiteral("info"), Config::primaryColor(), 30,
                               QStringLiteral("Die Untersuchungsdaten wurden noch nicht importiert.\nMöchten Sie alle "
                                              "noch offenen Bilder jetzt importieren?"));
            QPointer<AnimatedDialog> d(&dialog);
            frame->addButton(QStringLiteral("Nicht importieren"), [d, self] {
                if (d)
                    d->closeDialog();
                if (self)
                    self->_returnToPatient();
            }, PelvaneDialog::ButtonKind::Text)->setObjectName(QStringLiteral("dontImport"));
            frame->addButton(QStringLiteral("Importieren"), [d, self] {
                if (d)
                    d->closeDialog();
                if (self)
                    self->startUpload();
            })->setObjectName(QStringLiteral("import"));
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}

// Restarts the watch if it has stopped, for instance after a failed start was ended, and leaves a
// running one alone. The start takes its device from "currentdevice_index", the key that
// _writeCurrentDevice() keeps on this screen's device.
void DicomManager::_backToWorklist()
{
    if (!DicomLooper::running()) {
        if (const std::optional<Patient> patient = ModuleEntry::currentPatient())
            DicomLooper::startLoopWithoutDelay(patient->id, this);
    }
    _reviewMode = false;
    _currentItemIndex = -1;
    rebuild();
}
