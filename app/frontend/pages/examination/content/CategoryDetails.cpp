/*
 * Shows groups of files as headings with card grids in one scroll area and keeps them in step with
 * the shared selection. _build makes the widgets once, and _layoutGroups places them again after a
 * resize or a change of the column count. Clicks and menus change SelectedImageStorage, whose
 * count signal brings the change back to the cards and the selection board. _groups and _widgets
 * run in parallel: the same group index and card position must mean the same file in both, since
 * clicks, menus and restoring rely on it.
 */
#include "frontend/pages/examination/content/CategoryDetails.h"

#include "backend/SelectedImageStorage.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ArchiveGrid.h"
#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/ArchiveZoomBar.h"
#include "frontend/pages/examination/content/ExaminationItem.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/examination/content/ZoomKeyWatcher.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/Config.h"
#include "helpers/FloatingMenu.h"
#include "platform/NativeClipboard.h"
#include "platform/Platform.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>

#include <memory>
#include <utility>

namespace {
constexpr int kHeadingTop = 35;
constexpr int kHeadingLeft = 25;
} // namespace

CategoryDetails::CategoryDetails(QList<CategoryGroup> groups, std::function<void()> onOpenWorkdesk, QWidget* parent)
    : QWidget(parent), _groups(std::move(groups)), _onOpenWorkdesk(std::move(onOpenWorkdesk)),
      _crossAxisCount(ArchiveGridRule::storedColumns())
{
    setObjectName(QStringLiteral("categoryDetails"));
    setFocusPolicy(Qt::StrongFocus);
    _scroll = ArchiveGrid::makeScrollArea(this);
    _content = new QWidget();
    _content->setObjectName(QStringLiteral("categoryDetailsContent"));
    _content->setAutoFillBackground(true);
    QPalette pal = _content->palette();
    pal.setColor(QPalette::Window, ArchiveCard::gridBackground());
    _content->setPalette(pal);
    _scroll->setWidget(_content);
    // _scroll and _content have to exist by now: the headings and canvases become children of
    // _content, and eventFilter, which _build installs on the headings, reads _scroll.
    _build();

    // Zooming out means more columns, so the first callback is resizeBigger and the second
    // resizeSmaller.
    _zoomBar = new ArchiveZoomBar([this] { resizeBigger(); }, [this] { resizeSmaller(); }, this);
    connect(&SelectedImageStorage::instance(), &SelectedImageStorage::selectionCountChanged, this, [this] {
        _refreshSelectionLook();
        _resolveSelectionBoard();
    });
    // A selection may exist before this view does, so the board is resolved once without waiting
    // for a signal. This has to follow the creation of _zoomBar, because _placeLayers uses it.
    _resolveSelectionBoard();
    // The watcher only records whether the key is held; eventFilter reads the flag when a wheel
    // event arrives.
    new ZoomKeyWatcher(this, [this](bool held) { _zoomKeyHeld = held; });
    // Focus is taken on the next pass of the event loop, after the caller has had the chance to
    // put the new widget into its layout and show it.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

CategoryDetails::~CategoryDetails()
{
    // Child widgets are deleted by the QWidget base after this body, so the card pointers are
    // still usable here.
    for (const GroupWidgets& w : std::as_const(_widgets))
        ArchiveGrid::detachCards(w.cards);
}

void CategoryDetails::_build()
{
    const ArchiveCard::Look look{.showCategory = false, .dimDeleted = true, .handCursor = false};
    QFont headingFont = Config::h4().font;
    headingFont.setBold(true);
    for (int g = 0; g < _groups.size(); ++g) {
        GroupWidgets w;
        w.heading = new QLabel(_groups[g].title, _content);
        w.heading->setObjectName(QStringLiteral("categoryHeading"));
        // The title comes from the reply; plain text keeps any markup in it from being
        // interpreted.
        w.heading->setTextFormat(Qt::PlainText);
        w.heading->setFont(headingFont);
        w.heading->setStyleSheet(QStringLiteral("color: #999999;"));
        w.heading->setContextMenuPolicy(Qt::DefaultContextMenu);
        w.heading->installEventFilter(this);
        w.canvas = new ArchiveGridCanvas(_content);
        for (int i = 0; i < _groups[g].files.size(); ++i) {
            const ExaminationFile& file = _groups[g].files[i];
            auto* card = new ArchiveCard(file, isSelected(file.id), look, w.canvas);
            card->setFocusPolicy(Qt::NoFocus);
            // The position is looked up at the click through the card itself. _widgets[g] does not
            // exist yet while this loop runs, but it does before a click can arrive. A card that
            // is not found gives -1, which toggle and openMenu reject.
            card->onClicked = [this, g, card] { toggle(g, static_cast<int>(_widgets[g].cards.indexOf(card))); };
            card->onContextMenu = [this, g, card](const QPoint& pos) {
                openMenu(g, static_cast<int>(_widgets[g].cards.indexOf(card)), pos);
            };
            w.canvas->addCard(card);
            w.cards.append(card);
        }
        _widgets.append(w);
    }
    _refreshSelectionLook();
}

// Stacks the groups from top to bottom with a running y. With a heading 20 high and a grid of 300,
// the first canvas starts at 35 + 20 = 55 and the next heading at 55 + 300 + 35 = 390. Call it
// after each change of the column count or of the viewport's width.
void CategoryDetails::_layoutGroups()
{
    const int width = std::max(1, _scroll->viewport()->width());
    int y = 0;
    for (GroupWidgets& w : _widgets) {
        y += kHeadingTop;
        w.heading->adjustSize();
        w.heading->move(kHeadingLeft, y);
        y += w.heading->height();
        const int count = static_cast<int>(w.cards.size());
        // An empty group gets a canvas of height 0, so its heading stays and the next group
        // follows directly.
        const int h = count == 0 ? 0 : ArchiveGridRule::contentHeight(count, width, _crossAxisCount, kMargin);
        w.canvas->setGeometry(0, y, width, h);
        for (int i = 0; i < count; ++i)
            w.cards[i]->setGeometry(ArchiveGridRule::cellRect(i, width, _crossAxisCount, kMargin));
        y += h;
    }
    // The content is at least as tall as the viewport, so its background also fills the space
    // below a short list.
    _content->resize(width, std::max(y + kMargin, _scroll->viewport()->height()));
}

void CategoryDetails::_placeLayers()
{
    _scroll->setGeometry(rect());
    _zoomBar->placeIn(size());
    ArchiveGrid::placeBoard(_board, height());
}

void CategoryDetails::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scroll area is sized first because _layoutGroups takes its width from the viewport.
    _placeLayers();
    _layoutGroups();
}

void CategoryDetails::resizeSmaller()
{
    // At 2 columns smaller gives no value. The cells are laid out again only when stepColumns
    // reports true.
    if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::smaller(_crossAxisCount)))
        _layoutGroups();
}

void CategoryDetails::resizeBigger()
{
    if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::bigger(_crossAxisCount)))
        _layoutGroups();
}

bool CategoryDetails::isSelected(const GraphQLNumber& fileId) const
{
    return SelectedImageStorage::instance().contains(fileId);
}

bool CategoryDetails::isAllSelected(const QList<ExaminationFile>& files) const
{
    return ArchiveGrid::allSelected(files);
}

// Reads each card's state anew from the storage instead of tracking changes, so it can be called
// at any time and as often as needed.
void CategoryDetails::_refreshSelectionLook()
{
    for (GroupWidgets& w : _widgets) {
        for (ArchiveCard* card : std::as_const(w.cards)) {
            const bool selected = isSelected(card->file().id);
            card->setSelected(selected, true);
            card->setElevation(ArchiveGridRule::categoryElevation(selected));
        }
    }
}

void CategoryDetails::_resolveSelectionBoard()
{
    // The board is placed again only when resolveBoard returns true; _board is a QPointer and
    // becomes null by itself when the board is deleted.
    if (ArchiveGrid::resolveBoard(_board, this, _onOpenWorkdesk, [this] { restoreSelected(); }))
        _placeLayers();
}

void CategoryDetails::toggle(int group, int position)
{
    if (group < 0 || group >= _groups.size() || position < 0 || position >= _groups[group].files.size())
        return;
    ArchiveGrid::toggle(_groups[group].files, position);
    _refreshSelectionLook();
}

void CategoryDetails::openMenu(int group, int position, const QPoint& globalPos)
{
    if (group < 0 || group >= _groups.size() || position < 0 || position >= _groups[group].files.size())
        return;
    // The menu entries work on a copy of the file, since restoreSelected may replace the record in
    // _groups while the menu is open. The choice between selecting and deselecting is likewise
    // fixed at opening.
    const ExaminationFile file = _groups[group].files[position];
    const bool wasUnselected = !isSelected(file.id);
    QPointer<CategoryDetails> self(this);
    // The entries need a way to close the menu before it exists, so they share a holder that is
    // filled once open has returned.
    auto menuRef = std::make_shared<QPointer<FloatingMenu>>();
    const auto close = ArchiveGrid::closer(menuRef);
    QList<FloatingMenu::Entry> entries;
    if (wasUnselected) {
        entries.append({QStringLiteral("check"), QStringLiteral("Auswählen"), [self, close, file] {
                            if (self) {
                                SelectedImageStorage::instance().add(file);
                                self->_refreshSelectionLook();
                            }
                            close();
                        }});
    } else {
        entries.append({QStringLiteral("remove"), QStringLiteral("Nicht auswählen"), [self, close, file] {
                            if (self) {
                                SelectedImageStorage::instance().remove(file);
                                self->_refreshSelectionLook();
                            }
                            close();
                        }});
    }
    entries.append(ArchiveGrid::workdeskEntry(self, close, file, wasUnselected, [self, file, wasUnselected] {
        ArchiveGrid::openWorkdeskLater(self, file, wasUnselected, self->_onOpenWorkdesk);
    }));
    entries.append(ArchiveGrid::propertiesEntry(self, close, file));
    *menuRef = FloatingMenu::open(this, globalPos, entries);
}

void CategoryDetails::openHeadingMenu(int group, const QPoint& globalPos)
{
    if (group < 0 || group >= _groups.size())
        return;
    QPointer<CategoryDetails> self(this);
    auto menuRef = std::make_shared<QPointer<FloatingMenu>>();
    const auto close = ArchiveGrid::closer(menuRef);
    QList<FloatingMenu::Entry> entries;
    entries.append({QStringLiteral("content_copy"), QStringLiteral("Name kopieren"), [self, close, group] {
                        close();
                        if (self)
                            self->copyName(group);
                    }});
    const QList<ExaminationFile> files = _groups[group].files;
    const bool hasFiles = !files.isEmpty();
    // The group counts as marked when the storage contains the folder of its first file. The
    // lambda holds its own copy of the files and serves both the click and the live update of the
    // entry.
    auto marked = [files] {
        return !files.isEmpty() && SelectedImageStorage::instance().containsFolder(files.first().folderId);
    };
    if (hasFiles) {
        // The entry follows the whole-selection marks while the menu is open
        // and acts on the mark as it is at the click.
        const bool isMarked = marked();
        entries.append({isMarked ? QStringLiteral("remove_done") : QStringLiteral("checklist"),
                        isMarked ? QStringLiteral("Untersuchung nicht auswählen")
                                 : QStringLiteral("Untersuchung auswählen"),
                        [self, close, files, marked] {
                            close();
                            if (!self)
                                return;
                            if (marked())
                                SelectedImageStorage::instance().removeAll(files);
                            else
                                SelectedImageStorage::instance().addAll(files);
                            self->_refreshSelectionLook();
                        }});
    }
    FloatingMenu* menu = FloatingMenu::open(this, globalPos, entries);
    *menuRef = menu;
    // Without files there is no second entry to update. With the menu as context object the
    // connection ends when the menu is destroyed.
    if (menu && hasFiles) {
        connect(&SelectedImageStorage::instance(), &SelectedImageStorage::selectedFolderIdsChanged, menu,
                [menu, marked] {
                    const bool m = marked();
                    // Index 1 relies on the copy entry being first; an entry inserted before this
                    // one needs the number changed.
                    menu->setEntry(1, m ? QStringLiteral("remove_done") : QStringLiteral("checklist"),
                                   m ? QStringLiteral("Untersuchung nicht auswählen")
                                     : QStringLiteral("Untersuchung auswählen"));
                });
    }
}

