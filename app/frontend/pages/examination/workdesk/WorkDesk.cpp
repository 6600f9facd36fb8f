/*
 * Shows a list of files as movable images in a graphics scene, with a tool panel and a drawer for
 * stored images on top. Loading is a chain: the first show starts it, each file is requested after
 * the one before has been handled, and the end may open a dialog about unsupported files. _state
 * holds which images lie on the desk or in the drawer; _rebuild() brings the scene items, buttons
 * and drawer into line with it. The flag _leaving ends the chain and is set before anything is
 * torn down.
 */
#include "frontend/pages/examination/workdesk/WorkDesk.h"

#include "backend/CancellationToken.h"
#include "backend/ImageLoader.h"
#include "backend/export/ImageOpener.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/pages/examination/workdesk/WorkDeskContainer.h"
#include "frontend/pages/examination/workdesk/WorkDeskDrawer.h"
#include "frontend/pages/examination/workdesk/WorkDeskToolTip.h"
#include "frontend/pages/examination/workdesk/WorkDeskView.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QDateTime>
#include <QFrame>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kToolIcon = 26;
const QColor kIconColour(0x21, 0x21, 0x21);
const QColor kDisabledColour(0xC8, 0xC8, 0xC8);

// The disabled look is a pixmap of its own, so a button switches to the pale icon through
// setEnabled() alone.
QIcon toolIcon(const QString& name)
{
    QIcon icon;
    icon.addPixmap(Fonts::iconPixmap(name, kToolIcon, kIconColour), QIcon::Normal);
    icon.addPixmap(Fonts::iconPixmap(name, kToolIcon, kDisabledColour), QIcon::Disabled);
    return icon;
}

QWidget* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 28);
    line->setStyleSheet(QStringLiteral("background: #BDBDBD;"));
    return line;
}

// The tool panel: rounded, white at 70 %.
class ToolPanel : public QFrame {
public:
    static constexpr int kShadow = 8;
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A soft shadow of a few widening, fading outlines (a blur effect
        // would be worked out anew whenever the desk below repaints).
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The panel sits 2 above the middle: 6 are free at the top, 10 at the bottom and 8 at each
        // side. The widest outline (i = 8) then ends exactly at the widget's edge on all four
        // sides.
        const QRectF panel = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
        p.save();
        // The panel is translucent, so the shadow is kept out of its inside; otherwise it would
        // show through as grey. The 6 of overlap keep the rounded corners covered.
        p.setClipRegion(QRegion(rect()).subtracted(QRegion(panel.toRect().adjusted(6, 6, -6, -6))));
        p.setPen(Qt::NoPen);
        // Each outline adds an alpha of 3, so the shadow is darkest where all eight overlap and
        // fades outwards.
        for (int i = kShadow; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, 3));
            p.drawRoundedRect(panel.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
        }
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 179));
        p.drawRoundedRect(panel, 12, 12);
    }
};

} // namespace

