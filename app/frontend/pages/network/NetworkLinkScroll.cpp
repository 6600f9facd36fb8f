/*
 * Works out a link's scroll position from elapsed time and widths alone; it keeps no state, so
 * both functions need the same widths.
 */
#include "frontend/pages/network/NetworkLinkScroll.h"

#include <cmath>

double NetworkLinkScroll::offset(qint64 elapsedMs, double textWidth, double boxWidth, double gapWidth)
{
    if (!scrolls(textWidth, boxWidth) || elapsedMs <= startDelayMs)
        return 0.0;
    const double travelled = double(elapsedMs - startDelayMs) * pixelsPerSecond / 1000.0;
    const double one = period(textWidth, gapWidth);
    if (one <= 0.0 || travelled >= one * maxPasses)
        return 0.0;
    // Text 300 and gap 60 make a period of 360: after 7000 ms 440 pixels are travelled, giving
    // offset 80.
    return std::fmod(travelled, one);
}

bool NetworkLinkScroll::finished(qint64 elapsedMs, double textWidth, double boxWidth, double gapWidth)
{
    if (!scrolls(textWidth, boxWidth))
        return true;
    if (elapsedMs <= startDelayMs)
        return false;
    const double travelled = double(elapsedMs - startDelayMs) * pixelsPerSecond / 1000.0;
    return travelled >= period(textWidth, gapWidth) * maxPasses;
}
