/*
 * Shows the examinations as a list on the left and, on the right, the files of the chosen one, the
 * progress of a pending one, an error or nothing. Actions change the shared folder list or
 * _chosenIndex and then call rebuild, which clamps the choice, updates the rows and replaces the
 * right side. Files arrive asynchronously, and _loadGeneration lets only the newest request show
 * its reply. The selection comes from SelectedImageStorage by signal and touches the rows alone.
 * Entries in the application box carry a choice or a new time over to a later setInputs or load,
 * so they must be written before the step that reads them.
 */
#include "frontend/pages/examination/content/ExaminationsView.h"

#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/examination/ApplicationBox.h"
#include "frontend/pages/examination/content/ExaminationDetails.h"
#include "frontend/pages/examination/content/ExaminationListItem.h"
#include "frontend/pages/examination/content/ExaminationsRules.h"
#include "frontend/pages/examination/content/PendingPoll.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/DateTimePickerDialogs.h"
#include "helpers/FloatingMenu.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// Keys of the application box. The first three are one-time entries that this view removes when it
// has used them; the sorting is only read.
const QString kIsActionFromGDT = QStringLiteral("isActionFromGDT");
const QString kSelectedExamination = QStringLiteral("selectedExamination");
const QString kOverride = QStringLiteral("need_to_update_cached_images");
const QString kImageSorting = QStringLiteral("image_sorting");

// Control is the Control key on every keyboard (on the Mac, Qt names it Meta).
Qt::KeyboardModifier controlKey()
{
#ifdef Q_OS_MACOS
    return Qt::MetaModifier;
#else
    return Qt::ControlModifier;
#endif
}

QLabel* centredText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set to plain text because error messages from a reply are shown through this label too, and
    // a "<" in them must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Config::p().font);
    return label;
}

} // namespace

QString ExaminationsView::notFoundText()
{
    return QStringLiteral("Möglicherweise wurden noch keine Untersuchungsdaten erstellt oder die Patientenakte im AIS "
                          "beinhaltet fehlerhafte Einträge.");
}

// Builds the parts that last as long as the view, then fills them with a first rebuild. The
// selected ids have to be read before that rebuild, or new rows would start without their marks.
ExaminationsView::ExaminationsView(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    // _folders() dereferences the pointer without a test, so it must never be null; setInputs does
    // the same.
    if (!_inputs.folders)
        _inputs.folders = std::make_shared<QList<ExaminationFolder>>();

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _list = new SmoothScrollArea(body);
    _list->setAnimated(Config::instance().animations_activated);
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listBox = new QWidget;
    _listLayout = new QVBoxLayout(_listBox);
    _listLayout->setContentsMargins(0, 6, 0, 6);
    _listLayout->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top. Rows are inserted in front
    // of it by their index.
    _listLayout->addStretch();
    _list->setWidget(_listBox);

    auto* divider = new QWidget(body);
    divider->setFixedWidth(2);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(0xF1, 0xF1, 0xF1));
    divider->setPalette(pal);

    _imageArea = new QWidget(body);
    auto* areaLayout = new QVBoxLayout(_imageArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    row->addWidget(_list, 1);
    row->addWidget(divider);
    row->addWidget(_imageArea, 4);

    QPointer<ExaminationsView> self(this);
    // Wraps a method as a key action: it does nothing once the view is gone, and an exception ends
    // in the log instead of leaving through Qt's event handling.
    auto guarded = [self](void (ExaminationsView::*action)()) {
        return [self, action] {
            if (!self)
                return;
            try {
                (self.data()->*action)();
            } catch (const std::exception& e) {
                self->_log.shout(QStringLiteral("A key of the examination list failed: ") + QString::fromUtf8(e.what()));
            }
        };
    };
    // Keys and actions stand in the same order: Escape closes, Delete deletes the selection,
    // Control+A toggles the whole examination, Control+Shift+Alt+L toggles the deleted files.
    _shortcuts = new VoidCallbackShortcut(
        {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Delete), QKeyCombination(controlKey(), Qt::Key_A),
         QKeyCombination(controlKey() | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_L)},
        {[self] {
             if (self && self->_inputs.onClose)
                 self->_inputs.onClose();
         },
         guarded(&ExaminationsView::deleteSelected), guarded(&ExaminationsView::toggleWholeSelection),
         guarded(&ExaminationsView::toggleShowDeleted)},
        body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_shortcuts);

    _scrollAnimation = new QPropertyAnimation(_list->verticalScrollBar(), "value", this);

    SelectedImageStorage& selection = SelectedImageStorage::instance();
    _selectedFolderIds = selection.selectedFolderIds();
    // Only the rows follow a changed selection. A full rebuild here would load the files again at
    // each selected picture.
    connect(&selection, &SelectedImageStorage::selectedFolderIdsChanged, this,
            [this](const QList<GraphQLNumber>& ids) {
                _selectedFolderIds = ids;
                _rebuildList();
            });

    AfterFirstFrame::follow(this, [self] {
        if (self)
            self->_firstFrame();
    });
    rebuild();
}

