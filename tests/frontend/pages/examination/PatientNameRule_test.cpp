// The name rules of the patient header: the difference count of the manual
// correction, the GDT name and the words of the GDT-name dialog.
#include "frontend/pages/examination/PatientNameRule.h"

#include <gtest/gtest.h>

namespace {

// The texts are UTF-8 bytes and are decoded before counting, so that "ü" is one character of the
// name and not two.
struct DifferenceCase {
    const char* from;
    const char* to;
    int count;
};

class CountDifferences : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(CountDifferences, CountsLengthAndPositions)
{
    const DifferenceCase c = GetParam();
    // The count is the difference in length plus the positions, compared from the left, that
    // differ. "Müller" to "Mueller" gives 1 for the length and 4 for the positions 2, 3, 5 and 6,
    // so 5. "AMeier" shifts each letter of "Meier" and gives 1 + 5 = 6.
    EXPECT_EQ(PatientNameRule::countDifferences(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.count);
    // A correction passes up to a count of 3: "Lisa" to "Lena" (2) is accepted, filling an empty
    // name with "Anna" (4) is not.
    EXPECT_EQ(PatientNameRule::acceptsCorrection(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.count <= 3);
}

INSTANTIATE_TEST_SUITE_P(Table, CountDifferences,
                         ::testing::Values(DifferenceCase{"Meier", "Meyer", 1}, DifferenceCase{"Müller", "Mueller", 5},
                                           DifferenceCase{"Meier", "AMeier", 6}, DifferenceCase{"Meier", "Meier", 0},
                                           DifferenceCase{"", "Anna", 4}, DifferenceCase{"Anna", "", 4},
                                           DifferenceCase{"Lisa", "Lena", 2}, DifferenceCase{"Jörg", "Jorg", 1}));

TEST(PatientNameRule, GdtNameSplitsAtThreeHyphens)
{
    EXPECT_EQ(PatientNameRule::namesFromGdtName(QStringLiteral("Anna---Schmidt")),
              (PatientNameRule::Names{QStringLiteral("Anna"), QStringLiteral("Schmidt")}));
    // The three hyphens become one blank, while the blank inside the first name stays.
    EXPECT_EQ(PatientNameRule::fieldTextFromGdtName(QStringLiteral("Anna Maria---Schmidt")),
              QStringLiteral("Anna Maria Schmidt"));
    EXPECT_TRUE(PatientNameRule::isUsableGdtName(QStringLiteral("Anna---Schmidt")));
    // One unreadable character is enough to refuse the whole name, be it a question mark or
    // U+0084.
    EXPECT_FALSE(PatientNameRule::isUsableGdtName(QStringLiteral("Anna---Schm?dt")));
    EXPECT_FALSE(PatientNameRule::isUsableGdtName(QStringLiteral("Anna---Schm") + QChar(0x84) + QStringLiteral("dt")));
}

struct FieldCase {
    const char* text;
    const char* first; // nullptr: nothing is sent
    const char* last;
};

class FieldWords : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldWords, TrimsAndSplitsAtRunsOfBlanks)
{
    const FieldCase c = GetParam();
    const auto names = PatientNameRule::namesFromField(QString::fromUtf8(c.text));
    // An empty or blank field gives no names, so the optional must not be dereferenced in this
    // case.
    if (!c.first) {
        EXPECT_FALSE(names.has_value());
        return;
    }
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->first, QString::fromUtf8(c.first));
    EXPECT_EQ(names->last, QString::fromUtf8(c.last));
}

// A single word serves as both first and last name; otherwise the last word is the last name and
// the words before it are joined by single blanks.
INSTANTIATE_TEST_SUITE_P(Table, FieldWords,
                         ::testing::Values(FieldCase{"Anna Maria Schmidt", "Anna Maria", "Schmidt"},
                                           FieldCase{"Schmidt", "Schmidt", "Schmidt"},
                                           FieldCase{"Anna Schmidt", "Anna", "Schmidt"},
                                           FieldCase{"Anna  Schmidt", "Anna", "Schmidt"},
                                           FieldCase{"  Anna \t Maria   Schmidt  ", "Anna Maria", "Schmidt"},
                                           FieldCase{"", nullptr, nullptr}, FieldCase{"   ", nullptr, nullptr}));

TEST(PatientNameRule, DisplayNameAndAnonymousPatient)
{
    EXPECT_EQ(PatientNameRule::displayName(QStringLiteral("Anna"), QStringLiteral("Schmidt"), false),
              QStringLiteral("Schmidt, Anna"));
    EXPECT_TRUE(PatientNameRule::isAnonymous(QString(), QStringLiteral("Anonym")));
    EXPECT_FALSE(PatientNameRule::isAnonymous(QStringLiteral("A"), QStringLiteral("Anonym")));
    // The stars do not follow the length of the name: "Anonym" has 6 letters and still gives 10.
    const QString stars = PatientNameRule::displayName(QString(), QStringLiteral("Anonym"), true);
    EXPECT_EQ(stars, QString::fromUtf8("✷✷✷✷✷✷✷✷✷✷"));
    EXPECT_EQ(stars.size(), 10);
}

} // namespace
