/*
 * Builds the search box and wires its two inputs to the owner's handlers. A change of the text
 * goes to _debounce, which reads the criterion back through criteria() when it judges the text and
 * then calls _onSearch. A choice in the drop-down renews the hint and calls _onCriteriaChanged,
 * but starts no search here. The criterion is stored nowhere but in the drop-down. Both handlers
 * run through guarded, which logs what they throw.
 */
#include "frontend/pages/dashboard/search/SearchField.h"

#include "backend/util/Logger.h"
#include "frontend/pages/dashboard/search/PatientSearchRule.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <exception>

namespace {

// Handlers of the dashboard run from Qt's signals: nothing may leave them.
void guarded(const std::function<void(const QString&)>& handler, const QString& value)
{
    // Calling an empty std::function would throw, so a handler that was not given is passed over.
    if (!handler)
        return;
    try {
        handler(value);
    } catch (const std::exception& e) {
        Logger(QStringLiteral("SearchField")).severe(QString::fromUtf8(e.what()));
    } catch (...) {
        Logger(QStringLiteral("SearchField")).severe(QStringLiteral("unknown failure in a search handler"));
    }
}

} // namespace

// The lambdas of _debounce reach _criteria and _onSearch through `this`; both members are declared
// before it and so are ready when it is built.
SearchField::SearchField(const QString& criteria, std::function<void(const QString&)> onCriteriaChanged,
                         std::function<void(const QString&)> onSearch, QWidget* parent,
                         std::unique_ptr<DebounceTimer> timer)
    : QFrame(parent),
      _input(new QLineEdit(this)),
      _criteria(new QComboBox(this)),
      _onCriteriaChanged(std::move(onCriteriaChanged)),
      _onSearch(std::move(onSearch)),
      _debounce([this] { return this->criteria(); }, [this](const QString& t) { guarded(_onSearch, t); },
                std::move(timer))
{
    setObjectName(QStringLiteral("SearchField"));
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("#SearchField { background: #EEEEF8; border: none; }"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(Fonts::iconLabel(QStringLiteral("search"), 24, QColor(0x55, 0x55, 0x60), this));

    _input->setFrame(false);
    _input->setFont(Config::p().font);
    _input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(_input, 1);

    auto* line = new QFrame(this);
    line->setFixedSize(1, 30);
    line->setStyleSheet(QStringLiteral("background: #B8B8C8; border: none;"));
    row->addWidget(line);

    _criteria->addItems({PatientSearchRule::idCriterion(), PatientSearchRule::nameCriterion()});
    _criteria->setFrame(false);
    _criteria->setFont(Config::p().font);
    _criteria->setStyleSheet(QStringLiteral("QComboBox { background: transparent; border: none; padding: 0 4px; }"));
    _criteria->setMinimumWidth(80);
    // Must follow addItems: findText can only find entries that are already in the box.
    setCriteria(criteria);
    row->addWidget(_criteria);

    connect(_input, &QLineEdit::textChanged, this, [this](const QString& text) { _debounce.textChanged(text); });
    // textActivated comes from a choice by the user, not from setCurrentIndex, so setCriteria does
    // not report back to the owner.
    connect(_criteria, &QComboBox::textActivated, this, [this](const QString& chosen) {
        _showHint();
        guarded(_onCriteriaChanged, chosen);
    });
}

QString SearchField::criteria() const
{
    return _criteria->currentText();
}

void SearchField::setCriteria(const QString& criteria)
{
    const int at = _criteria->findText(criteria);
    // findText gives -1 for an unknown criterion; the first entry, "ID", is shown then.
    _criteria->setCurrentIndex(at < 0 ? 0 : at);
    _showHint();
}

QString SearchField::hintFor(const QString& criteria)
{
    return criteria + QStringLiteral(" des Patienten eingeben...");
}

void SearchField::_showHint()
{
    _input->setPlaceholderText(hintFor(criteria()));
}
