#pragma once

#include "frontend/pages/dashboard/search/DebounceTimer.h"

#include <QString>

#include <functional>
#include <memory>

// What the search box does with each change of its text: the trimmed text
// "" clears the filter at once; a text shorter than the last one (characters
// were deleted) is judged at once; any other waits 500 ms, and a further
// change within the wait replaces it, so only the last text of a burst of
// typing is judged. Judging (triggerSearch) takes the criterion that holds
// when the wait ends and calls onSearch only when PatientSearchRule says the
// text is searched; otherwise the filter in force stays.
class SearchDebounce {
public:
    static constexpr int kWaitMs = 500;

    SearchDebounce(std::function<QString()> criterion, std::function<void(const QString&)> onSearch,
                   std::unique_ptr<DebounceTimer> timer = DebounceTimer::system());

    // The text input's content changed.
    void textChanged(const QString& content);

    bool isWaiting() const { return _timer->isActive(); }
    const QString& lastText() const { return _lastText; }

private:
    void _triggerSearch(const QString& text);

    std::function<QString()> _criterion;
    std::function<void(const QString&)> _onSearch;
    std::unique_ptr<DebounceTimer> _timer;
    QString _lastText;
};
