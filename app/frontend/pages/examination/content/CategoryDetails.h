#pragma once

#include "frontend/pages/examination/content/CategoryGrouping.h"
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

// The files of one category, grouped by examination: per group a heading
// (the examination's title, with "Name kopieren" and the whole-examination
// entry in its menu) and a grid of its files as tall as its content. Cards,
// clicks, the zoom (left Control + wheel, 2..7 columns shared with the
// examination grid) and the selection board behave as in the examination
// grid; the cards have no category line. Cards follow every change of the
// selection, and deleted files are drawn at 45 % opacity as in the grid.
class CategoryDetails : public QWidget {
    Q_OBJECT
public:
    CategoryDetails(QList<CategoryGroup> groups, std::function<void()> onOpenWorkdesk, QWidget* parent = nullptr);
    ~CategoryDetails() override;

    const QList<CategoryGroup>& groups() const { return _groups; }
    int crossAxisCount() const { return _crossAxisCount; }
    bool zoomKeyHeld() const { return _zoomKeyHeld; }

    void resizeSmaller();
    void resizeBigger();
    bool isSelected(const GraphQLNumber& fileId) const;
    bool isAllSelected(const QList<ExaminationFile>& files) const;

    void toggle(int group, int position);
    void openMenu(int group, int position, const QPoint& globalPos);
    // The heading menu; a group without shown files has only "Name kopieren".
    void openHeadingMenu(int group, const QPoint& globalPos);
    void copyName(int group);
    // Restores the selected deleted files (the board's "Wiederherstellen")
    // and puts the restored records into the groups.
    void restoreSelected();

    ArchiveCard* card(int group, int position) const;
    QLabel* heading(int group) const;
    SelectionBoard* selectionBoard() const { return _board; }
    ArchiveZoomBar* zoomBar() const { return _zoomBar; }
    SmoothScrollArea* scrollArea() const { return _scroll; }

    static constexpr int kMargin = 25;
    static QString copiedText(const QString& name) { return name + QStringLiteral(" wurde in die Zwischenablage kopiert!"); }
    static constexpr int kCopiedMessageMs = 1250;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct GroupWidgets {
        QLabel* heading = nullptr;
        ArchiveGridCanvas* canvas = nullptr;
        QList<ArchiveCard*> cards;
    };
    void _build();
    void _layoutGroups();
    void _placeLayers();
    void _refreshSelectionLook();
    void _resolveSelectionBoard();

    QList<CategoryGroup> _groups;
    std::function<void()> _onOpenWorkdesk;
    int _crossAxisCount;
    bool _zoomKeyHeld = false;

    SmoothScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QList<GroupWidgets> _widgets;
    ArchiveZoomBar* _zoomBar = nullptr;
    QPointer<SelectionBoard> _board;
};
