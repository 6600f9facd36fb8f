#include "frontend/pages/examination/content/ExaminationDetails.h"

#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/SelectionBoard.h"

#include <QKeyEvent>

#include <utility>

ExaminationDetails::ExaminationDetails(bool showInvisible, QList<ExaminationFile> files,
                                       std::function<void()> onOpenWorkdesk, std::function<void(int)> onFilesRestored,
                                       QWidget* parent)
    : QWidget(parent), _showInvisible(showInvisible), _files(std::move(files)),
      _onOpenWorkdesk(std::move(onOpenWorkdesk)), _onFilesRestored(std::move(onFilesRestored)),
      _crossAxisCount(ArchiveGridRule::storedColumns())
{
}

ExaminationDetails::~ExaminationDetails() = default;

void ExaminationDetails::resizeSmaller() {}
void ExaminationDetails::resizeBigger() {}
bool ExaminationDetails::isSelected(int) const { return false; }
bool ExaminationDetails::isAllSelected() const { return false; }
void ExaminationDetails::toggle(int) {}
void ExaminationDetails::openMenu(int, const QPoint&) {}
void ExaminationDetails::restoreOne(int) {}
void ExaminationDetails::restoreSelected() {}
void ExaminationDetails::showProperties(int) {}
ArchiveCard* ExaminationDetails::card(int) const { return nullptr; }
bool ExaminationDetails::isZoomKey(const QKeyEvent* event) { return event->key() == Qt::Key_Control; }
void ExaminationDetails::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
bool ExaminationDetails::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void ExaminationDetails::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void ExaminationDetails::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }
