/*
 * Turns each change of a text input into a search now, a search after a wait, or none. textChanged
 * cancels the running wait on each path before it acts, so at most one text is pending. A
 * non-empty text, at once or after the wait, goes through _triggerSearch.
 */
#include "frontend/pages/dashboard/search/SearchDebounce.h"

#include "frontend/pages/dashboard/search/PatientSearchRule.h"

SearchDebounce::SearchDebounce(std::function<QString()> criterion, std::function<void(const QString&)> onSearch,
                               std::unique_ptr<DebounceTimer> timer)
    : _criterion(std::move(criterion)), _onSearch(std::move(onSearch)), _timer(std::move(timer))
{
}

void SearchDebounce::textChanged(const QString& content)
{
    const QString text = content.trimmed();
    if (text.isEmpty()) {
        _timer->cancel();
        _lastText.clear();
        _onSearch(QString());
        return;
    }
    const qsizetype previous = _lastText.size();
    _lastText = text;
    _timer->cancel();
    // From "Mei" to "Me" there is no wait, yet under "Name" two characters are not searched, so
    // _onSearch is not called.
    if (text.size() < previous) {
        _triggerSearch(text);
        return;
    }
    _timer->start(kWaitMs, [this, text] { _triggerSearch(text); });
}

void SearchDebounce::_triggerSearch(const QString& text)
{
    if (PatientSearchRule::searches(_criterion(), text))
        _onSearch(text);
}