WorkDesk::WorkDesk(QList<ExaminationFile> files, Patient patient, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent), _files(std::move(files)), _patient(std::move(patient)), _onLeave(std::move(onLeave))
{
    setObjectName(QStringLiteral("WorkDesk"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    _scene = new QGraphicsScene(this);
    // The items are meant to be moved about, and without an index the scene has none to update on
    // each move.
    _scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    _view = new WorkDeskView(_scene, this);
    setFocusProxy(_view);

    _title = new QLabel(QStringLiteral("Workdesk"), this);
    _title->setObjectName(QStringLiteral("WorkDeskTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(Config::h3().font);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(Config::primaryColor().name()));
    _title->adjustSize();

    // The tools and the drawer have to exist before _layoutOverlays() and _rebuild(), which use
    // them without a null check.
    _buildTools();
    _drawer = new WorkDeskDrawer([this](int id) {
        moveToWorkdesk(id);
        closeDrawer();
    }, this);
    _layoutOverlays();
    _rebuild();
}

WorkDesk::~WorkDesk()
{
    // Set first, so that anything triggered by the teardown finds _stillAsked() false.
    _leaving = true;
    if (_unsupportedDialog && !_unsupportedDialog->isClosing())
        _unsupportedDialog->closeDialog();
    // The images go with the scene; each clears the folder of opened files.
    for (WorkDeskContainer* item : std::as_const(_items)) {
        // removeItem() hands the item back to the caller, which makes the delete valid. It is done
        // here, while the desk's members still exist, because the items hold callbacks that
        // capture the desk.
        _scene->removeItem(item);
        delete item;
    }
    _items.clear();
}

void WorkDesk::_buildTools()
{
    _toolPanel = new ToolPanel(this);
    _toolPanel->setObjectName(QStringLiteral("WorkDeskTools"));
    auto* column = new QVBoxLayout(_toolPanel);
    const int m = ToolPanel::kShadow;
    // The shadow's free space (6 at the top, 10 at the bottom, 8 at the sides) is added to the
    // padding, so the content keeps 10 at the sides and 8 above and below inside the painted
    // panel.
    column->setContentsMargins(10 + m, 8 + m - 2, 10 + m, 8 + m + 2);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The panel owns the buttons. Each click calls a member function of the desk, which changes
    // _state and then updates the items.
    auto button = [this](const QString& icon, const QString& tip, void (WorkDesk::*action)()) {
        auto* b = new QToolButton(_toolPanel);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(toolIcon(icon));
        b->setIconSize(QSize(kToolIcon, kToolIcon));
        b->setFixedSize(kToolIcon + 14, kToolIcon + 14);
        WorkDeskToolTip::attach(b, tip);
        connect(b, &QToolButton::clicked, this, action);
        return b;
    };
    _gridButton = button(QStringLiteral("grid_off"), QStringLiteral("Raster anheften"), &WorkDesk::toggleGrid);
    _alignButton = button(QStringLiteral("category"), QStringLiteral("Bilder ausrichten"), &WorkDesk::alignImages);
    _zoomOutButton = button(QStringLiteral("zoom_out"), QStringLiteral("Alle Bilder verkleinern"), &WorkDesk::zoomOutAll);
    _zoomInButton = button(QStringLiteral("zoom_in"), QStringLiteral("Alle Bilder vergrößern"), &WorkDesk::zoomInAll);
    row->addWidget(_gridButton);
    row->addWidget(separator(_toolPanel));
    row->addWidget(_alignButton);
    row->addWidget(separator(_toolPanel));
    row->addWidget(_zoomOutButton);
    row->addWidget(separator(_toolPanel));
    row->addWidget(_zoomInButton);
    column->addLayout(row);

    _storageButton = new QPushButton(_toolPanel);
    _storageButton->setObjectName(QStringLiteral("WorkDeskStorageButton"));
    _storageButton->setCursor(Qt::PointingHandCursor);
    _storageButton->setIcon(Fonts::icon(QStringLiteral("inventory_2"), 22, Qt::white));
    _storageButton->setIconSize(QSize(22, 22));
    _storageButton->setFixedHeight(40);
    _storageButton->setFont(Config::p().font);
    _storageButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 20px; padding: 0 16px; }")
                                      .arg(Config::primaryColor().name()));
    connect(_storageButton, &QPushButton::clicked, this, &WorkDesk::openDrawer);
    column->addWidget(_storageButton);
}

// Measures the whole window, not this widget; the alignment and the creation of items both
// calculate with it.
QSizeF WorkDesk::windowSize() const
{
    const QWidget* w = window();
    return QSizeF(w ? w->size() : size());
}

// Places the children by hand, as the desk has no layout. It runs on each resize and at the end of
// _rebuild(), since the panel's size depends on the storage button. Sizes are adjusted before the
// moves because the positions are derived from them. The raises put the panel and title over the
// view, and an open drawer over both.
void WorkDesk::_layoutOverlays()
{
    _view->setGeometry(rect());
    _title->adjustSize();
    _title->move(width() - 15 - _title->width(), 10);
    _toolPanel->adjustSize();
    _toolPanel->move(16 - ToolPanel::kShadow, height() - 16 + ToolPanel::kShadow - _toolPanel->height());
    _toolPanel->raise();
    _title->raise();
    _drawer->setGeometry(rect());
    if (_drawer->isVisible())
        _drawer->raise();
}

void WorkDesk::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layoutOverlays();
}

// Just the first show takes the focus and schedules the loading; showing the desk again later
// changes nothing.
void WorkDesk::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_firstShow)
        return;
    _firstShow = false;
    _view->setFocus(Qt::OtherFocusReason);
    // The desk may be deleted before the first frame is drawn, so the callback holds a guarded
    // pointer.
    QPointer<WorkDesk> self(this);
    AfterFirstFrame::run(window(), [self] {
        if (self)
            self->startLoading();
    });
}

