#include "frontend/pages/examination/content/CategoryDetails.h"

#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/SelectionBoard.h"

#include <utility>

CategoryDetails::CategoryDetails(QList<CategoryGroup> groups, std::function<void()> onOpenWorkdesk, QWidget* parent)
    : QWidget(parent), _groups(std::move(groups)), _onOpenWorkdesk(std::move(onOpenWorkdesk)),
      _crossAxisCount(ArchiveGridRule::storedColumns())
{
}

void CategoryDetails::resizeSmaller() {}
void CategoryDetails::resizeBigger() {}
bool CategoryDetails::isSelected(const GraphQLNumber&) const { return false; }
bool CategoryDetails::isAllSelected(const QList<ExaminationFile>&) const { return false; }
void CategoryDetails::toggle(int, int) {}
void CategoryDetails::openMenu(int, int, const QPoint&) {}
void CategoryDetails::openHeadingMenu(int, const QPoint&) {}
void CategoryDetails::copyName(int) {}
void CategoryDetails::restoreSelected() {}
ArchiveCard* CategoryDetails::card(int, int) const { return nullptr; }
QLabel* CategoryDetails::heading(int) const { return nullptr; }
void CategoryDetails::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
bool CategoryDetails::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void CategoryDetails::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void CategoryDetails::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }
