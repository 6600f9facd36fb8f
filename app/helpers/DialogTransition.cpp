/*
 * Computes how a dialog looks at point t of its transition, without drawing anything. frame()
 * clamps t, starts from neutral values and overwrites just what the type animates, shaping t
 * through the cubic curve where the motion should ease in and out.
 */
#include "helpers/DialogTransition.h"

#include <cmath>

qreal DialogTransition::easeInOutCubic(qreal t)
{
    t = clamp01(t);
    // Two mirrored halves that meet at 0.5: t = 0.25 gives 0.0625, t = 0.75 gives 0.9375.
    if (t < 0.5)
        return 4.0 * t * t * t;
    const qreal f = -2.0 * t + 2.0;
    return 1.0 - f * f * f / 2.0;
}

qreal DialogTransition::interval(qreal t, qreal begin, qreal end)
{
    // An empty interval would divide by zero, so it jumps from 0 to 1 at its end.
    if (end <= begin)
        return t >= end ? 1.0 : 0.0;
    // With the interval 0 to 0.5 of early(), t = 0.25 gives 0.5, and from t = 0.5 on the result
    // stays 1.
    return clamp01((clamp01(t) - begin) / (end - begin));
}

qreal DialogTransition::rotationDegrees(qreal turns)
{
    // The rotation applies whole turns only: 1.0 .. 2.0 show no visible turn.
    return std::fmod(std::floor(turns) * 360.0, 360.0);
}

DialogTransitionFrame DialogTransition::frame(DialogTransitionType type, qreal t)
{
    t = clamp01(t);
    DialogTransitionFrame f;
    // The way still to go: 1 at t = 0, a full overlay away, and 0 at t = 1, in place.
    const qreal slide = 1.0 - curved(t);
    const qreal turns = 1.0 + easeInOutCubic(interval(t, 0.0, 1.0));
    using T = DialogTransitionType;
    switch (type) {
    case T::none:
        break;
    case T::fade:
        f.opacity = t;
        break;
    case T::slideFromRight:
    case T::slideFromRightFade:
        f.offset = {slide, 0.0};
        break;
    case T::slideFromLeft:
    case T::slideFromLeftFade:
        f.offset = {-slide, 0.0};
        break;
    case T::slideFromTop:
    case T::slideFromTopFade:
        f.offset = {0.0, -slide};
        break;
    case T::slideFromBottom:
    case T::slideFromBottomFade:
        f.offset = {0.0, slide};
        break;
    case T::scale:
        f.scale = early(t);
        break;
    case T::fadeScale:
        f.scale = early(t);
        f.opacity = curved(t);
        break;
    case T::size:
        f.heightFactor = curved(t);
        break;
    case T::sizeFade:
        f.heightFactor = curved(t);
        f.opacity = curved(t);
        break;
    case T::rotate:
        f.turns = turns;
        break;
    case T::fadeRotate:
        f.turns = turns;
        f.opacity = curved(t);
        break;
    case T::scaleRotate:
        f.turns = turns;
        f.scale = early(t);
        break;
    default:
        // An unknown member fades like `fade`.
        f.opacity = t;
        break;
    }
    // Second pass for the slides: the plain ones take clicks at their final place, the fading ones
    // add a linear opacity.
    switch (type) {
    case T::slideFromRight:
    case T::slideFromLeft:
    case T::slideFromTop:
    case T::slideFromBottom:
        f.hitTestMoving = false;
        break;
    case T::slideFromRightFade:
    case T::slideFromLeftFade:
    case T::slideFromTopFade:
    case T::slideFromBottomFade:
        f.opacity = t;
        break;
    default:
        break;
    }
    return f;
}
