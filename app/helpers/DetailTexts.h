#pragma once

#include <QDateTime>
#include <QString>

// Texts of the detail panels beside a received or picked file, shared by the
// module pages.
class DetailTexts {
public:
    // The text before the last ".", the whole name without one.
    static QString nameWithoutSuffix(const QString& name);
    // Day.month.year hour:minute, two digits each, the year in full
    // ("05.03.2024 14:07").
    static QString shownTimeStamp(const QDateTime& time);
};
