/*
 * Shows one examination's files as a zoomable grid of cards and turns clicks, hovering, the
 * context menu and the wheel into selection changes, restores or a new layout. _files and _cards
 * run in parallel: the same index stands for the same file in both. What is selected is held by
 * SelectedImageStorage, not here; its selectionCountChanged signal brings the cards' look and the
 * selection board up to date. Cell geometry follows from the viewport and _crossAxisCount and is
 * worked out anew on a resize or zoom. Restores end in _applyRestored(), which may hand control to
 * the owner.
 */
#include "frontend/pages/examination/content/ExaminationDetails.h"

#include "backend/SelectedImageStorage.h"
#include "backend/export/ImageOpener.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ArchiveGrid.h"
#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/ArchiveZoomBar.h"
#include "frontend/pages/examination/content/ExaminationItem.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/examination/content/ZoomKeyWatcher.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/Config.h"
#include "helpers/FloatingMenu.h"
#include "helpers/Fonts.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

namespace {

// The mark "Gelöschte Elemente werden angezeigt" at the lower right.
QWidget* makeDeletedMark(QWidget* parent)
{
    auto* mark = new QWidget(parent);
    mark->setObjectName(QStringLiteral("deletedMark"));
    // The mark lies over the grid, so mouse events must pass through it; otherwise the cards
    // beneath could not be clicked there.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(mark);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QColor color = Config::primaryColor();
    color.setAlphaF(0.75);
    row->addWidget(Fonts::iconLabel(QStringLiteral("visibility_off"), 25, color, mark));
    auto* text = new QLabel(QStringLiteral("Gelöschte Elemente werden angezeigt"), mark);
    text->setObjectName(QStringLiteral("deletedMarkText"));
    text->setTextFormat(Qt::PlainText);
    QFont font = Config::p().font;
    font.setBold(true);
    text->setFont(font);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, color);
    text->setPalette(pal);
    row->addWidget(text);
    // No layout of the parent sizes the mark. It takes its own size here, because _placeLayers()
    // reads its width and height to anchor it at the lower right.
    mark->adjustSize();
    return mark;
}

} // namespace

