/*
 * Maps the content being left to a bar move unless the caller keeps the bars; a missing or
 * non-string value slides them out.
 */
#include "frontend/layout/SidebarMoveRule.h"

SidebarMoveRule::Move SidebarMoveRule::moveFor(const QVariant& currentContent, bool explicitKeepSidebars)
{
    if (explicitKeepSidebars)
        return Move::Stay;
    const bool leavingDashboard = currentContent.typeId() == QMetaType::QString
        && currentContent.toString() == dashboardContent();
    return leavingDashboard ? Move::SlideIn : Move::SlideOut;
}