void WorkDesk::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted before leave(), because the callback in there may replace the desk and the
        // event is not touched afterwards.
        event->accept();
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs its body once: a second call, even from within the callback, returns at the flag. The
// callback is called through a local copy, so it stays alive should it destroy the desk that holds
// the original.
void WorkDesk::leave()
{
    if (_leaving)
        return;
    _leaving = true;
    _log.info(QStringLiteral("Leaving the work desk"));
    if (_unsupportedDialog && !_unsupportedDialog->isClosing())
        _unsupportedDialog->closeDialog();
    for (WorkDeskContainer* item : std::as_const(_items))
        item->closePanel();
    if (_drawer->isOpen())
        _drawer->close();
    // Last: the callback may replace this screen.
    if (std::function<void()> onLeave = _onLeave)
        onLeave();
}

// ---- loading -------------------------------------------------------------------------------------

void WorkDesk::startLoading()
{
    // Both the first frame and a direct call can lead here; the flag lets one chain start, and a
    // desk already left starts none.
    if (_loadingStarted || _leaving)
        return;
    _loadingStarted = true;
    _log.info(QStringLiteral("Loading ") + QString::number(_files.size()) + QStringLiteral(" files onto the work desk"));
    _loadNext(0);
}

// Requests one file and continues from its result, so the files arrive in list order and one read
// is under way at a time. An empty list ends at once: _loadNext(0) finds 0 >= 0 and finishes with
// a count of 0.
void WorkDesk::_loadNext(int index)
{
    if (!_stillAsked())
        return;
    if (index >= _files.size()) {
        _finishLoading();
        return;
    }
    const ExaminationFile file = _files.at(index);
    if (!WorkDeskState::cannotLoad(file.extension))
        _rebuild();
    QPointer<WorkDesk> self(this);
    // Unsupported files are read too, because the dialog can hand their content to an external
    // program. The continuation takes the future instead of the value, so it also runs when the
    // read has failed, and result() then throws.
    ImageLoader::instance()
        .getImageBytesFromFileId(file.id, CancellationToken())
        .then(this, [self, index, file](QFuture<XJVContainer> done) {
            // A desk that was left takes nothing more and asks for nothing more.
            if (!self || !self->_stillAsked())
                return;
            XJVContainer container;
            try {
                container = done.result();
            } catch (const std::exception& e) {
                self->_log.warning(QStringLiteral("Cannot read file #") + file.id.text() + QStringLiteral(": ")
                                   + QString::fromUtf8(e.what()));
                // A failed read becomes a placeholder picture under the file's name, so the chain
                // goes on and the user sees which image is absent.
                container = XJVContainer::placeholder(file.fileName, QDateTime::currentMSecsSinceEpoch(),
                                                      Assets::load(QStringLiteral("images/image_not_found.jpg")));
            } catch (...) {
                self->_log.warning(QStringLiteral("Cannot read file #") + file.id.text());
                container = XJVContainer::placeholder(file.fileName, QDateTime::currentMSecsSinceEpoch(),
                                                      Assets::load(QStringLiteral("images/image_not_found.jpg")));
            }
            self->_loaded(index, file, container);
            // Called after success and failure alike. It checks _leaving again, since a listener
            // of imageLoaded may have left the desk in the meantime.
            self->_loadNext(index + 1);
        });
}

// Sorts one result: an unsupported file is counted and kept for the dialog, any other goes into
// _state as an image. An unsupported file that could not be read is counted but not kept, so with
// three such files and one failed read the dialog names 3 and opens 2.
void WorkDesk::_loaded(int index, const ExaminationFile& file, const XJVContainer& container)
{
    if (WorkDeskState::cannotLoad(file.extension)) {
        ++_unsupportedCount;
        if (container.isPlaceholder())
            _log.warning(QStringLiteral("File #") + file.id.text() + QStringLiteral(" could not be read"));
        else
            _state.addUnsupported(container);
        return;
    }
    WorkDeskImageData data;
    // The position in the file list serves as id, so a file listed twice gets two ids. Unsupported
    // files leave gaps: if the second of three is unsupported, the ids are 0 and 2.
    data.id = index;
    data.number = index;
    // A preview, where there is one, takes precedence over the file's own bytes.
    data.bytes = container.hasPreview() ? *container.preview() : container.bytes();
    data.extension = container.extension();
    _state.addLoaded(data);
    // Comes before the signal, so that listeners find the desk and the drawer already up to date.
    _rebuild();
    emit imageLoaded(index);
}

