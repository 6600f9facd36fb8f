/*
 * Ties camera, captures and upload together around one item list. Captures arrive through the
 * callbacks of the shared capture context, or from the store's recovery at construction, and are
 * appended to the list that the preview, the review panel and the upload flow work on. Changes of
 * state go through two steps: _showLeft rebuilds the left column for the current mode, and _redraw
 * passes index and mode to the preview. Rebuilding restarts the camera, so handlers call _showLeft
 * only when the column really has to change. Uploaded captures are marked in the store before its
 * closing in the destructor.
 */
#include "frontend/pages/videograbber/VideoGrabberManager.h"

#include "backend/CategoryStorage.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "frontend/pages/videograbber/CaptureStore.h"
#include "frontend/pages/videograbber/GrabberCapture.h"
#include "frontend/pages/videograbber/GrabberPanel.h"
#include "frontend/pages/videograbber/GrabberReviewPanel.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/NoticeDialog.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QTimer>

namespace {

// Kept in a function-local static, so it is made on first use and shared by all pages.
std::function<qint64()>& captureClock()
{
    static std::function<qint64()> c = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return c;
}

// Empty by default; _notify then opens a NoticeDialog instead.
VideoGrabberManager::Notifier& notifier()
{
    static VideoGrabberManager::Notifier n;
    return n;
}

} // namespace

void VideoGrabberManager::setClock(std::function<qint64()> c)
{
    captureClock() = std::move(c);
}

void VideoGrabberManager::setNotifier(Notifier n)
{
    notifier() = std::move(n);
}

void VideoGrabberManager::resetSeams()
{
    captureClock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
    notifier() = nullptr;
}

QString VideoGrabberManager::recoveredText(int count)
{
    return count == 1 ? QStringLiteral("Eine Aufnahme der letzten Sitzung für diesen Patienten wurde wiederhergestellt.")
                      : QString::number(count)
                            + QStringLiteral(" Aufnahmen der letzten Sitzung für diesen Patienten wurden wiederhergestellt.");
}

// The page is made without a parent, so whoever calls this takes it over.
VideoGrabberManager* VideoGrabberManager::create(QWidget* context)
{
    const std::optional<Patient> patient = ModuleEntry::requirePatient(context, moduleName());
    if (!patient)
        return nullptr;
    return new VideoGrabberManager(*patient);
}

VideoGrabberManager::VideoGrabberManager(const Patient& patient, QWidget* parent)
    : QWidget(parent), _currentPatient(patient), _allCategories(CategoryStorage::categoriesList())
{
    _flow = std::make_unique<UploadPageFlow>(*this, _currentPatient, QStringLiteral("VideoGrabberManager"));

    const Config& config = Config::instance();
    _store = std::make_shared<CaptureStore>(QDir::currentPath(), config.server_ip + QLatin1Char(':') + config.server_port,
                                            _currentPatient);
    _capture = std::make_shared<GrabberCaptureContext>();
    _capture->store = _store;
    // The QPointer still points to the page while its destructor body runs; this token has expired
    // by then, so both are checked.
    std::weak_ptr<int> alive = _alive;
    QPointer<VideoGrabberManager> self(this);
    // A capture that finishes after the page went reaches nothing.
    _capture->onAddItem = [self, alive](const ImportItem& item) {
        if (self && !alive.expired())
            self->onAddItem(item);
    };
    _capture->onFailure = [self, alive](const QString& title, const QString& text) {
        if (self && !alive.expired())
            self->_notify(title, text);
    };
    // Looks the clock up at each call, so setClock also reaches pages that are already open.
    _capture->clock = [] { return captureClock()(); };
    _capture->category = CategoryStorage::instance().getFromString(config.archive_vgcategory);

    // Recovered captures enter the list before the preview is built, and get the category set just
    // above.
    for (const CaptureStore::Capture& capture : _store->recover())
        _items.append(makeImportItem(GrabberCapture::itemFor(capture, _capture->category).values));
    // Nothing else has been added yet, so the size of the list is the number recovered.
    _recovered = int(_items.size());
    if (_recovered > 0)
        _log.info(QStringLiteral("Took back ") + QString::number(_recovered)
                  + QStringLiteral(" capture(s) left by an earlier run"));

    _patientInfo = new PatientInfo(_currentPatient, [this] { closeImport(); }, this);
    _title = new QLabel(moduleName(), this);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(Config::h3().font);
    _title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _column = new SmoothScrollArea(this);
    _column->setAnimated(config.animations_activated);
    _column->setWidgetResizable(true);
    _column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column->setFrameShape(QFrame::NoFrame);
    _divider = new QWidget(this);
    _divider->setStyleSheet(QStringLiteral("background: #E0E0E0;"));

    ImportImagePreviewOptions options;
    // The preview gets pointers to the page's own lists, so a change to them needs no copying,
    // just a _redraw.
    options.items = &_items;
    options.selectedItems = &_selectedItems;
    options.currentItemIndex = _currentItemIndex;
    options.onSelectIndex = [this](int i) { onSelectIndex(i); };
    options.detailMode = _showDetails;
    options.emptyImage = QStringLiteral("assets/images/no_elements_yet.png");
    options.onEmptied = [this] { onEmptied(); };
    options.onImport = [this] { startUpload(); };
    options.showPathHeader = false;
    options.canGoUp = true;
    _preview = new ImportImagePreview(options, this);

    _widthAnimation.setDuration(200);
    _widthAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    // Each step of the animation stores the share and lays the page out again, so column, divider
    // and preview move together.
    connect(&_widthAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _fraction = v.toReal();
        _layout();
    });
    // Comes last because it lays out all the widgets made above. The page is not visible yet, so
    // the width is set without animation.
    _showLeft();
    _redraw();
}