ExaminationsView::~ExaminationsView()
{
    // An override armed for this view serves no other.
    _dropOverride();
}

// Hands out the shared list itself, even from a const method. A changed count or pending flag is
// therefore seen by everyone who holds the same pointer.
QList<ExaminationFolder>& ExaminationsView::_folders() const
{
    return *_inputs.folders;
}

// Returns a copy, so callers may change the list while they use it. With an empty list
// _chosenIndex is 0 and this check gives nothing.
std::optional<ExaminationFolder> ExaminationsView::chosenExamination() const
{
    if (_chosenIndex < 0 || _chosenIndex >= _folders().size())
        return std::nullopt;
    return _folders().at(_chosenIndex);
}

void ExaminationsView::setInputs(Inputs inputs)
{
    if (!inputs.folders)
        inputs.folders = std::make_shared<QList<ExaminationFolder>>();
    // Compares the pointers, not the contents: handing in the same list again, even if changed,
    // leaves a stored choice in the box for the next new list.
    const bool newList = inputs.folders != _inputs.folders;
    _inputs = std::move(inputs);
    if (newList && ApplicationBox::has(kSelectedExamination)) {
        const GraphQLNumber id(ApplicationBox::value(kSelectedExamination).toString());
        // Removed before the search, so the entry is used once even if its examination is not in
        // the new list; then the first one is chosen.
        ApplicationBox::remove(kSelectedExamination);
        int index = ExaminationsRules::indexOfFolder(_folders(), id);
        if (index < 0)
            index = 0;
        _scrollTo(index);
        _chosenIndex = index;
    }
    // A shorter list (an emptied examination hidden) keeps a valid choice.
    _chosenIndex = ExaminationsRules::clampChosenIndex(_chosenIndex, int(_folders().size()));
    rebuild();
}

void ExaminationsView::choose(int index)
{
    // A click on the row already chosen stops here; otherwise it would throw away the shown files
    // and load them again.
    if (index == _chosenIndex || index < 0 || index >= _folders().size())
        return;
    _chosenIndex = index;
    rebuild();
}

// The single way to bring the view in line with its data. It also starts a new load for an
// examination that is not pending, so the present grid is replaced each time.
void ExaminationsView::rebuild()
{
    // The list is shared and may have become shorter since the last call: choice 4 in a list of 3
    // becomes 2.
    _chosenIndex = ExaminationsRules::clampChosenIndex(_chosenIndex, int(_folders().size()));
    _rebuildList();
    _rebuildImageArea();
}

void ExaminationsView::_rebuildList()
{
    // Rows are reused only if the ids match place by place, because a row's position is fixed when
    // it is made and goes into its callbacks. Reuse also lets the colour change run, which a new
    // row would skip.
    const QList<ExaminationFolder>& folders = _folders();
    // Rows of the same examinations keep their place and follow the new state.
    bool same = _rows.size() == folders.size();
    for (int i = 0; same && i < folders.size(); ++i)
        same = _rows[i]->examination().id == folders[i].id;
    if (!same) {
        // This can run inside a row's own click callback, by way of choose and rebuild, so the
        // rows are hidden now and deleted only when control is back in the event loop.
        for (ExaminationListItem* r : _rows) {
            _listLayout->removeWidget(r);
            r->hide();
            r->deleteLater();
        }
        _rows.clear();
        QPointer<ExaminationsView> self(this);
        for (int i = 0; i < folders.size(); ++i) {
            auto* r = new ExaminationListItem(i, folders[i], i == _chosenIndex,
                                              _selectedFolderIds.contains(folders[i].id), _listBox);
            r->setOnClick([self](int position) {
                if (self)
                    self->choose(position);
            });
            r->setOnMenu([self](int position, const QPoint& at) {
                if (self)
                    self->openRowMenu(position, at);
            });
            _listLayout->insertWidget(i, r);
            _rows << r;
        }
        return;
    }
    for (int i = 0; i < folders.size(); ++i)
        _rows[i]->setState(folders[i], i == _chosenIndex, _selectedFolderIds.contains(folders[i].id));
}

