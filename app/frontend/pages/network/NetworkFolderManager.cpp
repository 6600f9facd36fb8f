/*
 * Runs the page that lists a network folder, lets the user pick records and uploads them. The
 * listing fills the model, whose lists this page shares with the preview; most callbacks change a
 * field and call rebuild(), which hands the whole state to the panel and the preview. The first
 * listing waits for the first frame, and from then on a change of the selected folder lists anew.
 * After an upload, uploadFinished() has the sources of the stored records deleted and takes those
 * records out of the lists. Asynchronous steps hold the page by a QPointer, since it may be gone
 * when they end.
 */
#include "frontend/pages/network/NetworkFolderManager.h"

#include "backend/CategoryStorage.h"
#include "backend/NFolderStorage.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageOutcome.h"
#include "frontend/pages/UploadPageRules.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderPanel.h"
#include "frontend/pages/network/NetworkFolderPreview.h"
#include "frontend/pages/network/NetworkFolderRules.h"
#include "frontend/pages/network/NetworkFoldersList.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/Volumes.h"
#include "platform/Platform.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <exception>

namespace {

// Sub-folder entries are told from file records by their "folder" key alone. A null item gives
// false, so callers that need a record test for null themselves.
bool hasFolderKey(const ImportItemPtr& item)
{
    return item && item->contains(QStringLiteral("folder"));
}

ImportItemList withoutFolders(const ImportItemList& list)
{
    ImportItemList out;
    for (const ImportItemPtr& item : list)
        if (item && !hasFolderKey(item))
            out.append(item);
    return out;
}

void removeItem(ImportItemList& list, const ImportItemPtr& item)
{
    // Compares the pointers, not the contents: two records with equal values are still two, and
    // just the given one goes.
    list.removeIf([&item](const ImportItemPtr& x) { return x == item; });
}

} // namespace

NetworkFolderManager::NetworkFolderManager(NFFilesStorageModel* model, Patient currentPatient, QWidget* parent)
    : QWidget(parent), _model(model)
{
    setObjectName(QStringLiteral("networkFolderManager"));
    // 1. The first folder, the patient and the title, the categories, the time.
    _selected.setValue(NFolderStorage::instance().first());
    _allCategoriesList = CategoryStorage::categoriesList();
    // Has to exist before _build(), which passes on the addresses of its two controllers and its
    // patient, and before rebuild(), which reads its category and time.
    _flow = std::make_unique<UploadPageFlow>(*this, std::move(currentPatient), QStringLiteral("NetworkFolderManager"));
    _build();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to the time when the focus is in this page or one of its children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &NetworkFolderManager::closeByEscape);
    // The first folder added or the last one removed switches between the empty state and the main
    // area; this redraws the page but lists nothing.
    connect(&NFolderStorage::instance(), &NFolderStorage::networkFoldersChanged, this, [this] { rebuild(); });
    _rebuildTimer.setSingleShot(true);
    _rebuildTimer.setInterval(FrameMs);
    connect(&_rebuildTimer, &QTimer::timeout, this, [this] {
        // Late or not, the records that came meanwhile are shown.
        if (!_rebuildPending)
            return;
        rebuild();
    });
    rebuild();
}

void NetworkFolderManager::modelChanged()
{
    // Paced by the clock, not only by the timer: while records arrive one
    // after another the event loop may run the timer late.
    // A gap of a frame at least, and twice what the last rebuild took, so
    // a long list spends at most a third of the time on showing itself.
    const qint64 gap = std::max<qint64>(FrameMs, 2 * _lastRebuildMs);
    // The clock is not valid until a first rebuild has run; a change is then shown at once.
    if (_sinceRebuild.isValid() && _sinceRebuild.elapsed() < gap) {
        _rebuildPending = true;
        // A running timer is left alone. Starting it again with each change would push it back for
        // as long as records keep coming.
        if (!_rebuildTimer.isActive())
            _rebuildTimer.start();
        return;
    }
    rebuild();
}

NetworkFolderManager::~NetworkFolderManager() = default;

QString NetworkFolderManager::unmappedText(const QString& link)
{
    return QStringLiteral("Bitte überprüfen Sie, ob dieser Netzwerkshare Ordner auf diesem Mac als Volume angebunden ist:\n")
        + QStringLiteral("Directory: '") + link + QStringLiteral("'");
}

QString NetworkFolderManager::unreachableText()
{
    return QStringLiteral("Bitte überprüfen Sie, ob der Netzwerkordner am angegebenen Pfad existiert und dieser "
                          "Arbeitsrechner Zugriff auf diese Netzwerkfreigabe hat");
}

