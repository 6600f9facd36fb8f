#pragma once

#include <QString>

// One item of a ResponsiveBar: the Material icon names shown while it is not
// selected and while it is, and its label (tooltip). The badge fields are
// kept for the record's shape; no badge is ever drawn.
struct ResponsiveBarItem {
    ResponsiveBarItem(QString icon, QString activeIcon, QString label)
        : icon(std::move(icon)), activeIcon(std::move(activeIcon)), label(std::move(label))
    {
    }

    QString icon;
    QString activeIcon;
    QString label;
    bool showBadge = false;
    QString badgeText;
};