void ExaminationsView::_setImageContent(QWidget* content)
{
    // The old content may be the grid whose callback led here, so it is not deleted at once.
    // Hiding it keeps it from showing beside the new content until then.
    if (_imageContent) {
        _imageContent->hide();
        _imageContent->deleteLater();
    }
    _imageContent = content;
    if (content)
        _imageArea->layout()->addWidget(content);
}

// Decides what the right side shows, in this order: nothing chosen, a pending examination, another
// one while a pending examination is set in the inputs, and last a load of the files.
void ExaminationsView::_rebuildImageArea()
{
    // These point into the content about to be replaced. The poll's progress handler and
    // resizeEvent test them for null, so they must be cleared before the old widgets go.
    _grid = nullptr;
    _message = nullptr;
    _progressPanel = nullptr;
    _progressBar = nullptr;
    _progressLabel = nullptr;
    const std::optional<ExaminationFolder> chosen = chosenExamination();
    if (!chosen) {
        // Raising the number without starting a load makes a reply still under way outdated: if
        // load 7 is running, its reply finds 8 and is dropped.
        ++_loadGeneration;
        _loading = false;
        _setImageContent(new QWidget);
        return;
    }
    if (chosen->pending) {
        ++_loadGeneration;
        _loading = false;
        _showPending(*chosen);
        return;
    }
    if (_inputs.pendingExamination) {
        ++_loadGeneration;
        _loading = false;
        _setImageContent(new QWidget);
        return;
    }
    _loadFiles(*chosen);
}

