#pragma once

#include "helpers/DialogTransitionType.h"

#include <QPointF>

// How a dialog looks at one point of its transition.
struct DialogTransitionFrame {
    qreal opacity = 1.0;
    // Scale about the dialog's centre.
    qreal scale = 1.0;
    // Offset in units of the overlay's size: (1, 0) is one overlay width to the right.
    QPointF offset{0.0, 0.0};
    // Share of the dialog's height that is visible, revealed from its middle line.
    qreal heightFactor = 1.0;
    // Turn count handed to the rotation (1.0 to 2.0); drawn as whole turns,
    // so the rotating members show no turning.
    qreal turns = 1.0;
    // Whether clicks are tested against the moving dialog (true) or its final place.
    bool hitTestMoving = true;
};

// The transition arithmetic of the client's dialogs. t runs from 0 to 1 when
// the dialog opens and back from 1 to 0 when it closes.
class DialogTransition {
public:
    static qreal easeInOutCubic(qreal t);
    // t through an interval [begin, end] of the duration, then through the curve.
    static qreal interval(qreal t, qreal begin, qreal end);
    static qreal curved(qreal t) { return easeInOutCubic(clamp01(t)); }
    static qreal early(qreal t) { return easeInOutCubic(interval(t, 0.0, 0.5)); }

    static DialogTransitionFrame frame(DialogTransitionType type, qreal t);
    // Whether the type animates at all (`none` shows and hides at once).
    static bool isAnimated(DialogTransitionType type) { return type != DialogTransitionType::none; }
    // Angle in degrees the rotation applies for a turn count (whole turns only).
    static qreal rotationDegrees(qreal turns);

private:
    static qreal clamp01(qreal t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
};