void WorkDesk::_finishLoading()
{
    _loadingFinished = true;
    _rebuild();
    if (_unsupportedCount != 0)
        _cannotLoadNotification(_unsupportedCount);
    emit loadingDone(_unsupportedCount);
}

void WorkDesk::_cannotLoadNotification(int count)
{
    if (!_stillAsked())
        return;
    // A copy that the dialog's button keeps, independent of later changes to _state.
    const QList<XJVContainer> unsupported = _state.unsupportedImages();
    QPointer<WorkDesk> self(this);
    // The builder writes to this local variable through a reference, so it has to run before
    // showAnimatedDialog() returns.
    AnimatedDialog* opened = nullptr;
    AnimatedDialogOptions options;
    options.barrierDismissible = true;
    options.duration = 650;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&opened, self, unsupported, count](AnimatedDialog& dialog) -> QWidget* {
            opened = &dialog;
            auto* frame = new PelvaneDialog(dialog, WorkDeskState::cannotLoadTitle(count), QSize(600, 0));
            auto* box = new QWidget;
            box->setFixedHeight(155);
            auto* lines = new QVBoxLayout(box);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            auto* intro = new QLabel(QStringLiteral("Der Workdesk unterstützt folgende Bildformate:"), box);
            intro->setTextFormat(Qt::PlainText);
            intro->setFont(PelvaneDialog::defaultTextStyle().font);
            lines->addWidget(intro);
            QFont bold = PelvaneDialog::defaultTextStyle().font;
            bold.setBold(true);
            for (const char* format : {".jpg / .jpeg", ".tif / .tiff", ".dcm", ".png", ".gif", ".bmp"}) {
                auto* l = new QLabel(QString::fromUtf8(format), box);
                l->setTextFormat(Qt::PlainText);
                l->setFont(bold);
                l->setStyleSheet(QStringLiteral("color: %1;").arg(Config::primaryColor().name()));
                lines->addWidget(l);
            }
            lines->addStretch();
            frame->addWidget(box);
            AnimatedDialog* d = &dialog;
            frame->addButton(QStringLiteral("ignorieren"), [d] { d->closeDialog(); }, PelvaneDialog::ButtonKind::Text);
            frame->addButton(QStringLiteral("Extern öffnen"), [self, unsupported] {
                // The dialog stays; the opener shows its own confirmation.
                if (!self || self->_leaving)
                    return;
                // Each click gets its own opener. It is a child of the desk and goes with it if
                // the desk is destroyed first; otherwise it deletes itself once the opening has
                // ended, well or badly.
                auto* opener = new ImageOpener(self, self);
                opener->openAll(unsupported).then(opener, [opener](QFuture<void> done) {
                    try {
                        // The future is already finished here, so this does not block; it is
                        // called to rethrow a stored exception into the catch.
                        done.waitForFinished();
                    } catch (...) {
                        // The opener has shown and logged why.
                    }
                    opener->deleteLater();
                });
            });
            return frame;
        },
        this, options);
    // Held as a guarded pointer, so leave() and the destructor can tell whether the dialog still
    // exists.
    _unsupportedDialog = opened;
}

// ---- rebuild ---------------------------------------------------------------------------------------

WorkDeskContainer* WorkDesk::_makeContainer(const WorkDeskImageData& image)
{
    // The callbacks capture the id and not a list position, as positions change with each move to
    // the front or into the drawer.
    const int id = image.id;
    WorkDeskContainer::Inputs inputs;
    inputs.gridEnabled = _state.gridEnabled();
    inputs.gridSize = WorkDeskState::kGridSize;
    inputs.bringToFront = [this, id] { bringToFront(id); };
    inputs.moveToStorage = [this, id] { moveToStorage(id); };
    inputs.windowWidth = [this] { return windowSize().width(); };
    inputs.context = this;
    auto* item = new WorkDeskContainer(_state.containerFor(image, windowSize().width()), inputs);
    // The scene takes ownership; _items is the lookup by id and must lose its entry whenever an
    // item is removed.
    _scene->addItem(item);
    _items.insert(id, item);
    return item;
}

