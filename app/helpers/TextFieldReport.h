#pragma once

#include <QString>

#include <optional>

// When a settings text field reports its text: at each gain or loss of the
// keyboard focus, when it is bound to a setting (`configValue` given, also
// when that setting is empty) and its text differs from the bound value.
// A field without a bound value never reports; its page reads the text itself.
class TextFieldReport {
public:
    static std::optional<QString> reportFor(const std::optional<QString>& configValue, const QString& text);
};
