#pragma once

#include <QtGlobal>

// How a folder link that is wider than its row scrolls sideways: it stands
// still for 1.5 s after it is shown, then moves at 80 pixels per second, its
// repetition following 15 blanks after its end, and stands still again at
// its start after two whole passes.
class NetworkLinkScroll {
public:
    static constexpr double pixelsPerSecond = 80.0;
    static constexpr qint64 startDelayMs = 1500;
    static constexpr int gapBlanks = 15;
    static constexpr int maxPasses = 2;

    // Whether the text scrolls at all.
    static bool scrolls(double textWidth, double boxWidth) { return textWidth > boxWidth; }
    // The distance one pass moves: the text and the gap.
    static double period(double textWidth, double gapWidth) { return textWidth + gapWidth; }
    // How far the text is moved to the left `elapsedMs` after it was shown.
    static double offset(qint64 elapsedMs, double textWidth, double boxWidth, double gapWidth);
    // Whether the scrolling has ended (or never starts).
    static bool finished(qint64 elapsedMs, double textWidth, double boxWidth, double gapWidth);
};
