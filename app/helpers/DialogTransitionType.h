#pragma once

#include <QString>

// The entrance animations of showAnimatedDialog.
enum class DialogTransitionType {
    fade,
    slideFromRight,
    slideFromLeft,
    slideFromRightFade,
    slideFromLeftFade,
    slideFromTop,
    slideFromTopFade,
    slideFromBottom,
    slideFromBottomFade,
    scale,
    fadeScale,
    scaleRotate,
    rotate,
    fadeRotate,
    size,
    sizeFade,
    none,
};

// "DialogTransitionType." followed by the member's name.
QString dialogTransitionTypeName(DialogTransitionType type);
