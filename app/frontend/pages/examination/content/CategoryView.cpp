#include "frontend/pages/examination/content/CategoryView.h"

#include "backend/CategoryStorage.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/SelectionBoard.h"

#include <utility>

CategoryView::CategoryView(bool showInvisible, qint64 patientId, std::function<void()> onOpenWorkdesk,
                           std::function<void()> onRefresh, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _showInvisible(showInvisible), _patientId(patientId),
      _onOpenWorkdesk(std::move(onOpenWorkdesk)), _onRefresh(std::move(onRefresh)), _onClose(std::move(onClose)),
      _categories(CategoryStorage::categoriesList())
{
}

CategoryView::~CategoryView() = default;

void CategoryView::choose(int index) { _chosenIndex = index; }
void CategoryView::reload() {}
void CategoryView::deleteSelected() {}
QWidget* CategoryView::categoryCard(int) const { return nullptr; }