void CategoryDetails::copyName(int group)
{
    if (group < 0 || group >= _groups.size())
        return;
    const QString name = _groups[group].title;
    // The platform's own clipboard comes first, and Qt's is used only when the platform offers
    // none.
    if (NativeClipboard* clipboard = Platform::clipboard())
        clipboard->writeText(name);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(name);
    SettingsSnackBar::show(this, copiedText(name), kCopiedMessageMs, 10);
}

void CategoryDetails::restoreSelected()
{
    ArchiveGrid::restoreSelected(this, [this](const QList<ExaminationFile>& restored) {
        for (int g = 0; g < _groups.size(); ++g) {
            // Restored records keep their positions, so cards and files still match by index. If
            // one of five files is replaced, all five cards of the group receive their file again;
            // a group with no replacement is left alone.
            if (ArchiveGridRule::putRestored(_groups[g].files, restored) == 0)
                continue;
            for (int i = 0; i < _widgets[g].cards.size(); ++i)
                _widgets[g].cards[i]->setFile(_groups[g].files[i]);
        }
        _refreshSelectionLook();
    });
}

ArchiveCard* CategoryDetails::card(int group, int position) const
{
    if (group < 0 || group >= _widgets.size())
        return nullptr;
    // QList::value covers a position out of range, negative ones included, and returns null.
    return _widgets[group].cards.value(position, nullptr);
}

QLabel* CategoryDetails::heading(int group) const
{
    return group >= 0 && group < _widgets.size() ? _widgets[group].heading : nullptr;
}

bool CategoryDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport()) {
        if (event->type() == QEvent::Wheel && _zoomKeyHeld) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // From 4 columns, a dy of 120 asks for 3 and a dy of -120 for 5.
            if (ArchiveGrid::stepColumns(_crossAxisCount, ArchiveGridRule::wheelStep(_crossAxisCount, dy)))
                _layoutGroups();
        } else if (event->type() == QEvent::Resize) {
            // The viewport can change its width while this widget keeps its size, for example when
            // a scroll bar appears, so resizeEvent alone is not enough.
            _layoutGroups();
        }
    } else if (event->type() == QEvent::ContextMenu) {
        for (int g = 0; g < _widgets.size(); ++g) {
            if (_widgets[g].heading == watched) {
                openHeadingMenu(g, static_cast<QContextMenuEvent*>(event)->globalPos());
                // The event ends here, so a right click on a heading opens no further menu.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CategoryDetails::keyPressEvent(QKeyEvent* event)
{
    if (ArchiveGrid::acceptZoomKey(event))
        return;
    // The base class ignores keys it does not handle, which lets them travel on to the parent
    // widgets.
    QWidget::keyPressEvent(event);
}

void CategoryDetails::keyReleaseEvent(QKeyEvent* event)
{
    if (ArchiveGrid::acceptZoomKey(event))
        return;
    QWidget::keyReleaseEvent(event);
}