// The order of the steps matters. The cards need _canvas and _scroll; the zoom bar and the mark
// are made after the scroll area and so stack above it. _resolveSelectionBoard() comes after both,
// since it may call _placeLayers(), which uses them without a null check.
ExaminationDetails::ExaminationDetails(bool showInvisible, QList<ExaminationFile> files,
                                       std::function<void()> onOpenWorkdesk, std::function<void(int)> onFilesRestored,
                                       QWidget* parent)
    : QWidget(parent), _showInvisible(showInvisible), _files(std::move(files)),
      _onOpenWorkdesk(std::move(onOpenWorkdesk)), _onFilesRestored(std::move(onFilesRestored)),
      _crossAxisCount(ArchiveGridRule::storedColumns())
{
    setObjectName(QStringLiteral("examinationDetails"));
    setFocusPolicy(Qt::StrongFocus);

    _scroll = ArchiveGrid::makeScrollArea(this);
    _canvas = new ArchiveGridCanvas();
    _scroll->setWidget(_canvas);
    _buildImageGrid();

    _zoomBar = new ArchiveZoomBar([this] { resizeBigger(); }, [this] { resizeSmaller(); }, this);
    _deletedMark = makeDeletedMark(this);
    _deletedMark->setVisible(_showInvisible);

    SelectedImageStorage& selection = SelectedImageStorage::instance();
    connect(&selection, &SelectedImageStorage::selectionCountChanged, this, [this] {
        _refreshSelectionLook();
        _resolveSelectionBoard();
    });
    _resolveSelectionBoard();
    new ZoomKeyWatcher(this, [this](bool held) { _zoomKeyHeld = held; });
    // Waits for the event loop, so the focus is asked for only after the constructor and its
    // caller are done.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

ExaminationDetails::~ExaminationDetails()
{
    // The cards outlive this object's members by a moment: they call nothing back.
    ArchiveGrid::detachCards(_cards);
    // Copies handed to other programs from this grid are no longer needed.
    ImageOpener::clearTemp();
}

// Throws away the old cards and makes one per file in the order of _files, which sets up the
// shared index the other methods count on. The look and the geometry come last because both walk
// the finished list.
void ExaminationDetails::_buildImageGrid()
{
    qDeleteAll(_cards);
    _cards.clear();
    const ArchiveCard::Look look{.showCategory = true, .dimDeleted = true, .handCursor = true};
    for (int i = 0; i < _files.size(); ++i) {
        auto* card = new ArchiveCard(_files[i], isSelected(i), look, _canvas);
        // The cards take no focus, so a click leaves it on the grid, where the key handlers are.
        card->setFocusPolicy(Qt::NoFocus);
        // The callbacks hold the card and look up its position when they run, so they do not
        // depend on an index fixed at creation.
        card->onClicked = [this, card] { toggle(static_cast<int>(_cards.indexOf(card))); };
        card->onContextMenu = [this, card](const QPoint& pos) { openMenu(static_cast<int>(_cards.indexOf(card)), pos); };
        card->onHover = [this, card](bool inside) {
            const int position = static_cast<int>(_cards.indexOf(card));
            // A card that is left clears the hover only while it is still the hovered one. Going
            // from card 3 to card 4, the "entered 4" may come before the "left 3"; the late
            // message then finds _hoveredIndex at 4 and changes nothing.
            if (inside)
                _setHovered(position);
            else if (_hoveredIndex == position)
                _setHovered(-1);
        };
        _canvas->addCard(card);
        _cards.append(card);
    }
    _refreshSelectionLook();
    _layoutGrid();
}

// Sizes the canvas and puts each card into its cell; no card is made or deleted, so it can run on
// every resize and zoom step.
void ExaminationDetails::_layoutGrid()
{
    // At least 1, so that the grid rule never gets a width of zero while the viewport has no size
    // yet.
    const int width = std::max(1, _scroll->viewport()->width());
    const int height = ArchiveGridRule::contentHeight(static_cast<int>(_cards.size()), width, _crossAxisCount, kMargin);
    // The canvas fills at least the viewport: content 300 high in a viewport of 800 gives a canvas
    // of 800, content 1200 high gives 1200 and scrolls.
    _canvas->resize(width, std::max(height, _scroll->viewport()->height()));
    for (int i = 0; i < _cards.size(); ++i)
        _cards[i]->setGeometry(ArchiveGridRule::cellRect(i, width, _crossAxisCount, kMargin));
    _canvas->update();
}

// Puts the floating parts over the scroll area, which covers the whole widget. The mark's edges
// stay 15 from the right and 10 from the bottom: a mark 300 wide in a widget 1000 wide starts at x
// = 685.
void ExaminationDetails::_placeLayers()
{
    _scroll->setGeometry(rect());
    _zoomBar->placeIn(size());
    _deletedMark->move(width() - 15 - _deletedMark->width(), height() - 10 - _deletedMark->height());
    _deletedMark->raise();
    ArchiveGrid::placeBoard(_board, height());
}

void ExaminationDetails::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layers go first, because _layoutGrid() measures the viewport and that follows the
    // geometry given to the scroll area here.
    _placeLayers();
    _layoutGrid();
}

// Only a step that stepColumns() answers with true needs a new layout; at the end of the range the
// cards stay where they are.
void ExaminationDetails::resizeSmaller()
{
    if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::smaller(_crossAxisCount)))
        _layoutGrid();
}

void ExaminationDetails::resizeBigger()
{
    if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::bigger(_crossAxisCount)))
        _layoutGrid();
}

// Looks the file up by its id, not by its position. A position outside the list counts as not
// selected.
bool ExaminationDetails::isSelected(int position) const
{
    if (position < 0 || position >= _files.size())
        return false;
    return SelectedImageStorage::instance().contains(_files[position].id);
}

bool ExaminationDetails::isAllSelected() const
{
    return ArchiveGrid::allSelected(_files);
}

// Marks the file's folder as wholly selected once the last missing file has been added; while one
// file is still unselected it does nothing.
void ExaminationDetails::_markWholeIfAll(const ExaminationFile& file)
{
    if (isAllSelected())
        SelectedImageStorage::instance().markFolder(file.folderId);
}