VideoGrabberManager::~VideoGrabberManager()
{
    // Callbacks that fire while the panel is deleted below find the token expired. The panel goes
    // before the store closes; left to its parent, it would be deleted only after that.
    _alive.reset();
    if (_grabber)
        delete _grabber.data();
    // Everything not stored goes with the page.
    _store->close();
}

std::optional<Category> VideoGrabberManager::presetCategory() const
{
    return CategoryStorage::instance().getFromString(Config::instance().archive_vgcategory);
}

GrabberPanel* VideoGrabberManager::grabberPanel() const
{
    return _grabber.data();
}

GrabberReviewPanel* VideoGrabberManager::reviewPanel() const
{
    return _review.data();
}

// Measured on the window, not the page: 45 % of 1920 gives 864, 39 % gives 749. _layout limits the
// result to the page's own width.
int VideoGrabberManager::columnWidth() const
{
    const QWidget* w = window();
    return qRound((w ? w->width() : width()) * _fraction);
}

void VideoGrabberManager::onAddItem(const ImportItem& item)
{
    _items.append(makeImportItem(item.values));
    _redraw();
}

// Keeps the current index, so the review panel opens on the item already selected; onBack clears
// it.
void VideoGrabberManager::onShowDetails()
{
    _showDetails = true;
    _showLeft();
    _redraw();
}

void VideoGrabberManager::onBack()
{
    _showDetails = false;
    _currentItemIndex = -1;
    _showLeft();
    _redraw();
}

void VideoGrabberManager::onEmptied()
{
    const bool wasDetails = _showDetails;
    _showDetails = false;
    _currentItemIndex = -1;
    // Only an open review panel has to be replaced. With the camera panel showing, a rebuild would
    // dispose its running model for nothing.
    if (wasDetails)
        _showLeft();
    _redraw();
}

void VideoGrabberManager::onSelectIndex(int index)
{
    // Choosing the selected item again deselects it: index 3 while 3 is current gives -1.
    _currentItemIndex = index == _currentItemIndex ? -1 : index;
    // The review panel gets the index by value when it is made, so a new index needs a new panel.
    if (_showDetails)
        _showLeft();
    _redraw();
}

void VideoGrabberManager::startUpload()
{
    _flow->startUpload();
}

void VideoGrabberManager::closeImport()
{
    ModuleEntry::returnToPatient(this);
}

void VideoGrabberManager::uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome)
{
    // Stored records: their files leave the capture folder.
    for (const ImportItemPtr& item : outcome.uploaded)
        if (item)
            _store->markStored(item->value(GrabberCapture::capturePathKey()).toString());
    // The captures are marked before the shared handling, so this is done whatever that does with
    // the page.
    UploadPagePolicy::uploadFinished(flow, outcome);
}

void VideoGrabberManager::rebuildAfterPartUpload()
{
    // An open review panel stays open and shows that no file is selected.
    _currentItemIndex = -1;
    if (_showDetails)
        _showLeft();
    _redraw();
}

void VideoGrabberManager::_notify(const QString& title, const QString& text)
{
    if (notifier()) {
        notifier()(this, title, text);
        return;
    }
    NoticeDialog::show(this, title, text);
}

