#pragma once

#include <QVariant>

// How the side bars move when the content area changes its page: they slide
// in when the dashboard is left, slide out when another page is left, and
// stay where they are when the caller asks to keep them.
class SidebarMoveRule {
public:
    enum class Move { SlideIn, SlideOut, Stay };

    // `currentContent` is the value under `current_content` in the box
    // "application" at the moment of the change (invalid when absent).
    static Move moveFor(const QVariant& currentContent, bool explicitKeepSidebars);

    // The value the dashboard keeps under `current_content` while it is shown.
    static QString dashboardContent() { return QStringLiteral("DASHBOARD"); }
};
