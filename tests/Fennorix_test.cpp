/*
 * Checks how command-line arguments are sorted into positional and named ones. A table of cases
 * runs each argument list through parse on a new object, and a separate test covers the single
 * helpers and a repeated parse.
 */
#include "Fennorix.h"

#include <gtest/gtest.h>

// One row of the table: the input and the two results expected from it.
struct ArgCase {
    QStringList args;
    QStringList positional;
    QMap<QString, QString> named;
};

class FennorixCases : public ::testing::TestWithParam<ArgCase> {};

TEST_P(FennorixCases, Classifies)
{
    Fennorix f;
    f.parse(GetParam().args);
    EXPECT_EQ(f.positionalArguments, GetParam().positional);
    EXPECT_EQ(f.namedArguments, GetParam().named);
    // The raw list must equal the input, even where a value was attached to a name.
    EXPECT_EQ(f.rawArguments, GetParam().args);
}

// Blanks before a name or value are dropped, but one before the equals sign stays: "--  spaced =
// v" gives "spaced " and "v". The last equals sign separates, so "--a=b=c" gives "a=b" and "c".
INSTANTIATE_TEST_SUITE_P(
    Cases, FennorixCases,
    ::testing::Values(
        ArgCase{{"videograbber"}, {"videograbber"}, {}},
        ArgCase{{"--mode", "dicom", "network"}, {"network"}, {{"mode", "dicom"}}},
        ArgCase{{"--mode=dicom"}, {}, {{"mode", "dicom"}}},
        ArgCase{{"--", "value"}, {}, {{"", "value"}}},
        ArgCase{{"-v"}, {"-v"}, {}},
        ArgCase{{"--a=b=c"}, {}, {{"a=b", "c"}}},
        ArgCase{{"--  spaced =  v"}, {}, {{"spaced ", "v"}}},
        ArgCase{{"--x", "--y=1"}, {}, {{"x", "--y=1"}}},
        // a last "--name" without value: kept with an empty value, nothing fails
        ArgCase{{"dicom", "--flag"}, {"dicom"}, {{"flag", ""}}},
        ArgCase{{}, {}, {}},
        // Line breaks: a named argument with its value is one line, whole.
        // "--a=b\n" is no such argument; as a "--" argument without a value
        // of its own, its first line names it and it takes the next one.
        ArgCase{{"--a=b\n", "x"}, {}, {{"a=b", "x"}}},
        ArgCase{{"--a=b\r\n", "x"}, {}, {{"a=b", "x"}}},
        ArgCase{{"--a=b\nc=d", "x"}, {}, {{"a=b", "x"}}},
        ArgCase{{"--a\n=b", "x"}, {}, {{"a", "x"}}},
        ArgCase{{"--\na=b", "x"}, {}, {{"", "x"}}},
        ArgCase{{"dicom\n"}, {"dicom\n"}, {}}));

TEST(FennorixTest, HelpersAndRepeatedParse)
{
    Fennorix f;
    EXPECT_TRUE(f.hasNameAndValue(QStringLiteral("--a=1")));
    EXPECT_FALSE(f.hasNameAndValue(QStringLiteral("--a")));
    EXPECT_EQ(f.getName(QStringLiteral("--name")), QStringLiteral("name"));
    EXPECT_TRUE(f.getName(QStringLiteral("plain")).isNull());
    EXPECT_TRUE(f.getNameWithValue(QStringLiteral("plain")).isEmpty());
    // A break at the end, inside or doubled, and also the Unicode line separator, each rule out
    // the name=value form.
    for (const char* multiLine : {"--a=b\n", "--a=b\r", "--a=\nb", "--\na=b", "--a=b\n\n", "--a=b\u2028"}) {
        const QString arg = QString::fromUtf8(multiLine);
        EXPECT_FALSE(f.hasNameAndValue(arg)) << multiLine;
        EXPECT_TRUE(f.getNameWithValue(arg).isEmpty()) << multiLine;
    }
    EXPECT_EQ(f.getNameWithValue(QStringLiteral("--a= b")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(f.getName(QStringLiteral("--name\nrest")), QStringLiteral("name"));
    f.parse({QStringLiteral("first")});
    // A second parse appends instead of starting over, so both arguments remain.
    f.parse({QStringLiteral("second")});
    EXPECT_EQ(f.positionalArguments, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}