void VideoGrabberManager::_showLeft()
{
    // The panel that is left closes; the camera panel starts anew.
    if (_grabber) {
        // The model is disposed at once, before a new panel is made; the widget itself is deleted
        // later, because this method can be called from one of the old panel's own callbacks.
        _grabber->model()->dispose();
        _grabber->deleteLater();
        _grabber = nullptr;
    }
    if (_review) {
        _review->deleteLater();
        // deleteLater leaves the object alive for now, so the pointer is cleared by hand to keep
        // reviewPanel() from returning it.
        _review = nullptr;
    }
    QWidget* panel = nullptr;
    if (_showDetails) {
        GrabberReviewPanel::Inputs in;
        // Title, comment, time and category live in the flow, so input survives when the panel is
        // rebuilt.
        in.titleController = &_flow->titleController;
        in.commentController = &_flow->commentController;
        in.items = &_items;
        in.categories = _allCategories;
        in.currentItemIndex = _currentItemIndex;
        in.examinationTimeStamp = _flow->examinationTimeStamp;
        in.category = _flow->selectedCategory;
        in.onTimestampChanged = [this](const QString& text) {
            _flow->examinationTimeStamp = text;
            _showLeft();
            _redraw();
        };
        in.onCategoryChanged = [this](const Category& c) { _flow->selectedCategory = c; };
        // Runs after the panel's handler has returned, since onBack replaces that panel. With the
        // page as context, the call is dropped if the page goes first.
        in.onBack = [this] { QTimer::singleShot(0, this, [this] { onBack(); }); };
        in.onImport = [this] { startUpload(); };
        _review = new GrabberReviewPanel(in);
        panel = _review;
    } else {
        GrabberPanel::Inputs in;
        in.patient = _currentPatient;
        in.capture = _capture;
        in.itemCount = [this] { return int(_items.size()); };
        in.onShowDetails = [this] { QTimer::singleShot(0, this, [this] { onShowDetails(); }); };
        in.onImport = [this] { startUpload(); };
        in.onEscape = [this] { QTimer::singleShot(0, this, [this] { closeImport(); }); };
        _grabber = new GrabberPanel(in);
        panel = _grabber;
    }
    // setWidget would delete the old panel on the spot, perhaps inside its own handler; taking it
    // out first leaves it to deleteLater. On the first call there is nothing to take.
    QWidget* old = _column->takeWidget();
    Q_UNUSED(old); // deleted above
    _column->setWidget(panel);

    const qreal target = columnFraction(_showDetails);
    if (Config::instance().animations_activated && isVisible()) {
        _widthAnimation.stop();
        // Starts from the share shown now, so switching back in mid-animation does not jump.
        _widthAnimation.setStartValue(_fraction);
        _widthAnimation.setEndValue(target);
        _widthAnimation.start();
    } else {
        _fraction = target;
        _layout();
    }
    // A widget put into a scroll area that is already visible stays hidden until it is shown.
    if (isVisible())
        panel->show();
}

void VideoGrabberManager::_redraw()
{
    // Starts from the options in use, so callbacks and list pointers stay and only index and mode
    // change.
    ImportImagePreviewOptions options = _preview->options();
    options.currentItemIndex = _currentItemIndex;
    options.detailMode = _showDetails;
    _preview->setOptions(options);
    if (_grabber)
        _grabber->refresh();
}

void VideoGrabberManager::_layout()
{
    const QWidget* w = window() ? window() : this;
    const int top = qRound(w->height() * 0.10);
    // With window and page at 1600 x 900 and a share of 0.45, top is 90, the column 720, the
    // divider covers 720 to 725 and the preview gets 875. The max calls keep sizes from going
    // negative on a small page.
    const int columnW = std::min(width(), columnWidth());
    _title->setGeometry(width() / 2, 0, width() / 2 - 20, top);
    _patientInfo->move(0, 0);
    _patientInfo->raise();
    _column->setGeometry(0, top, columnW, std::max(0, height() - top));
    _divider->setGeometry(columnW, top, 5, std::max(0, height() - top));
    _preview->setGeometry(columnW + 5, top, std::max(0, width() - columnW - 5), std::max(0, height() - top));
}

void VideoGrabberManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout();
}

void VideoGrabberManager::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Laid out again because the sizes depend on the window, which may have changed since the last
    // layout.
    _layout();
    if (_recovered > 0 && !_recoveryShown) {
        // Set before the notice is queued, so later show events do not repeat it. The notice waits
        // for the event loop, so it does not open inside the show event.
        _recoveryShown = true;
        QPointer<VideoGrabberManager> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->_notify(recoveredTitle(), recoveredText(self->_recovered));
        });
    }
}
