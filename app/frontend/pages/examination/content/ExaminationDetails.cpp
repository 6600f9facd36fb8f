#include "frontend/pages/examination/content/ExaminationDetails.h"

#include "backend/SelectedImageStorage.h"
#include "backend/export/ImageOpener.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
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
    mark->adjustSize();
    return mark;
}

} // namespace

ExaminationDetails::ExaminationDetails(bool showInvisible, QList<ExaminationFile> files,
                                       std::function<void()> onOpenWorkdesk, std::function<void(int)> onFilesRestored,
                                       QWidget* parent)
    : QWidget(parent), _showInvisible(showInvisible), _files(std::move(files)),
      _onOpenWorkdesk(std::move(onOpenWorkdesk)), _onFilesRestored(std::move(onFilesRestored)),
      _crossAxisCount(ArchiveGridRule::storedColumns())
{
    setObjectName(QStringLiteral("examinationDetails"));
    setFocusPolicy(Qt::StrongFocus);

    _scroll = new SmoothScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setAnimated(Config::instance().animations_activated);
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->installEventFilter(this);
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
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

ExaminationDetails::~ExaminationDetails()
{
    // The cards outlive this object's members by a moment: they call nothing back.
    for (ArchiveCard* card : std::as_const(_cards)) {
        card->onClicked = nullptr;
        card->onContextMenu = nullptr;
        card->onHover = nullptr;
    }
    // Copies handed to other programs from this grid are no longer needed.
    ImageOpener::clearTemp();
}

void ExaminationDetails::_buildImageGrid()
{
    qDeleteAll(_cards);
    _cards.clear();
    const ArchiveCard::Look look{.showCategory = true, .dimDeleted = true, .handCursor = true};
    for (int i = 0; i < _files.size(); ++i) {
        auto* card = new ArchiveCard(_files[i], isSelected(i), look, _canvas);
        card->setFocusPolicy(Qt::NoFocus);
        card->onClicked = [this, card] { toggle(static_cast<int>(_cards.indexOf(card))); };
        card->onContextMenu = [this, card](const QPoint& pos) { openMenu(static_cast<int>(_cards.indexOf(card)), pos); };
        card->onHover = [this, card](bool inside) {
            const int position = static_cast<int>(_cards.indexOf(card));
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

void ExaminationDetails::_layoutGrid()
{
    const int width = std::max(1, _scroll->viewport()->width());
    const int height = ArchiveGridRule::contentHeight(static_cast<int>(_cards.size()), width, _crossAxisCount, kMargin);
    _canvas->resize(width, std::max(height, _scroll->viewport()->height()));
    for (int i = 0; i < _cards.size(); ++i)
        _cards[i]->setGeometry(ArchiveGridRule::cellRect(i, width, _crossAxisCount, kMargin));
    _canvas->update();
}

void ExaminationDetails::_placeLayers()
{
    _scroll->setGeometry(rect());
    _zoomBar->placeIn(size());
    _deletedMark->move(width() - 15 - _deletedMark->width(), height() - 10 - _deletedMark->height());
    _deletedMark->raise();
    if (_board) {
        _board->move(SelectionBoard::kLeft - SelectionBoard::kShadowMargin,
                     height() - SelectionBoard::kBottom - _board->height() + SelectionBoard::kShadowMargin);
        _board->raise();
    }
}

void ExaminationDetails::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeLayers();
    _layoutGrid();
}

void ExaminationDetails::resizeSmaller()
{
    if (const std::optional<int> next = ArchiveGridRule::smaller(_crossAxisCount)) {
        ArchiveGridRule::storeColumns(*next);
        _crossAxisCount = *next;
        _layoutGrid();
    }
}

void ExaminationDetails::resizeBigger()
{
    if (const std::optional<int> next = ArchiveGridRule::bigger(_crossAxisCount)) {
        ArchiveGridRule::storeColumns(*next);
        _crossAxisCount = *next;
        _layoutGrid();
    }
}

bool ExaminationDetails::isSelected(int position) const
{
    if (position < 0 || position >= _files.size())
        return false;
    return SelectedImageStorage::instance().contains(_files[position].id);
}

bool ExaminationDetails::isAllSelected() const
{
    const SelectedImageStorage& selection = SelectedImageStorage::instance();
    return std::all_of(_files.cbegin(), _files.cend(),
                       [&selection](const ExaminationFile& f) { return selection.contains(f.id); });
}

void ExaminationDetails::_markWholeIfAll(const ExaminationFile& file)
{
    if (isAllSelected())
        SelectedImageStorage::instance().markFolder(file.folderId);
}

void ExaminationDetails::toggle(int position)
{
    if (position < 0 || position >= _files.size())
        return;
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    const ExaminationFile file = _files[position];
    if (selection.contains(file.id)) {
        selection.remove(file);
        return;
    }
    selection.add(file);
    if (selection.contains(file.id))
        _markWholeIfAll(file);
}

void ExaminationDetails::_setHovered(int position)
{
    if (_hoveredIndex == position)
        return;
    _hoveredIndex = position;
    _refreshSelectionLook();
}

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
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    if (_board) {
        _board->hide();
        _board->deleteLater();
        _board = nullptr;
    }
    const int count = selection.selectionCount();
    if (count == 0)
        return;
    _board = new SelectionBoard(count, selection.containsOnlyDeletedElements(), _onOpenWorkdesk,
                                [this] { restoreSelected(); }, this);
    _board->show();
    _placeLayers();
}

void ExaminationDetails::_openWorkdeskLater(int position, bool wasUnselected)
{
    const ExaminationFile file = _files.value(position);
    QTimer::singleShot(kWorkdeskDelayMs, this, [this, file, wasUnselected] {
        if (wasUnselected)
            SelectedImageStorage::instance().add(file);
        if (_onOpenWorkdesk)
            _onOpenWorkdesk();
    });
}

void ExaminationDetails::openMenu(int position, const QPoint& globalPos)
{
    if (position < 0 || position >= _files.size())
        return;
    const ExaminationFile file = _files[position];
    const bool wasUnselected = !isSelected(position);
    QPointer<ExaminationDetails> self(this);
    QList<FloatingMenu::Entry> entries;
    // The menu lives on the window's layer; every action checks that the grid is still there.
    auto menuRef = std::make_shared<QPointer<FloatingMenu>>();
    auto close = [menuRef] {
        if (*menuRef)
            (*menuRef)->closeMenu();
    };
    auto properties = FloatingMenu::Entry{QStringLiteral("info"), QStringLiteral("Eigenschaften"), [self, close, file] {
                                              close();
                                              if (self)
                                                  ExaminationItem::show(self, file);
                                          }};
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
        entries.append({QStringLiteral("view_carousel"), QStringLiteral("Workdesk öffnen"),
                        [self, close, position, wasUnselected] {
                            close();
                            if (self)
                                self->_openWorkdeskLater(position, wasUnselected);
                        },
                        [self, file] {
                            if (self && !SelectedImageStorage::instance().contains(file.id))
                                SelectedImageStorage::instance().add(file);
                        },
                        [self, file, wasUnselected] {
                            if (self && wasUnselected)
                                SelectedImageStorage::instance().remove(file);
                        }});
        entries.append(properties);
    } else {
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
                            [self, file] {
                                if (self && !SelectedImageStorage::instance().contains(file.id))
                                    SelectedImageStorage::instance().add(file);
                            },
                            [self, file, wasUnselected] {
                                if (self && wasUnselected)
                                    SelectedImageStorage::instance().remove(file);
                            }});
        }
        entries.append(properties);
    }
    *menuRef = FloatingMenu::open(this, globalPos, entries);
}