void ExaminationDetails::toggle(int position)
{
    ArchiveGrid::toggle(_files, position);
}

// Keeps at most one card hovered, -1 meaning none. An unchanged position returns early and spares
// a pass over all cards.
void ExaminationDetails::_setHovered(int position)
{
    if (_hoveredIndex == position)
        return;
    _hoveredIndex = position;
    _refreshSelectionLook();
}

// Derives each card's look from the storage, the card's own file and _hoveredIndex. As it reads
// card->file() and not _files, a changed file must be put into its card before this runs.
void ExaminationDetails::_refreshSelectionLook()
{
    const SelectedImageStorage& selection = SelectedImageStorage::instance();
    for (int i = 0; i < _cards.size(); ++i) {
        ArchiveCard* card = _cards[i];
        const bool selected = selection.contains(card->file().id);
        card->setSelected(selected, true);
        card->setElevation(ArchiveGridRule::examinationElevation(card->file().isVisible, selected, i == _hoveredIndex));
    }
}

void ExaminationDetails::_resolveSelectionBoard()
{
    // Placing is needed only when resolveBoard() answers true; otherwise the layers stay where
    // they are.
    if (ArchiveGrid::resolveBoard(_board, this, _onOpenWorkdesk, [this] { restoreSelected(); }))
        _placeLayers();
}

void ExaminationDetails::_openWorkdeskLater(int position, bool wasUnselected)
{
    // value() yields a default-made file for a position outside the list, where operator[] would
    // be out of bounds.
    ArchiveGrid::openWorkdeskLater(this, _files.value(position), wasUnselected, _onOpenWorkdesk);
}

// Builds the entries from the state at the moment of the click: a visible file gets selection,
// work desk and properties, a deleted one restore and properties.
void ExaminationDetails::openMenu(int position, const QPoint& globalPos)
{
    if (position < 0 || position >= _files.size())
        return;
    // A copy, since the actions run later, when _files may have changed. The same goes for
    // wasUnselected, which keeps how the file stood before the menu touched the selection.
    const ExaminationFile file = _files[position];
    const bool wasUnselected = !isSelected(position);
    QPointer<ExaminationDetails> self(this);
    QList<FloatingMenu::Entry> entries;
    // The menu lives on the window's layer; every action checks that the grid is still there.
    auto menuRef = std::make_shared<QPointer<FloatingMenu>>();
    const auto close = ArchiveGrid::closer(menuRef);
    const FloatingMenu::Entry properties = ArchiveGrid::propertiesEntry(self, close, file);
    if (file.isVisible) {
        if (isSelected(position)) {
            entries.append({QStringLiteral("remove"), QStringLiteral("Nicht auswählen"), [self, close, file] {
                                if (self)
                                    SelectedImageStorage::instance().remove(file);
                                close();
                            }});
        } else {
            entries.append({QStringLiteral("check"), QStringLiteral("Auswählen"), [self, close, file] {
                                if (self) {
                                    SelectedImageStorage::instance().add(file);
                                    // The folder is marked only if the id really is in the
                                    // selection after add().
                                    if (SelectedImageStorage::instance().contains(file.id))
                                        self->_markWholeIfAll(file);
                                }
                                close();
                            }});
        }
        if (isAllSelected()) {
            entries.append({QStringLiteral("remove_done"), QStringLiteral("Untersuchung nicht auswählen"),
                            [self, close] {
                                if (self)
                                    SelectedImageStorage::instance().removeAll(self->_files);
                                close();
                            }});
        } else {
            entries.append({QStringLiteral("checklist"), QStringLiteral("Untersuchung auswählen"), [self, close] {
                                if (self)
                                    SelectedImageStorage::instance().addAll(self->_files);
                                close();
                            }});
        }
        entries.append(ArchiveGrid::workdeskEntry(self, close, file, wasUnselected, [self, position, wasUnselected] {
            self->_openWorkdeskLater(position, wasUnselected);
        }));
        entries.append(properties);
    } else {
        // With two or more files selected the entry restores the whole selection. With none or one
        // it restores the clicked file, even if the one selected is another.
        if (SelectedImageStorage::instance().selectionCount() > 1) {
            entries.append({QStringLiteral("restart_alt"), QStringLiteral("Ausgewählte wiederherstellen"),
                            [self, close] {
                                close();
                                if (self)
                                    self->restoreSelected();
                            }});
        } else {
            entries.append({QStringLiteral("restart_alt"), QStringLiteral("Wiederherstellen"),
                            [self, close, position] {
                                close();
                                if (self)
                                    self->restoreOne(position);
                            },
                            ArchiveGrid::previewSelect(self, file),
                            ArchiveGrid::previewUnselect(self, file, wasUnselected)});
        }
        entries.append(properties);
    }
    *menuRef = FloatingMenu::open(this, globalPos, entries);
}

