#pragma once

#include "backend/ExaminationFile.h"
#include "helpers/FloatingMenu.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ArchiveCard;
class QKeyEvent;
class QObject;
class QWidget;
class SelectionBoard;
class SmoothScrollArea;

// The widget parts shared by the image grids of the examination list and of
// the category view: the scroll area, the selection board, the zoom by key
// and wheel, the click on a card and the menu entries both grids offer.
class ArchiveGrid {
public:
    // The grid's scroll area in `owner`, its viewport watched by `owner`.
    static SmoothScrollArea* makeScrollArea(QWidget* owner);

    // The cards call nothing back any more (their owner is going).
    static void detachCards(const QList<ArchiveCard*>& cards);

    // Puts the board, if any, at the lower left of an owner `height` tall.
    static void placeBoard(SelectionBoard* board, int height);
    // Replaces `board` by one for the selection as it is now, or by none when
    // nothing is selected. True when a new board was shown.
    static bool resolveBoard(QPointer<SelectionBoard>& board, QWidget* owner,
                             const std::function<void()>& onOpenWorkdesk, std::function<void()> onRestore);

    // Takes the column count `next`, if any, and stores it. True when taken.
    static bool stepColumns(int& columns, std::optional<int> next);
    // Accepts the zoom key's press or release; false for any other key.
    static bool acceptZoomKey(QKeyEvent* event);

    static bool allSelected(const QList<ExaminationFile>& files);
    // A click on the card of `files[position]`: out of the selection, or into
    // it, marking the whole examination when every file of `files` is in.
    static void toggle(const QList<ExaminationFile>& files, int position);

    // Closes the menu `menu` points to, if it is still open.
    static std::function<void()> closer(std::shared_ptr<QPointer<FloatingMenu>> menu);
    // While the pointer is over an entry acting on `file` (and `grid` is there): the file is
    // selected, and unselected again on leaving when it was not before.
    static std::function<void()> previewSelect(QWidget* grid, const ExaminationFile& file);
    static std::function<void()> previewUnselect(QWidget* grid, const ExaminationFile& file,
                                                 bool wasUnselected);
    static constexpr int kWorkdeskDelayMs = 250;
    // The work desk opens a moment after the menu's click, with `file` put
    // into the selection first when it was not in it before the menu opened.
    static void openWorkdeskLater(QObject* grid, const ExaminationFile& file, bool wasUnselected,
                                  std::function<void()> onOpenWorkdesk);
    // "Workdesk öffnen": closes the menu, then `openLater` while the grid is there.
    static FloatingMenu::Entry workdeskEntry(QWidget* grid, const std::function<void()>& close,
                                             const ExaminationFile& file, bool wasUnselected,
                                             std::function<void()> openLater);
    // "Eigenschaften": closes the menu and shows the file's properties.
    static FloatingMenu::Entry propertiesEntry(QWidget* grid, const std::function<void()>& close,
                                               const ExaminationFile& file);

    // Restores every selected file; `done` gets the restored records, on
    // `owner`'s thread, and only while `owner` is there.
    static void restoreSelected(QObject* owner, std::function<void(const QList<ExaminationFile>&)> done);
};
