/*
 * Checks two text helpers against literal pairs of input and expected text: cutting the suffix off
 * a file name and showing a date and time day first.
 */
#include "helpers/DetailTexts.h"

#include <gtest/gtest.h>

TEST(DetailTexts, NameWithoutSuffixCutsAtTheLastDot)
{
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"scan.dcm", "scan"},
        {"archive.tar.gz", "archive.tar"},
        {"no_suffix", "no_suffix"},
        {".hidden", ""},
        {"trailing.", "trailing"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetailTexts::nameWithoutSuffix(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(DetailTexts, ShownTimeStampHasTwoDigitsAndTheFullYear)
{
    EXPECT_EQ(DetailTexts::shownTimeStamp(QDateTime(QDate(2024, 3, 5), QTime(14, 7))), QStringLiteral("05.03.2024 14:07"));
    // The 59 seconds are dropped, not rounded up, so 00:00:59 shows as 00:00.
    EXPECT_EQ(DetailTexts::shownTimeStamp(QDateTime(QDate(1999, 12, 31), QTime(0, 0, 59))),
              QStringLiteral("31.12.1999 00:00"));
}
