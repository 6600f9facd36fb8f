#pragma once

#include <QRect>

class QMouseEvent;

// The click of a control: a left press that it takes, followed by the release
// of that button inside the control. Shared by the client's tap controls.
class ClickTracker {
public:
    enum class Release { NotMine, Outside, Clicked };

    // Takes a left press when `inside`; true when the event was accepted.
    bool press(QMouseEvent* event, bool inside = true);
    // The release of a taken press: Clicked when it ends inside `area`.
    Release release(QMouseEvent* event, const QRect& area);

private:
    bool _pressedInside = false;
};