// Starts the restore and returns at once; the watcher, a child of the grid, brings the answer
// back. If the grid goes first, the watcher goes with it and the handler does not run.
void ExaminationDetails::restoreOne(int position)
{
    if (position < 0 || position >= _files.size())
        return;
    const ExaminationFile file = _files[position];
    auto* watcher = new QFutureWatcher<std::optional<ExaminationFile>>(this);
    // Connected before setFuture(), so that a future which is already finished still reaches the
    // handler.
    connect(watcher, &QFutureWatcher<std::optional<ExaminationFile>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        std::optional<ExaminationFile> record;
        // A future that failed or was cancelled may hold no result; asking it for one without this
        // check would not be valid.
        if (watcher->future().resultCount() > 0)
            record = watcher->future().result();
        if (!record)
            return; // logged by the selection; the card stays deleted, the selection as it was
        SelectedImageStorage::instance().clear();
        // Must stay the last step: the owner's callback inside may replace this grid.
        _applyRestored({*record});
    });
    watcher->setFuture(SelectedImageStorage::instance().restore(file));
}

void ExaminationDetails::restoreSelected()
{
    ArchiveGrid::restoreSelected(this, [this](const QList<ExaminationFile>& restored) { _applyRestored(restored); });
}

// Puts the records into _files and brings the cards into line with it. Records of which none
// belongs to this grid give a count of 0, and the owner is then not told.
void ExaminationDetails::_applyRestored(const QList<ExaminationFile>& restored)
{
    const int put = ArchiveGridRule::putRestored(_files, restored);
    for (int i = 0; i < _cards.size() && i < _files.size(); ++i) {
        // Only cards whose file differs in id or visibility get it anew; the others keep what they
        // show.
        if (!(_cards[i]->file().id == _files[i].id) || _cards[i]->file().isVisible != _files[i].isVisible)
            _cards[i]->setFile(_files[i]);
    }
    _refreshSelectionLook();
    // The list may make a new grid in its answer: nothing of this one is used after it.
    if (put > 0 && _onFilesRestored)
        _onFilesRestored(put);
}

void ExaminationDetails::showProperties(int position)
{
    if (position >= 0 && position < _files.size())
        ExaminationItem::show(this, _files[position]);
}

ArchiveCard* ExaminationDetails::card(int position) const
{
    return position >= 0 && position < _cards.size() ? _cards[position] : nullptr;
}

bool ExaminationDetails::eventFilter(QObject* watched, QEvent* event)
{
    // Watches the viewport, not this widget: the viewport receives the wheel, and its width can
    // change without a resize of the grid, for instance when a scroll bar appears.
    if (watched == _scroll->viewport()) {
        if (event->type() == QEvent::Wheel && _zoomKeyHeld) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::wheelStep(_crossAxisCount, dy)))
                _layoutGrid();
            // The grid scrolls as well.
        } else if (event->type() == QEvent::Resize) {
            _layoutGrid();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExaminationDetails::keyPressEvent(QKeyEvent* event)
{
    // The zoom key is followed by the ZoomKeyWatcher, wherever the focus is.
    if (ArchiveGrid::acceptZoomKey(event))
        return;
    // Other keys go to QWidget, which leaves those it does not use to the parent.
    QWidget::keyPressEvent(event);
}

void ExaminationDetails::keyReleaseEvent(QKeyEvent* event)
{
    if (ArchiveGrid::acceptZoomKey(event))
        return;
    QWidget::keyReleaseEvent(event);
}
