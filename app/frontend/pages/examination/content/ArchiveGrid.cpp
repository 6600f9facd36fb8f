#include "frontend/pages/examination/content/ArchiveGrid.h"

#include "backend/SelectedImageStorage.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/ExaminationItem.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/Config.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

SmoothScrollArea* ArchiveGrid::makeScrollArea(QWidget* owner)
{
    auto* scroll = new SmoothScrollArea(owner);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAnimated(Config::instance().animations_activated);
    scroll->setWidgetResizable(false);
    scroll->viewport()->installEventFilter(owner);
    return scroll;
}

void ArchiveGrid::detachCards(const QList<ArchiveCard*>& cards)
{
    for (ArchiveCard* card : cards) {
        card->onClicked = nullptr;
        card->onContextMenu = nullptr;
        card->onHover = nullptr;
    }
}

void ArchiveGrid::placeBoard(SelectionBoard* board, int height)
{
    if (!board)
        return;
    board->move(SelectionBoard::kLeft - SelectionBoard::kShadowMargin,
                height - SelectionBoard::kBottom - board->height() + SelectionBoard::kShadowMargin);
    board->raise();
}

bool ArchiveGrid::resolveBoard(QPointer<SelectionBoard>& board, QWidget* owner,
                               const std::function<void()>& onOpenWorkdesk, std::function<void()> onRestore)
{
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    if (board) {
        board->hide();
        board->deleteLater();
        board = nullptr;
    }
    const int count = selection.selectionCount();
    if (count == 0)
        return false;
    board = new SelectionBoard(count, selection.containsOnlyDeletedElements(), onOpenWorkdesk, std::move(onRestore),
                               owner);
    board->show();
    return true;
}

bool ArchiveGrid::stepColumns(int& columns, std::optional<int> next)
{
    if (!next)
        return false;
    ArchiveGridRule::storeColumns(*next);
    columns = *next;
    return true;
}

bool ArchiveGrid::acceptZoomKey(QKeyEvent* event)
{
    if (!ArchiveGridRule::isZoomKey(event->key(), event->nativeVirtualKey()))
        return false;
    event->accept();
    return true;
}

bool ArchiveGrid::allSelected(const QList<ExaminationFile>& files)
{
    const SelectedImageStorage& selection = SelectedImageStorage::instance();
    return std::all_of(files.cbegin(), files.cend(),
                       [&selection](const ExaminationFile& f) { return selection.contains(f.id); });
}

void ArchiveGrid::toggle(const QList<ExaminationFile>& files, int position)
{
    if (position < 0 || position >= files.size())
        return;
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    const ExaminationFile file = files[position];
    if (selection.contains(file.id)) {
        selection.remove(file);
        return;
    }
    selection.add(file);
    if (selection.contains(file.id) && allSelected(files))
        selection.markFolder(file.folderId);
}

std::function<void()> ArchiveGrid::closer(std::shared_ptr<QPointer<FloatingMenu>> menu)
{
    return [menu = std::move(menu)] {
        if (*menu)
            (*menu)->closeMenu();
    };
}

std::function<void()> ArchiveGrid::previewSelect(QWidget* grid, const ExaminationFile& file)
{
    return [grid = QPointer<QWidget>(grid), file] {
        if (grid && !SelectedImageStorage::instance().contains(file.id))
            SelectedImageStorage::instance().add(file);
    };
}

std::function<void()> ArchiveGrid::previewUnselect(QWidget* grid, const ExaminationFile& file,
                                                   bool wasUnselected)
{
    return [grid = QPointer<QWidget>(grid), file, wasUnselected] {
        if (grid && wasUnselected)
            SelectedImageStorage::instance().remove(file);
    };
}

void ArchiveGrid::openWorkdeskLater(QObject* grid, const ExaminationFile& file, bool wasUnselected,
                                    std::function<void()> onOpenWorkdesk)
{
    QTimer::singleShot(kWorkdeskDelayMs, grid, [file, wasUnselected, onOpenWorkdesk = std::move(onOpenWorkdesk)] {
        if (wasUnselected)
            SelectedImageStorage::instance().add(file);
        if (onOpenWorkdesk)
            onOpenWorkdesk();
    });
}

FloatingMenu::Entry ArchiveGrid::workdeskEntry(QWidget* grid, const std::function<void()>& close,
                                               const ExaminationFile& file, bool wasUnselected,
                                               std::function<void()> openLater)
{
    return {QStringLiteral("view_carousel"), QStringLiteral("Workdesk öffnen"),
            [grid = QPointer<QWidget>(grid), close, openLater = std::move(openLater)] {
                close();
                if (grid)
                    openLater();
            },
            previewSelect(grid, file), previewUnselect(grid, file, wasUnselected)};
}

FloatingMenu::Entry ArchiveGrid::propertiesEntry(QWidget* grid, const std::function<void()>& close,
                                                 const ExaminationFile& file)
{
    return {QStringLiteral("info"), QStringLiteral("Eigenschaften"), [grid = QPointer<QWidget>(grid), close, file] {
                close();
                if (grid)
                    ExaminationItem::show(grid, file);
            }};
}

void ArchiveGrid::restoreSelected(QObject* owner, std::function<void(const QList<ExaminationFile>&)> done)
{
    auto* watcher = new QFutureWatcher<QList<ExaminationFile>>(owner);
    QObject::connect(watcher, &QFutureWatcher<QList<ExaminationFile>>::finished, owner,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         QList<ExaminationFile> restored;
                         if (watcher->future().resultCount() > 0)
                             restored = watcher->future().result();
                         done(restored);
                     });
    watcher->setFuture(SelectedImageStorage::instance().restoreAll());
}
