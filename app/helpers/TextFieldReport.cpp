/*
 * Compares the text with the bound value; equal text yields no report.
 */
#include "helpers/TextFieldReport.h"

std::optional<QString> TextFieldReport::reportFor(const std::optional<QString>& configValue, const QString& text)
{
    if (!configValue || text == *configValue)
        return std::nullopt;
    return text;
}