// Compares the items with the state's desk list, creates what is new and removes what has gone.
// With desk ids 2, 0, 5 and items 0, 2, 7 it makes 5, removes 7 and stacks 2, 0, 5 from back to
// front. Items that stay get a new stacking order and the grid flag, but are not told to take over
// positions or sizes: that is followState().
void WorkDesk::_rebuild()
{
    const QList<WorkDeskImageData>& desk = _state.deskImages();
    QSet<int> onDesk;
    for (int k = 0; k < desk.size(); ++k) {
        const WorkDeskImageData& d = desk.at(k);
        onDesk.insert(d.id);
        WorkDeskContainer* item = _items.value(d.id);
        if (!item)
            item = _makeContainer(d);
        item->setZValue(k);
        item->setGridEnabled(_state.gridEnabled());
    }
    for (auto it = _items.begin(); it != _items.end();) {
        if (onDesk.contains(it.key())) {
            ++it;
            continue;
        }
        WorkDeskContainer* gone = it.value();
        // erase() returns the next valid iterator, so removing during the walk skips no entry.
        it = _items.erase(it);
        _scene->removeItem(gone);
        gone->deleteLater(); // it may be inside its own event now
    }

    // These three tools act on desk images and are disabled without any; the grid can be switched
    // at any time.
    const bool any = !desk.isEmpty();
    _alignButton->setEnabled(any);
    _zoomOutButton->setEnabled(any);
    _zoomInButton->setEnabled(any);
    const bool grid = _state.gridEnabled();
    _gridButton->setIcon(toolIcon(grid ? QStringLiteral("grid_on") : QStringLiteral("grid_off")));
    WorkDeskToolTip::attach(_gridButton, grid ? QStringLiteral("Raster abheften") : QStringLiteral("Raster anheften"));

    const int stored = int(_state.storedImages().size());
    _storageButton->setText(WorkDeskState::storageButtonLabel(stored));
    _storageButton->setVisible(stored > 0);
    // The drawer is refilled only if its content differs, in ids or in order: shown 3, 4 against
    // stored 4, 3 has the same size but still refills. The size is compared first, which spares
    // building the id list when it already differs.
    if (_drawer->items().size() != stored || _state.storedIds() != [this] {
            QList<int> shown;
            for (QWidget* w : _drawer->items())
                shown << w->property("deskId").toInt();
            return shown;
        }())
        _drawer->setImages(_state.storedImages());
    // The storage button may have changed its text or visibility, and with it the size of the
    // panel.
    _layoutOverlays();
}

// ---- tools and moves --------------------------------------------------------------------------------

void WorkDesk::toggleGrid()
{
    _state.setGridEnabled(!_state.gridEnabled());
    // Passes the new flag to the items first; followState() then lets each take over its values
    // under the new setting.
    _rebuild();
    for (WorkDeskContainer* item : std::as_const(_items))
        item->followState();
}

void WorkDesk::alignImages()
{
    // No item comes or goes here, so the items just follow the state and _rebuild() is not needed;
    // the two zoom tools work the same way.
    _state.alignImages(windowSize());
    for (WorkDeskContainer* item : std::as_const(_items))
        item->followState();
}

void WorkDesk::zoomInAll()
{
    _state.zoomInAll();
    for (WorkDeskContainer* item : std::as_const(_items))
        item->followState();
}

void WorkDesk::zoomOutAll()
{
    _state.zoomOutAll();
    for (WorkDeskContainer* item : std::as_const(_items))
        item->followState();
}

void WorkDesk::bringToFront(int id)
{
    // Changes the order in the state; the rebuild turns that order into z values.
    _state.bringToFront(id);
    _rebuild();
}

void WorkDesk::moveToStorage(int id)
{
    // The rebuild deletes the desk item, and bringing the image back creates a new one. Whatever
    // has to survive the stay in the drawer must therefore be in _state.
    _state.moveToStorage(id);
    _rebuild();
}

void WorkDesk::moveToWorkdesk(int id)
{
    _state.moveToWorkdesk(id);
    _rebuild();
}

void WorkDesk::openDrawer()
{
    _drawer->open();
}

void WorkDesk::closeDrawer()
{
    _drawer->close();
}