void ExaminationDetails::restoreOne(int position)
{
    if (position < 0 || position >= _files.size())
        return;
    const ExaminationFile file = _files[position];
    auto* watcher = new QFutureWatcher<std::optional<ExaminationFile>>(this);
    connect(watcher, &QFutureWatcher<std::optional<ExaminationFile>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        std::optional<ExaminationFile> record;
        if (watcher->future().resultCount() > 0)
            record = watcher->future().result();
        if (!record)
            return; // logged by the selection; the card stays deleted, the selection as it was
        SelectedImageStorage::instance().clear();
        _applyRestored({*record});
    });
    watcher->setFuture(SelectedImageStorage::instance().restore(file));
}

void ExaminationDetails::restoreSelected()
{
    auto* watcher = new QFutureWatcher<QList<ExaminationFile>>(this);
    connect(watcher, &QFutureWatcher<QList<ExaminationFile>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        QList<ExaminationFile> restored;
        if (watcher->future().resultCount() > 0)
            restored = watcher->future().result();
        _applyRestored(restored);
    });
    watcher->setFuture(SelectedImageStorage::instance().restoreAll());
}

void ExaminationDetails::_applyRestored(const QList<ExaminationFile>& restored)
{
    const int put = ArchiveGridRule::putRestored(_files, restored);
    for (int i = 0; i < _cards.size() && i < _files.size(); ++i) {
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

bool ExaminationDetails::isZoomKey(const QKeyEvent* event)
{
    return ArchiveGridRule::isZoomKey(event->key(), event->nativeVirtualKey());
}

bool ExaminationDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport()) {
        if (event->type() == QEvent::Wheel && _zoomKeyHeld) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (const std::optional<int> next = ArchiveGridRule::wheelStep(_crossAxisCount, wheel->angleDelta().y())) {
                if (*next < _crossAxisCount)
                    resizeSmaller();
                else
                    resizeBigger();
            }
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
    if (isZoomKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExaminationDetails::keyReleaseEvent(QKeyEvent* event)
{
    if (isZoomKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}
