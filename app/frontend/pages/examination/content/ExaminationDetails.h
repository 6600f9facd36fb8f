#pragma once

#include "backend/ExaminationFile.h"
#include "frontend/pages/examination/content/ArchiveGrid.h"
#include "frontend/pages/examination/content/SelectionBoard.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class ArchiveCard;
class ArchiveGridCanvas;
class ArchiveZoomBar;
class QLabel;
class SmoothScrollArea;

// The image area of the examination list: a grid of cards, one per file of
// the chosen examination, in the order of `files`. A click toggles a file in
// the selection; selecting every file marks the examination as wholly
// selected. The right-click menu selects the file or the whole examination,
// opens the work desk or the properties, and restores deleted files. Holding
// the left Control key makes the wheel zoom (2..7 columns, stored under
// `archive_crossAxisCount`, shared with the category view). The selection
// board floats at the lower left while anything is selected.
//
// The grid keeps its own copy of `files`; restored records replace their
// entries in it (files()), and `onFilesRestored` gets the number of records
// put in. Restore replies that come after the grid is gone change nothing;
// the grid's thumbnails cancel their loads when it goes. Giving the grid up
// empties the folder of images opened in other programs.
class ExaminationDetails : public QWidget {
    Q_OBJECT
public:
    ExaminationDetails(bool showInvisible, QList<ExaminationFile> files, std::function<void()> onOpenWorkdesk,
                       std::function<void(int)> onFilesRestored, QWidget* parent = nullptr);
    ~ExaminationDetails() override;

    const QList<ExaminationFile>& files() const { return _files; }
    bool showInvisible() const { return _showInvisible; }
    int crossAxisCount() const { return _crossAxisCount; }
    bool zoomKeyHeld() const { return _zoomKeyHeld; }
    int hoveredIndex() const { return _hoveredIndex; }

    void resizeSmaller();
    void resizeBigger();
    bool isSelected(int position) const;
    bool isAllSelected() const;

    // A click on the card at `position` (Algorithm of the grid's click).
    void toggle(int position);
    // The right-click menu of the card at `position`, at `globalPos`.
    void openMenu(int position, const QPoint& globalPos);
    // Restores the one deleted file at `position` / every selected file.
    void restoreOne(int position);
    void restoreSelected();
    // The properties dialog of the file at `position`.
    void showProperties(int position);

    ArchiveCard* card(int position) const;
    SelectionBoard* selectionBoard() const { return _board; }
    ArchiveZoomBar* zoomBar() const { return _zoomBar; }
    QWidget* deletedMark() const { return _deletedMark; }
    SmoothScrollArea* scrollArea() const { return _scroll; }

    static constexpr int kMargin = 50;
    static constexpr int kWorkdeskDelayMs = ArchiveGrid::kWorkdeskDelayMs;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void _buildImageGrid();
    void _layoutGrid();
    void _placeLayers();
    void _refreshSelectionLook();
    void _resolveSelectionBoard();
    void _setHovered(int position);
    void _markWholeIfAll(const ExaminationFile& file);
    void _openWorkdeskLater(int position, bool wasUnselected);
    void _applyRestored(const QList<ExaminationFile>& restored);

    bool _showInvisible;
    QList<ExaminationFile> _files;
    std::function<void()> _onOpenWorkdesk;
    std::function<void(int)> _onFilesRestored;
    int _crossAxisCount;
    bool _zoomKeyHeld = false;
    int _hoveredIndex = -1;

    SmoothScrollArea* _scroll = nullptr;
    ArchiveGridCanvas* _canvas = nullptr;
    QList<ArchiveCard*> _cards;
    ArchiveZoomBar* _zoomBar = nullptr;
    QWidget* _deletedMark = nullptr;
    QPointer<SelectionBoard> _board;
};
