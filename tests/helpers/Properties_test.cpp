/*
 * Runs short property texts through the parser and single values through the two converters,
 * comparing the results with fixed expectations. Each table row is parsed as a complete file text,
 * then one key is looked up, either for its value or for its absence. The converters return
 * optionals, so a text they cannot read must come back empty and not as false or 0.
 */
#include "helpers/Properties.h"

#include <limits>

#include <gtest/gtest.h>

struct PropertiesCase {
    const char* text;
    const char* key;
    const char* expected; // nullptr: the key must be absent
};

class PropertiesGrammar : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(PropertiesGrammar, ReadsLikeTheFile)
{
    const auto& c = GetParam();
    const auto props = parseProperties(QString::fromUtf8(c.text));
    const QString key = QString::fromUtf8(c.key);
    // A null expected value asks for absence, which differs from a key present with an empty
    // value.
    if (!c.expected) {
        EXPECT_FALSE(props.contains(key)) << c.text;
    } else {
        ASSERT_TRUE(props.contains(key)) << c.text;
        EXPECT_EQ(props.value(key), QString::fromUtf8(c.expected)) << c.text;
    }
}

// Rows that look alike pin different rules: "a=b=c" splits at the first "=", a repeated key keeps
// its last value, and a continued line joins with one space while keeping its own. "first " plus
// the joining space plus "  second" therefore gives four spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertiesGrammar,
    ::testing::Values(PropertiesCase{"server_ip = 10.0.0.5   \n", "server_ip", "10.0.0.5"},
                      PropertiesCase{"a=b=c\n", "a", "b=c"},
                      PropertiesCase{"#a=1\n", "#a", nullptr},
                      PropertiesCase{"!a=1\n", "!a", nullptr},
                      // an indented "#" is no comment
                      PropertiesCase{" #a=1\n", "#a", "1"},
                      PropertiesCase{"a\\=1\n", "a\\", nullptr},
                      PropertiesCase{"a=1\r\nb=2\r\n", "b", "2"},
                      PropertiesCase{"a=1\rb=2", "b", "2"},
                      PropertiesCase{"a=1\na=2\n", "a", "2"},
                      PropertiesCase{"a=first \\\n  second\n", "a", "first    second"},
                      PropertiesCase{"a=one\\\ntwo\\\nthree\n", "a", "one two three"},
                      // a final "/\" is a path, not a continuation
                      PropertiesCase{"a=C:/\\\nb=2\n", "b", "2"},
                      PropertiesCase{"=orphan\n", "", nullptr},
                      PropertiesCase{"no separator\n", "no separator", nullptr}));

TEST(PropertyValues, TruthValuesAndIntegers)
{
    for (const char* t : {"true", "TRUE", "True", "1"})
        EXPECT_EQ(propertyBool(QString::fromLatin1(t)), true) << t;
    for (const char* f : {"false", "FALSE", "False", "0"})
        EXPECT_EQ(propertyBool(QString::fromLatin1(f)), false) << f;
    // "tRue" shows that only certain spellings count, not every mix of case.
    for (const char* x : {"yes", "tRue", "", "2"})
        EXPECT_FALSE(propertyBool(QString::fromLatin1(x)).has_value()) << x;
    EXPECT_EQ(propertyInt(QStringLiteral("2160")), 2160);
    EXPECT_EQ(propertyInt(QStringLiteral("-4")), -4);
    EXPECT_FALSE(propertyInt(QStringLiteral("12px")).has_value());
    // 64-bit: beyond 32 bits and beyond a double's exact range, both ends.
    EXPECT_EQ(propertyInt(QStringLiteral("99999999999")), Q_INT64_C(99999999999));
    // This is 2^53 + 1; a detour through double would give 9007199254740992.
    EXPECT_EQ(propertyInt(QStringLiteral("9007199254740993")), Q_INT64_C(9007199254740993));
    EXPECT_EQ(propertyInt(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(propertyInt(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // One above the 64-bit maximum must be refused, not wrapped or clamped.
    EXPECT_FALSE(propertyInt(QStringLiteral("9223372036854775808")).has_value());
    EXPECT_FALSE(propertyInt(QStringLiteral("1e3")).has_value());
    EXPECT_FALSE(propertyInt(QStringLiteral("0x10")).has_value());
}