// Gives a reference into the model, so changes made through it change the model's own list. Which
// list it is follows _subfolderOpen at the time of the call, so don't keep the reference across a
// switch.
ImportItemList& NetworkFolderManager::currentList()
{
    return _subfolderOpen ? _model->subfolderItems : _model->folderItems;
}

ImportItemList& NetworkFolderManager::selectionList()
{
    return _model->selectedItems;
}

// ---- layout ----------------------------------------------------------------

void NetworkFolderManager::_build()
{
    // Builds two bodies for the same place, the empty state and the main area. _layout() gives
    // both the same rectangle and rebuild() shows one of them.
    _empty = new QWidget(this);
    _empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(_empty);
    emptyLayout->setSpacing(25);
    emptyLayout->addStretch();
    auto* heading = new QLabel(QStringLiteral("Es wurde noch kein Ordner festgelegt"), _empty);
    heading->setObjectName(QStringLiteral("emptyHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Config::h4().font);
    heading->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(heading);
    _addFirst = new QPushButton(Fonts::icon(QStringLiteral("add_link"), 24, Qt::white), QStringLiteral("Ordner hinzufügen"),
                                _empty);
    _addFirst->setObjectName(QStringLiteral("addFirstFolder"));
    _addFirst->setFixedSize(250, 50);
    _addFirst->setIconSize(QSize(24, 24));
    _addFirst->setCursor(Qt::PointingHandCursor);
    _addFirst->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    // The radius is half of the fixed height of 50, which makes the ends of the button round.
    _addFirst->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 25px; }")
                                 .arg(Config::primaryColor().name()));
    connect(_addFirst, &QPushButton::clicked, this, [this] { addFirstFolder(); });
    emptyLayout->addWidget(_addFirst, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();

    _main = new QWidget(this);
    _main->setObjectName(QStringLiteral("mainLayout"));
    _panel = new NetworkFolderPanel({.onReload = [this] { _reloadImages(); },
                                     .onToggleDetails = [this] { toggleDetails(); },
                                     .onImport = [this] { startUpload(); },
                                     .onOpenSettings = [this] { _openNetworkFolderSetting(); }},
                                    _main);
    _line = new QWidget(_main);
    _line->setObjectName(QStringLiteral("divider"));
    // Without this a plain QWidget does not paint the Window colour set below, and the line would
    // not be seen.
    _line->setAutoFillBackground(true);
    QPalette pal = _line->palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    _line->setPalette(pal);
    _preview = new NetworkFolderPreview(
        _model, &_flow->titleController, &_flow->commentController,
        {.onSelectIndex = [this](int i) { selectIndex(i); },
         .onTimestampChanged = [this](const QString& t) { setExaminationTimeStamp(t); },
         .onCategoryChanged = [this](const Category& c) { setSelectedCategory(c); },
         .onImport = [this] { startUpload(); },
         .onSubfolderChanged = [this](bool open) { setSubfolderOpen(open); },
         .onOpenSubfolder = [this](const QString& path) { openSubfolder(path); }},
        _main);

    _title = new QLabel(moduleName(), this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(Config::h3(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
    _title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _patientInfo = new PatientInfo(_flow->currentPatient, [this] { ModuleEntry::returnToPatient(this); }, this);
}

// The one place where the page's fields reach the panel and the preview. It goes through the whole
// state each time, so a caller sets its fields first and then calls this once.
void NetworkFolderManager::rebuild()
{
    // This run shows whatever modelChanged() had put off, so the waiting timer has nothing left to
    // do.
    _rebuildPending = false;
    _rebuildTimer.stop();
    QElapsedTimer cost;
    cost.start();
    const bool empty = NFolderStorage::instance().networkFolders().isEmpty();
    _empty->setVisible(empty);
    _main->setVisible(!empty);
    _panel->setState(_showDetails, _selected.value(), _isLoading, currentList().isEmpty());
    _preview->setState({.showDetails = _showDetails,
                        .currentItemIndex = _currentItemIndex,
                        .categories = _allCategoriesList,
                        .selectedCategory = _flow->selectedCategory,
                        .examinationTimeStamp = _flow->examinationTimeStamp,
                        .isLoading = _isLoading,
                        .subfolderOpen = _subfolderOpen});
    _layout();
    // The clock starts when the work is done, so the gap in modelChanged() counts from the end of
    // a rebuild: one that took 30 ms is followed by at least 60 ms in which changes are put off to
    // the timer.
    _lastRebuildMs = cost.elapsed();
    _sinceRebuild.start();
}

void NetworkFolderManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout();
}

// Places the children by hand, as the page itself has no layout manager. The sizes are kept from
// going below zero for a very small page.
void NetworkFolderManager::_layout()
{
    QWidget* window = this->window();
    const int windowHeight = window ? window->height() : height();
    // A tenth of the window, not of the page: in a window 900 high the title takes 90, and a page
    // 800 high leaves 710 to the body.
    const int top = qRound(windowHeight * 0.10);
    _title->setGeometry(0, 0, std::max(0, width() - 40), top);
    _title->raise();
    _patientInfo->move(0, 0);
    _patientInfo->raise();
    _empty->setGeometry(0, top, width(), std::max(0, height() - top));
    _main->setGeometry(0, top, width(), std::max(0, height() - top));
    // The room for the details is kept whether they are shown or not, so toggling them does not
    // move the preview.
    const int panelHeight = NetworkFolderPanel::DetailsHeight + 20;
    _panel->setGeometry(0, 0, width(), panelHeight);
    _line->setGeometry(0, panelHeight, width(), 1);
    _preview->setGeometry(0, panelHeight + 1, width(), std::max(0, _main->height() - panelHeight - 1));
}

void NetworkFolderManager::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_firstFrameDone)
        return;
    // The page may be destroyed between this call and the first frame.
    QPointer<NetworkFolderManager> self(this);
    AfterFirstFrame::run(window(), [self] {
        if (self)
            self->afterFirstFrame();
    });
}

void NetworkFolderManager::afterFirstFrame()
{
    // A page shown more than once before its first frame can have several calls queued; the first
    // one does the work and the others end here, so the listener below is connected once.
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    if (!NFolderStorage::instance().networkFolders().isEmpty())
        _fetchImagesFromLocalFolder();
    _showDetails = false;
    // From now on every change of the folder lists it anew.
    connect(&_selected, &NetworkFolderNotifier::changed, this, [this] {
        // Must come before the reload, which would otherwise go on to open the former folder's
        // sub-folder after listing the new one.
        _subfolderOpen = false;
        _reloadImages();
    });
    rebuild();
}

// ---- callbacks ---------------------------------------------------------------

void NetworkFolderManager::toggleDetails()
{
    // -1 stands for no current record.
    _currentItemIndex = -1;
    _showDetails = !_showDetails;
    rebuild();
}

void NetworkFolderManager::selectIndex(int index)
{
    _currentItemIndex = index;
    rebuild();
}

void NetworkFolderManager::setExaminationTimeStamp(const QString& text)
{
    _flow->examinationTimeStamp = text;
    rebuild();
}

void NetworkFolderManager::setSelectedCategory(const Category& category)
{
    // Needs no rebuild of its own; the preview gets the value with the next state.
    _flow->selectedCategory = category;
}

// Switches the list that currentList() gives and nothing more. The path and the listing come from
// openSubfolder().
void NetworkFolderManager::setSubfolderOpen(bool open)
{
    _subfolderOpen = open;
    rebuild();
}

// Keeps the path because two later steps need it: _reloadImages() lists the sub-folder again, and
// _removeStored() compares the records with it.
void NetworkFolderManager::openSubfolder(const QString& path)
{
    _currentSubfolder = path;
    _loadSubfolder(path);
}

void NetworkFolderManager::closeByEscape()
{
    if (AnimatedDialog::topmost())
        return; // the dialog takes its own Escape
    _log.info(QStringLiteral("Closing NetworkFolderManager\n"));
    ModuleEntry::returnToPatient(this);
}

// ---- listing -------------------------------------------------------------------

void NetworkFolderManager::_setLoading(bool loading)
{
    // The flag does more than show progress: while it is set, _reloadImages() turns calls away.
    _isLoading = loading;
    rebuild();
}

void NetworkFolderManager::_showDialog(const QString& title, const QString& text)
{
    // A listing can end after the user has left the page; its problem is then not shown.
    if (!isVisible())
        return;
    NoticeDialog::Options options;
    options.size = QSize(700, 0);
    showAnimatedDialog(
        DialogTransitionType::size,
        [title, text, options](AnimatedDialog& dialog) -> QWidget* {
            PelvaneDialog* frame = NoticeDialog::build(dialog, title, text, options);
            frame->setTitleAlignment(Qt::AlignCenter);
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 650});
}

void NetworkFolderManager::_showProblem(NetworkFolderListing::Problem problem, const QString& link)
{
    switch (problem) {
    case NetworkFolderListing::Problem::None:
        return;
    case NetworkFolderListing::Problem::Unmapped:
        _showDialog(unmappedTitle(), unmappedText(link));
        return;
    case NetworkFolderListing::Problem::Unreachable:
        _showDialog(unreachableTitle(), unreachableText());
        return;
    }
}

// Lists the selected folder and ends the loading state whatever comes of it. The future finishes
// after the result has been handled here, so a continuation finds _mappedFolder up to date.
QFuture<void> NetworkFolderManager::_fetchImagesFromLocalFolder()
{
    const std::optional<NetworkFolder> folder = _selected.value();
    if (!folder || NFolderStorage::instance().networkFolders().isEmpty()) {
        // The last folder was removed: nothing is listed, the empty state shows.
        _model->reset();
        return QtFuture::makeReadyFuture();
    }
    _setLoading(true);
    const QString link = folder->link;
    QPointer<NetworkFolderManager> self(this);
    return NetworkFolderListing::fetchFolder(_model, link, _log)
        .then(this,
              [self, link](const NetworkFolderListing::Result& result) {
                  if (!self)
                      return;
                  // loadSubfolder() later checks that a sub-folder lies directly in this folder.
                  // An Unmapped result carries no local folder to take over.
                  if (result.problem == NetworkFolderListing::Problem::None
                      || result.problem == NetworkFolderListing::Problem::Unreachable)
                      self->_mappedFolder = result.mappedFolder;
                  self->_showProblem(result.problem, link);
                  self->_setLoading(false);
              })
        .onFailed(this, [self](const std::exception& e) {
            if (!self)
                return;
            self->_log.shout(QStringLiteral("Listing the network folder failed: ") + QString::fromLocal8Bit(e.what()));
            // Needed on the failure way as well: with the flag left set, _reloadImages() would
            // refuse all further calls.
            self->_setLoading(false);
        });
}

// Needs the _mappedFolder of a finished folder listing, which is why a reload lists the folder
// first and the sub-folder second.
QFuture<void> NetworkFolderManager::_loadSubfolder(const QString& path)
{
    _setLoading(true);
    QPointer<NetworkFolderManager> self(this);
    return NetworkFolderListing::loadSubfolder(_model, path, _mappedFolder)
        .then(this,
              [self](const NetworkFolderListing::Result& result) {
                  if (!self)
                      return;
                  // The empty link does no harm: loadSubfolder() reports None or Unreachable, and
                  // only the text for Unmapped names the link.
                  self->_showProblem(result.problem, QString());
                  self->_setLoading(false);
              })
        .onFailed(this, [self](const std::exception& e) {
            if (!self)
                return;
            self->_log.shout(QStringLiteral("Listing the sub-folder failed: ") + QString::fromLocal8Bit(e.what()));
            self->_setLoading(false);
        });
}

// Lists the folder again and then, if a sub-folder is open, that one too. While a listing is under
// way the call does nothing and returns a finished future. unwrap() makes the returned future wait
// for the second listing as well.
QFuture<void> NetworkFolderManager::_reloadImages()
{
    if (_isLoading)
        return QtFuture::makeReadyFuture();
    _currentItemIndex = -1;
    // The preview learns that no record is current before the lists are emptied, so it is not left
    // with an index into a list that has lost its records.
    rebuild();
    _model->reset();
    QPointer<NetworkFolderManager> self(this);
    return _fetchImagesFromLocalFolder()
        .then(this,
              [self]() -> QFuture<void> {
                  // Asked when the folder's listing ends, not when it starts, so a sub-folder
                  // closed in the meantime is not listed again.
                  if (self && self->_subfolderOpen)
                      return self->_loadSubfolder(self->_currentSubfolder);
                  return QtFuture::makeReadyFuture();
              })
        .unwrap();
}

// ---- folders -------------------------------------------------------------------

void NetworkFolderManager::_openNetworkFolderSetting()
{
    // Choosing a folder just sets _selected; its change signal starts the listing once
    // afterFirstFrame() has connected it.
    NetworkFoldersList::show(
        this, &_selected, [this] { _reloadImages(); },
        [this](const NetworkFolder& folder) { _selected.setValue(folder); });
}

// Lets the user pick a folder and stores it as a network folder. An empty path means that none was
// picked, and an empty result from the storage that none was added; the page then stays as it is.
QFuture<void> NetworkFolderManager::addFirstFolder()
{
    const QString path = NetworkFoldersList::pickFolder(_log);
    if (path.isEmpty())
        return QtFuture::makeReadyFuture();
    _log.info(QStringLiteral("Adding link: ") + path);
    // The slash makes the test hold for whole path parts. With "/Volumes" as root, "/Volumes/scan"
    // passes, while "/Volumes2/scan" and "/Volumes" itself do not.
    if (!path.startsWith(Volumes::root() + QLatin1Char('/'))) {
        _showDialog(notNetworkTitle(), notNetworkText());
        return QtFuture::makeReadyFuture();
    }
    QPointer<NetworkFolderManager> self(this);
    return NFolderStorage::instance().addNetworkFolder(this, path).then(this, [self](const std::optional<NetworkFolder>& added) {
        if (!self || !added)
            return;
        // The first folder: the notifier's listener may not be there yet.
        const bool listening = self->_firstFrameDone;
        self->_selected.setValue(*added);
        // With the listener connected, setValue() has already led to the reload; without it the
        // listener's two steps are done here.
        if (!listening) {
            self->_subfolderOpen = false;
            self->_reloadImages();
        }
    });
}

// ---- upload --------------------------------------------------------------------

ImportItemList NetworkFolderManager::dataWithoutSelection()
{
    // What an upload takes when nothing is selected: the files of the open list. Sub-folder
    // entries are left out, as they hold a path and a name but no content.
    return withoutFolders(currentList());
}

ImportItemList NetworkFolderManager::checkedItems(const ImportItemList& data)
{
    return withoutFolders(data);
}

std::optional<Category> NetworkFolderManager::presetCategory() const
{
    // The same configured category that the model gives each file record it reads; none if the
    // storage does not know it.
    return CategoryStorage::instance().getFromString(Config::instance().archive_nwcategory);
}

// The branches below only log which records will be taken: a selection goes before the open list,
// and an open sub-folder before the folder. The choice itself is not passed on, so a change here
// does not alter what is uploaded.
void NetworkFolderManager::startUpload()
{
    if (!_model->selectedItems.isEmpty())
        _log.info(QStringLiteral("Using custom user's selection for upload"));
    else if (_subfolderOpen)
        _log.info(QStringLiteral("Using only subfolder's content for upload"));
    else
        _log.info(QStringLiteral("Using only networkfolder's content for upload"));
    _flow->startUpload();
}

// Takes stored records out of the lists without notifying; rebuildAfterPartUpload() does that
// afterwards. A selection may hold records of a sub-folder that is no longer open, so the
// sub-folder's path is compared before its list is touched.
void NetworkFolderManager::_removeStored(const ImportItemList& stored)
{
    for (const ImportItemPtr& item : stored) {
        // The very record leaves its list (another record of the same name,
        // e.g. Scan.jpg beside Scan.png, stays).
        if (_subfolderOpen && item->value(QStringLiteral("subfolder")).toString() == _currentSubfolder)
            removeItem(_model->subfolderItems, item);
        // Records of the top level have no "subfolder" key, and only they can be in folderItems.
        if (!item->contains(QStringLiteral("subfolder")))
            removeItem(_model->folderItems, item);
        removeItem(_model->selectedItems, item);
    }
}

// Handles the end of an upload, in full or in part. Sources are deleted for the uploaded records
// alone, so a file that failed stays on the share and its record on the page. Without a selection
// a complete upload ends the page's work; with one the page stays open for the remaining files.
void NetworkFolderManager::uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome)
{
    if (!outcome.withSelection) {
        for (const ImportItemPtr& item : outcome.uploaded)
            NetworkFolderRules::deleteSource(*item, _log);
        if (outcome.allUploaded()) {
            // The upload has made the patient screen the content already.
            _log.info(QStringLiteral("Closing NetworkFolderManager\n"));
            return;
        }
        // Some were not stored: they stay on the page for another try.
        _removeStored(outcome.uploaded);
        // If nothing was stored, the fields keep what the user entered for the next try.
        if (!outcome.uploaded.isEmpty())
            flow.presetFields();
        rebuildAfterPartUpload();
        return;
    }

    _log.info(QStringLiteral("Imported all selected files"));
    _log.info(QStringLiteral("Loading new Examination values"));
    for (const ImportItemPtr& item : outcome.uploaded) {
        NetworkFolderRules::deleteSource(*item, _log);
        _log.info(QStringLiteral("Removed the networkFolder file ") + item->name());
    }
    _removeStored(outcome.uploaded);
    if (!outcome.uploaded.isEmpty())
        flow.presetFields();
    rebuildAfterPartUpload();
    // At the top level the folder is read again from disk. With a sub-folder open its list stays
    // as _removeStored() left it, and the view does not change under the user.
    if (!_subfolderOpen)
        _reloadImages();
}

// Removed records shift the ones behind them, so the old index could point at another record. The
// lists were changed directly and have sent no signal, hence the notification; the rebuild is
// called as well because modelChanged() may put its own off.
void NetworkFolderManager::rebuildAfterPartUpload()
{
    _currentItemIndex = -1;
    _model->notifyListeners();
    rebuild();
}
