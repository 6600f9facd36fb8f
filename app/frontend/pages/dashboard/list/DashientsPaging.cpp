/*
 * Counts the shown cards; the three triggers each test their own condition and then share one step
 * that adds a page.
 */
#include "frontend/pages/dashboard/list/DashientsPaging.h"

#include <algorithm>

DashientsPaging::DashientsPaging(int total) : _total(std::max(0, total)) {}

int DashientsPaging::start()
{
    if (_started)
        return 0;
    _started = true;
    return _more();
}

int DashientsPaging::onScroll(double position, double maxPosition)
{
    if (!_started || position < maxPosition - kThreshold)
        return 0;
    return _more();
}

int DashientsPaging::afterLayout(double maxPosition)
{
    if (!_started || maxPosition > 0.0)
        return 0;
    return _more();
}

int DashientsPaging::_more()
{
    // With 30 patients the steps are 12, 12, 6 and then 0.
    const int added = std::min(kPageSize, _total - _shown);
    _shown += added;
    return added;
}
