#pragma once

#include "frontend/pages/dashboard/search/SearchDebounce.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;

// The search box of the dashboard: 400 x 50 on "#EEEEF8", a search icon, a
// frameless text input whose hint names the criterion ("ID des Patienten
// eingeben..." / "Name des Patienten eingeben..."), a thin vertical line and
// a drop-down of "ID" and "Name". Choosing a criterion reports it through
// onCriteriaChanged; the text goes through SearchDebounce to onSearch. The
// text never leaves the client: the dashboard filters the server's list.
class SearchField : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 50;

    SearchField(const QString& criteria, std::function<void(const QString&)> onCriteriaChanged,
                std::function<void(const QString&)> onSearch, QWidget* parent = nullptr,
                std::unique_ptr<DebounceTimer> timer = DebounceTimer::system());

    // The criterion shown (the dashboard's selectedCriteria).
    QString criteria() const;
    void setCriteria(const QString& criteria);

    QLineEdit* input() const { return _input; }
    QComboBox* criteriaBox() const { return _criteria; }
    const SearchDebounce& debounce() const { return _debounce; }

    static QString hintFor(const QString& criteria);

private:
    void _showHint();

    QLineEdit* _input;
    QComboBox* _criteria;
    std::function<void(const QString&)> _onCriteriaChanged;
    std::function<void(const QString&)> _onSearch;
    SearchDebounce _debounce;
};