// The panel is built anew each time, but the poll stays in _polls under the examination's id.
// Coming back to the row goes on with the number found so far.
void ExaminationsView::_showPending(const ExaminationFolder& examination)
{
    const QString key = examination.id.text();
    PendingPoll* poll = _polls.value(key);
    if (!poll) {
        // One poll per pending examination; it lives as long as the view.
        poll = new PendingPoll(examination, this);
        _polls.insert(key, poll);
        const GraphQLNumber id = examination.id;
        // Polls of rows no longer chosen keep running, so each report is checked against the
        // present choice before it moves the bar. The expected count is read from the list again
        // at each report.
        connect(poll, &PendingPoll::progress, this, [this, id](int found) {
            const std::optional<ExaminationFolder> chosen = chosenExamination();
            if (chosen && chosen->id == id) {
                _pendingProgress = found;
                if (_progressBar)
                    _progressBar->setValue(int(ExaminationsRules::progressValue(found, chosen->filescount) * 1000));
                if (_progressLabel)
                    _progressLabel->setText(ExaminationsRules::progressText(found, chosen->filescount));
            }
        });
        connect(poll, &PendingPoll::finished, this, [this, id] { _pendingFinished(id); });
        _pendingProgress = 0;
    } else {
        _pendingProgress = poll->found();
    }

    auto* panel = new QWidget;
    auto* outer = new QVBoxLayout(panel);
    outer->addStretch();
    auto* column = new QWidget(panel);
    column->setFixedHeight(300);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch();
    auto* title = centredText(progressTitle(), column);
    title->setFont(Config::h5(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Config::primaryColor());
    title->setPalette(pal);
    col->addWidget(title);
    col->addSpacing(20);
    col->addWidget(new PelvaneLoadingIndicator(column), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    _progressBar = new QProgressBar(column);
    // The bar counts in thousandths: 3 of 8 entries give 0.375 and so the value 375.
    _progressBar->setRange(0, 1000);
    _progressBar->setTextVisible(false);
    _progressBar->setFixedHeight(6);
    _progressBar->setValue(int(ExaminationsRules::progressValue(_pendingProgress, examination.filescount) * 1000));
    // The view may not be in its final window yet, since the constructor already rebuilds;
    // resizeEvent sets the width again.
    const int barWidth = window() ? int(window()->width() * 0.3) : 300;
    _progressBar->setFixedWidth(std::max(60, barWidth));
    col->addWidget(_progressBar, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    _progressLabel = centredText(ExaminationsRules::progressText(_pendingProgress, examination.filescount), column);
    col->addWidget(_progressLabel);
    col->addStretch();
    outer->addWidget(column);
    outer->addStretch();
    _progressPanel = panel;
    _setImageContent(panel);
}

// Taking the poll out of the map lets the same examination get a new one later. It is deleted late
// because this runs inside its own signal.
void ExaminationsView::_pendingFinished(const GraphQLNumber& id)
{
    if (PendingPoll* poll = _polls.take(id.text()))
        poll->deleteLater();
    // Searched again by id, since the list may have changed while the poll ran. If the examination
    // is gone there is nothing left to update.
    const int index = ExaminationsRules::indexOfFolder(_folders(), id);
    if (index < 0)
        return;
    // With the flag off, the rebuild takes the loading branch when this examination is the chosen
    // one.
    _folders()[index].pending = false;
    rebuild();
}

// Reads the new time left by _applyRedating and uses it up. The entry is removed whether or not it
// fits, and returned only if it was armed for this examination; otherwise files of another one
// would be shown with a wrong time.
std::optional<QString> ExaminationsView::_takeOverride(const GraphQLNumber& folderId)
{
    const std::optional<GraphQLNumber> armedFor = _overrideFor;
    _overrideFor.reset();
    if (!ApplicationBox::has(kOverride))
        return std::nullopt;
    const QString text = ApplicationBox::value(kOverride).toString();
    ApplicationBox::remove(kOverride);
    if (!armedFor || *armedFor != folderId) {
        _log.info(QStringLiteral("Dropping the time override of another examination"));
        return std::nullopt;
    }
    _log.info(QStringLiteral("Updating timestamp of currently viewed files"));
    return text;
}

// Unlike _takeOverride it leaves an entry alone that this view did not arm.
void ExaminationsView::_dropOverride()
{
    if (_overrideFor && ApplicationBox::has(kOverride))
        ApplicationBox::remove(kOverride);
    _overrideFor.reset();
}

// Shows the loading indicator and asks for the files. The reply is used only if no later rebuild
// has raised the number and the view is visible.
void ExaminationsView::_loadFiles(const ExaminationFolder& examination)
{
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    auto* indicatorBox = new QWidget;
    auto* l = new QVBoxLayout(indicatorBox);
    l->addStretch();
    l->addWidget(new PelvaneLoadingIndicator(indicatorBox), 0, Qt::AlignCenter);
    l->addStretch();
    _setImageContent(indicatorBox);

    // Taken before the request is sent and carried along in the callback, so the override belongs
    // to exactly this load and a later one cannot pick it up.
    const std::optional<QString> override = _takeOverride(examination.id);
    const GraphQLNumber folderId = examination.id;
    QueryStorage::instance()
        .send(QueryStorage::getAllExaminationFiles(folderId))
        .then(this, [this, generation, folderId, override](const GraphQLResult& reply) {
            // A newer load (another examination or a rebuild) took over.
            if (generation != _loadGeneration || !isVisible())
                return;
            // An exception leaving the callback would end up in the future returned by then, which
            // nobody keeps, so it is logged here.
            try {
                QString error;
                const std::optional<QList<ExaminationFile>> files =
                    ExaminationsRules::filesFromReply(reply, folderId, override, &error);
                // _files and _filesOf still describe the last successful load at this point.
                // filesShown is sent for a failure as well, as the load has ended.
                if (!files) {
                    _loading = false;
                    _log.shout(QStringLiteral("Could not load the files of examination #") + folderId.text()
                               + QStringLiteral(": ") + error);
                    _message = centredText(QStringLiteral("Error: ") + error, nullptr);
                    _setImageContent(_message);
                    emit filesShown();
                    return;
                }
                _filesLoaded(generation, folderId, *files);
            } catch (const std::exception& e) {
                _loading = false;
                _log.shout(QStringLiteral("Showing the files failed: ") + QString::fromUtf8(e.what()));
            }
        });
}

void ExaminationsView::_filesLoaded(quint64, const GraphQLNumber& folderId, const QList<ExaminationFile>& loaded)
{
    _loading = false;
    const bool ascending = ExaminationsRules::isAscending(ApplicationBox::value(kImageSorting));
    // Filter and sorting are applied at each load, so a changed setting shows from the next one
    // on. The grid, the whole selection and the count after a deletion work from this same list.
    _files = ExaminationsRules::resolveFiles(loaded, _inputs.showInvisible, ascending);
    _filesOf = folderId;

    QPointer<ExaminationsView> self(this);
    auto* grid = new ExaminationDetails(
        _inputs.showInvisible, _files,
        [self] {
            if (self && self->_inputs.onOpenWorkdesk)
                self->_inputs.onOpenWorkdesk();
        },
        [self, folderId](int restored) {
            if (!self)
                return;
            // The list may have been replaced since the grid was made, so the place is looked up
            // by id and not remembered.
            const int index = ExaminationsRules::indexOfFolder(self->_folders(), folderId);
            if (index < 0)
                return;
            // Raising the count from 0 also takes the "Gelöscht" look off the row, which depends
            // on the count alone.
            self->_folders()[index].filescount += restored;
            self->rebuild();
        });
    _grid = grid;
    _setImageContent(grid);

    // A select entry of a row that was not chosen acts on that row's files now.
    if (_selectAfterLoad && _selectAfterLoad->first == folderId) {
        const bool select = _selectAfterLoad->second;
        // Cleared so that the wish is fulfilled once; otherwise each later reload of this
        // examination would select its files again.
        _selectAfterLoad.reset();
        _selectShownFiles(select);
    }
    emit filesShown();
}

void ExaminationsView::deleteSelected()
{
    // The id and the files are copied before the dialog opens. The user may choose another row
    // before confirming, and the count must still be lowered for the examination shown at the
    // start.
    const std::optional<ExaminationFolder> chosen = chosenExamination();
    const GraphQLNumber folderId = chosen ? chosen->id : GraphQLNumber();
    const QList<ExaminationFile> shown = _files;
    QPointer<ExaminationsView> self(this);
    SelectedImageStorage::instance().deleteRevisionsafeDialog(
        this, {}, [self, folderId, shown](const SelectedImageStorage::DeletedFiles& deleted) {
            if (!self)
                return;
            const int index = ExaminationsRules::indexOfFolder(self->_folders(), folderId);
            if (index >= 0) {
                ExaminationFolder& f = self->_folders()[index];
                // Corrects only this examination at once. Files deleted from others get their
                // counts with the later refresh.
                f.filescount = ExaminationsRules::countAfterDeletion(f.filescount, shown, deleted);
                self->rebuild();
            }
            // The view is the timer's context, so the refresh is not called if the view is
            // destroyed during the wait.
            QTimer::singleShot(RefreshAfterDeleteMs, self, [self] {
                if (self && self->_inputs.onRefresh)
                    self->_inputs.onRefresh();
            });
        });
}

void ExaminationsView::toggleWholeSelection()
{
    const std::optional<ExaminationFolder> chosen = chosenExamination();
    // During a load, or after a failed one, _files still holds the files of an earlier
    // examination. _filesOf tells whose they are and keeps the key from selecting the wrong ones.
    if (!chosen || _files.isEmpty() || _filesOf != chosen->id)
        return;
    SelectedImageStorage& s = SelectedImageStorage::instance();
    if (s.containsFolder(chosen->id))
        s.removeAll(_files);
    else
        s.addAll(_files);
    rebuild();
}

void ExaminationsView::toggleShowDeleted()
{
    const std::optional<ExaminationFolder> chosen = chosenExamination();
    if (!chosen)
        return;
    // Stored before the callback, because setInputs looks for the id as soon as a new list comes
    // in. If it cannot be stored the visibility stays as it is, since the choice would be lost.
    if (!BoxWrites::put(BoxStore::application(), kSelectedExamination, chosen->id.text()))
        return;
    if (_inputs.onChangeVisibility)
        _inputs.onChangeVisibility(chosen->id);
}

// Offers a selected examination only the way out of the selection, any other the selection and a
// new date. The actions keep the index, and the methods they call check its range again.
void ExaminationsView::openRowMenu(int index, const QPoint& globalPos)
{
    if (index < 0 || index >= _folders().size())
        return;
    const GraphQLNumber id = _folders().at(index).id;
    QPointer<ExaminationsView> self(this);
    QList<FloatingMenu::Entry> entries;
    if (_selectedFolderIds.contains(id)) {
        entries << FloatingMenu::Entry{QStringLiteral("remove_done"), QStringLiteral("Untersuchung nicht auswählen"),
                                       [self, index] {
                                           FloatingMenu::closeCurrent();
                                           if (self)
                                               self->selectWhole(index, false);
                                       }};
    } else {
        entries << FloatingMenu::Entry{QStringLiteral("check"), QStringLiteral("Untersuchung auswählen"),
                                       [self, index] {
                                           FloatingMenu::closeCurrent();
                                           if (self)
                                               self->selectWhole(index, true);
                                       }};
        entries << FloatingMenu::Entry{QStringLiteral("date_range"), QStringLiteral("Datum ändern"), [self, index] {
                                           if (!self)
                                               return;
                                           // This menu stays open behind the date and time dialogs
                                           // and closes when the future finishes, which happens on
                                           // dismissal and failure too. It may have been closed by
                                           // then, hence the test.
                                           QPointer<FloatingMenu> menu(FloatingMenu::current());
                                           self->changeExTimestamp(index).then(self, [menu] {
                                               if (menu && !menu->isClosed())
                                                   menu->closeMenu();
                                           });
                                       }};
    }
    FloatingMenu::open(this, globalPos, entries);
}

// Acts on _files without asking whose they are, so callers must first make sure they belong to the
// examination meant.
void ExaminationsView::_selectShownFiles(bool select)
{
    if (_files.isEmpty())
        return;
    SelectedImageStorage& s = SelectedImageStorage::instance();
    if (select)
        s.addAll(_files);
    else
        s.removeAll(_files);
}

void ExaminationsView::selectWhole(int index, bool select)
{
    if (index < 0 || index >= _folders().size())
        return;
    const GraphQLNumber id = _folders().at(index).id;
    // Covers two cases: another row is chosen, or this row is but its files are not there yet.
    // Either way the wish waits in _selectAfterLoad and _filesLoaded carries it out.
    if (index != _chosenIndex || _filesOf != id) {
        // The files shown are another examination's: choose this one first.
        _selectAfterLoad = std::make_pair(id, select);
        // If the row is already chosen, its own load will meet the stored wish. For a menu on row
        // 4 while row 1 is shown, choose(4) starts that load.
        if (index != _chosenIndex)
            choose(index);
        return;
    }
    _selectShownFiles(select);
    rebuild();
}

// Asks for a day, then a time, sends both and applies them after a good reply. The future says
// only that the procedure has ended, not that the date was changed.
QFuture<void> ExaminationsView::changeExTimestamp(int index)
{
    if (index < 0 || index >= _folders().size())
        return QtFuture::makeReadyFuture();
    // From here on the id stands for the examination, because the index may point to another one
    // by the time the dialogs are answered.
    const GraphQLNumber id = _folders().at(index).id;
    QPointer<ExaminationsView> self(this);
    // A QPromise cannot be copied, but several callbacks have to finish the same one, so they
    // share it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Each way out has to call this, or whoever waits for the future, such as the row menu, waits
    // on. The onCanceled branches cover cancelled futures, where the callbacks given to then do
    // not run.
    auto done = [promise] { promise->finish(); };
    DateTimePickerDialogs::pickDate(this, QDate(1900, 1, 1), QDate(2100, 1, 1), QDate::currentDate())
        .then(this, [self, id, done](std::optional<QDate> day) {
            // No day means the dialog was dismissed: the time is not asked for and nothing is
            // sent.
            if (!self || !day) {
                done();
                return;
            }
            DateTimePickerDialogs::pickTime(self, QTime(0, 0))
                .then(self, [self, id, day, done](std::optional<QTime> time) {
                    if (!self || !time) {
                        done();
                        return;
                    }
                    const QString iso = ExaminationsRules::redatedTimestamp(*day, *time);
                    self->_log.info(QStringLiteral("Changeing examinationfolder's creationtime to ") + iso);
                    QueryStorage::instance()
                        .send(QueryStorage::changeExFolderDT(id, iso))
                        .then(self, [self, id, iso, done](const GraphQLResult& reply) {
                            if (self) {
                                // The list is changed only after a good reply, so a failure leaves
                                // the old time in the row and is logged.
                                if (!reply.ok()) {
                                    self->_log.shout(QStringLiteral("Failed to set new creationtime! ")
                                                     + (reply.error ? reply.error->message : QString()));
                                } else {
                                    self->_applyRedating(id, iso);
                                }
                            }
                            done();
                        })
                        .onCanceled([done] { done(); });
                })
                .onCanceled([done] { done(); });
        })
        .onCanceled([done] { done(); });
    return promise->future();
}

void ExaminationsView::_applyRedating(const GraphQLNumber& id, const QString& iso)
{
    const int index = ExaminationsRules::indexOfFolder(_folders(), id);
    if (index < 0)
        return;
    const ExaminationFolder copy = _folders().at(index).withCreationTimestamp(iso);
    const std::optional<ExaminationFolder> chosen = chosenExamination();
    if (chosen && chosen->id == id) {
        // Has to happen before the rebuild below, whose load takes the override. Only the chosen
        // examination needs one, as only its files are loaded. If storing fails, nothing is armed
        // and the files keep the times of the reply.
        if (BoxWrites::put(BoxStore::application(), kOverride, iso))
            _overrideFor = id;
    }
    // The examination keeps its place, as the list is not sorted again here.
    _folders()[index] = copy;
    rebuild();
}

// Runs once the view has had its first frame. Without the GDT entry only the sidebar index is
// reset and the first row stays chosen.
void ExaminationsView::_firstFrame()
{
    try {
        if (SidebarTransformerModel* bars = SidebarTransformerModel::of(this))
            bars->resetIndex();
        if (!ApplicationBox::has(kIsActionFromGDT))
            return;
        if (!_inputs.examinationTimestamp.isEmpty())
            selectExaminationByTimestamp();
        // Removed after the search even if nothing was found or no timestamp was given, so the
        // entry does not set off a search in the next view.
        ApplicationBox::remove(kIsActionFromGDT);
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("The first frame of the examination list failed: ") + QString::fromUtf8(e.what()));
    }
}

void ExaminationsView::selectExaminationByTimestamp()
{
    _log.info(QStringLiteral("searching examination to open"));
    const QString reference = _inputs.examinationTimestamp;
    const int index = ExaminationsRules::indexForReference(reference, _folders());
    // The earlier choice stays when there is no match; the user only gets a notice.
    if (index < 0) {
        _log.warning(QStringLiteral("Could not find any examination from ") + reference + QStringLiteral("!"));
        _cannotFindExamination();
        rebuild();
        return;
    }
    _log.info(QStringLiteral("found examination"));
    _scrollTo(index);
    // Set directly and not through choose, which would do nothing if this row were already the
    // chosen one.
    _chosenIndex = index;
    rebuild();
}

void ExaminationsView::_scrollTo(int index)
{
    // Computed from the index alone: position 5 gives 580 - 210 = 370. Near the end of a list the
    // scroll bar limits the value to its own range.
    _scrollTarget = ExaminationsRules::scrollOffsetFor(index);
    _scrollAnimation->stop();
    const bool animated = Config::instance().animations_activated;
    _scrollAnimation->setDuration(animated ? 750 : 10);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutCirc);
    // Starts at the present place, so a new target during a running scroll goes on from there.
    _scrollAnimation->setStartValue(_list->verticalScrollBar()->value());
    _scrollAnimation->setEndValue(_scrollTarget);
    _scrollAnimation->start();
}

void ExaminationsView::_cannotFindExamination()
{
    NoticeDialog::Options options;
    options.size = QSize(650, 450);
    showAnimatedDialog(
        options.transition,
        [options](AnimatedDialog& d) -> QWidget* {
            PelvaneDialog* frame = NoticeDialog::build(d, notFoundTitle(), notFoundText(), options);
            frame->setTitleAlignment(Qt::AlignCenter);
            return frame;
        },
        this, {.barrierDismissible = true, .duration = options.duration});
}

// Gives null for a position without a row.
ExaminationListItem* ExaminationsView::row(int index) const
{
    return index >= 0 && index < _rows.size() ? _rows.at(index) : nullptr;
}

// Gives null for an examination that has no poll, including one whose poll has finished.
PendingPoll* ExaminationsView::poll(const GraphQLNumber& examinationId) const
{
    return _polls.value(examinationId.text());
}

void ExaminationsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bar exists only while a pending examination is shown. It takes 30 % of the window's
    // width, not of the view's, and at least 60: a window 1000 wide gives 300.
    if (_progressBar && window())
        _progressBar->setFixedWidth(std::max(60, int(window()->width() * 0.3)));
}
