/*
 * Checks the parts from which a GDT file is put together, without writing one. A GDTCore member
 * takes a value, refuses it if its kind or size does not suit the field, and otherwise returns the
 * whole line as text, led by its length; a GDTCharset then turns text into bytes or refuses it.
 * The length is counted on the text before encoding, which works because the three charsets use
 * one byte per character. Length rules and encoding are driven by tables in which each row becomes
 * a test of its own.
 */
#include "backend/gdt/GDTCharset.h"
#include "backend/gdt/GDTCore.h"
#include "backend/gdt/GDTLengthType.h"
#include "backend/gdt/GDTSentenceType.h"

#include <gtest/gtest.h>

namespace {

struct AdjustCase {
    // Becomes part of the test's name, so it has to be unique within the table and may hold only
    // letters, digits and underscores.
    const char* name;
    GDTLengthType rule;
    QString input;
    QString expected;
};

class AdjustLength : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustLength, FitsContent)
{
    const AdjustCase& c = GetParam();
    EXPECT_EQ(c.rule.adjustLength(c.input), c.expected);
}

// The upTo rules only shorten and never pad. The exactly rules cut at the end but fill up with
// zeros at the front: 09300000 becomes 093000 and 0930 becomes 000930. An empty text therefore
// turns into zeros only, and variableLength passes any text through.
INSTANTIATE_TEST_SUITE_P(
    Rules, AdjustLength,
    ::testing::Values(
        AdjustCase{"name30_cut", GDTLengthType::upTo28, QString(30, QLatin1Char('a')), QString(28, QLatin1Char('a'))},
        AdjustCase{"name28_kept", GDTLengthType::upTo28, QString(28, QLatin1Char('b')), QString(28, QLatin1Char('b'))},
        AdjustCase{"short_upto_unpadded", GDTLengthType::upTo10, QStringLiteral("47"), QStringLiteral("47")},
        AdjustCase{"time_padded", GDTLengthType::exactly6, QStringLiteral("0930"), QStringLiteral("000930")},
        AdjustCase{"time_cut", GDTLengthType::exactly6, QStringLiteral("09300000"), QStringLiteral("093000")},
        AdjustCase{"exact_kept", GDTLengthType::exactly4, QStringLiteral("6310"), QStringLiteral("6310")},
        AdjustCase{"exact_empty", GDTLengthType::exactly8, QString(), QStringLiteral("00000000")},
        AdjustCase{"variable_unchanged", GDTLengthType::variableLength, QString(200, QLatin1Char('x')),
                   QString(200, QLatin1Char('x'))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GDTCore, FormatsTheExamples)
{
    // 3 digits of length, 4 of field id, 4 of content and 2 for CR LF make 013.
    EXPECT_EQ(GDTCore::patientID.validateAndFormat(qint64(4711)), QStringLiteral("0133000") + "4711");
    // The size is padded to five digits, so this line counts 14 whatever number it holds, and
    // entering the real total does not change the total.
    EXPECT_EQ(GDTCore::sentenceLength.validateAndFormat(qint64(0)), QStringLiteral("014810000000"));
    EXPECT_EQ(GDTCore::sentenceID.validateAndFormat(GDTSentenceType::testDataTransfer), QStringLiteral("01380006310"));
    EXPECT_EQ(GDTCore::charset.validateAndFormat(GDTCharset::IBM437), QStringLiteral("01092062"));
    EXPECT_EQ(GDTCore::fileCount.validateAndFormat(qint64(1)), QStringLiteral("0156302000001"));
    // The length is worked out after the cut: 7 + 28 + 2 = 37, not 39.
    EXPECT_EQ(GDTCore::patientLastName.validateAndFormat(QString(30, QLatin1Char('M'))),
              QStringLiteral("0373101") + QString(28, QLatin1Char('M')));
}

TEST(GDTCore, RefusesValuesOfAnotherKind)
{
    // The kind of the value decides, not how it looks: digits given as text are refused for a
    // numeric field, just as a number is for a text field. An empty GDTValue is refused as well.
    EXPECT_FALSE(GDTCore::patientID.validateAndFormat(QStringLiteral("4711")));
    EXPECT_FALSE(GDTCore::results.validateAndFormat(GDTValue{}));
    EXPECT_FALSE(GDTCore::charset.validateAndFormat(qint64(1)));
    EXPECT_FALSE(GDTCore::sentenceID.validateAndFormat(QStringLiteral("6310")));
    EXPECT_TRUE(GDTCore::results.checkType(QStringLiteral("x")));
    EXPECT_FALSE(GDTCore::results.checkType(qint64(1)));
}

TEST(GDTCore, NeverCutsANumber)
{
    QString error;
    // 12 digits cut to 10 would be the number of another patient.
    EXPECT_FALSE(GDTCore::patientID.validateAndFormat(qint64(123456789012), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("3000"))) << error.toStdString();
    // Ten digits are the most that still fit: 7 + 10 + 2 = 19.
    EXPECT_EQ(GDTCore::patientID.validateAndFormat(qint64(1234567890)), QStringLiteral("0193000") + "1234567890");
    EXPECT_FALSE(GDTCore::patientID.validateAndFormat(qint64(-5)));
    // Seven digits for a field of six, and below it six digits for a field of five: numbers are
    // refused at the first digit too many, where a text would be shortened.
    EXPECT_FALSE(GDTCore::fileCount.validateAndFormat(qint64(1000000)));
    EXPECT_FALSE(GDTCore::sentenceLength.validateAndFormat(qint64(100000)));
    EXPECT_FALSE(GDTCore::patientSex.validateAndFormat(qint64(12)));
}

TEST(GDTCore, ReplacesControlCharactersInValues)
{
    // Besides CR, LF and tab this holds escape, the control character U+0085 and the line
    // separator U+2028, which lies outside the ASCII and Latin-1 control ranges and has to be
    // replaced too.
    const QString forged = QStringLiteral("Foto\r\n0133000999\tx") + QChar(0x1b) + QChar(0x85) + QChar(0x2028) + "y";
    const std::optional<QString> line = GDTCore::results.validateAndFormat(forged);
    ASSERT_TRUE(line);
    // Six characters are replaced one for one by spaces, so the content keeps its 22 characters
    // and the length is 7 + 22 + 2 = 31.
    EXPECT_EQ(*line, QStringLiteral("0316220Foto  0133000999 x   y"));
    EXPECT_EQ(line->left(3).toInt(), line->size() + 2);
    // Umlauts and other printable text are kept.
    EXPECT_EQ(GDTCore::replaceControlCharacters(QStringLiteral("Jörg Müller-Lüdenscheid")),
              QStringLiteral("Jörg Müller-Lüdenscheid"));
}

TEST(GDTCore, ListsEveryMemberInOrder)
{
    const QList<GDTCore> all = GDTCore::values();
    ASSERT_EQ(all.size(), 22);
    EXPECT_EQ(all.first().fieldId(), QStringLiteral("8000"));
    EXPECT_EQ(all.last().fieldId(), QStringLiteral("3110"));
    // Index 8 is also the place of field 3000 in an exported file, where it is the ninth line.
    EXPECT_EQ(all.at(8), GDTCore::patientID);
}

TEST(GDTCharset, MapsCodes)
{
    EXPECT_EQ(GDTCharset::getCharset(1), GDTCharset::US_ASCII);
    EXPECT_EQ(GDTCharset::getCharset(2), GDTCharset::IBM437);
    EXPECT_EQ(GDTCharset::getCharset(3), GDTCharset::Windows_1252);
    // Codes without a charset fall back to US-ASCII here and in fromCodeText. Only find, checked
    // below, lets a caller notice that a code is unknown.
    for (int other : {0, 4, 99, -1})
        EXPECT_EQ(GDTCharset::getCharset(other), GDTCharset::US_ASCII) << other;
    EXPECT_EQ(GDTCharset::fromCodeText(QStringLiteral("x")), GDTCharset::US_ASCII);
    EXPECT_EQ(GDTCharset::fromCodeText(QStringLiteral("3")), GDTCharset::Windows_1252);
    EXPECT_FALSE(GDTCharset::find(QStringLiteral("4")));
    EXPECT_EQ(QString::fromLatin1(GDTCharset::IBM437.name), QStringLiteral("IBM437"));
    EXPECT_EQ(QString::fromLatin1(GDTCharset::Windows_1252.name), QStringLiteral("windows-1252"));
}

struct EncodeCase {
    const char* name;
    GDTCharset charset;
    QString text;
    // No value means that encoding has to be refused.
    std::optional<QByteArray> bytes;
};

class CharsetEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CharsetEncode, EncodesOrRefuses)
{
    const EncodeCase& c = GetParam();
    QString error;
    const std::optional<QByteArray> bytes = c.charset.encode(c.text, &error);
    EXPECT_EQ(bytes, c.bytes);
    // A refusal must come with an explanation, since callers show it to the user.
    if (!c.bytes) {
        EXPECT_FALSE(error.isEmpty());
    }
}

// The same ü is 0x81 in IBM437 and 0xfc in windows-1252, and the euro sign exists only in the
// latter. Characters without a byte are refused and never replaced by a substitute. The emoji
// takes two UTF-16 units, and a single surrogate is no character at all; both must be refused as
// well.
INSTANTIATE_TEST_SUITE_P(
    Texts, CharsetEncode,
    ::testing::Values(
        EncodeCase{"ascii_plain", GDTCharset::US_ASCII, QStringLiteral("Max"), QByteArray("Max")},
        EncodeCase{"ascii_umlaut", GDTCharset::US_ASCII, QStringLiteral("Müller"), std::nullopt},
        EncodeCase{"cp437_umlaut", GDTCharset::IBM437, QStringLiteral("üß"), QByteArray("\x81\xe1")},
        EncodeCase{"cp437_box", GDTCharset::IBM437, QStringLiteral("╬"), QByteArray("\xce")},
        EncodeCase{"cp437_euro", GDTCharset::IBM437, QStringLiteral("€"), std::nullopt},
        EncodeCase{"cp1252_umlaut", GDTCharset::Windows_1252, QStringLiteral("ü"), QByteArray("\xfc")},
        EncodeCase{"cp1252_euro", GDTCharset::Windows_1252, QStringLiteral("€"), QByteArray("\x80")},
        EncodeCase{"cp1252_emoji", GDTCharset::Windows_1252, QString::fromUtf8("\xf0\x9f\x98\x80"), std::nullopt},
        EncodeCase{"cp437_lone_surrogate", GDTCharset::IBM437, QString(QChar(0xD800)), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GDTCharset, ErrorNamesTheCharacter)
{
    QString error;
    EXPECT_FALSE(GDTCharset::US_ASCII.encode(QStringLiteral("Jörg"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ö"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("US-ASCII"))) << error.toStdString();
}

TEST(GDTCharset, Decodes)
{
    // Decoding is more lenient than encoding: a byte that has no meaning in the charset becomes
    // U+FFFD and the rest of the text is kept.
    EXPECT_EQ(GDTCharset::US_ASCII.decode("M\xfcller"), QStringLiteral("M") + QChar(QChar::ReplacementCharacter) + "ller");
    EXPECT_EQ(GDTCharset::IBM437.decode("M\x81ller \xe1"), QStringLiteral("Müller ß"));
    EXPECT_EQ(GDTCharset::Windows_1252.decode("M\xfcller \x80"), QStringLiteral("Müller €"));
    // The five bytes code page 1252 leaves undefined become U+FFFD, like a
    // high byte under code 1; the bytes around them decode as usual.
    for (const char undefined : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'}) {
        SCOPED_TRACE(int(static_cast<unsigned char>(undefined)));
        // Joined from pieces, so that the byte under test stands between two valid ones and damage
        // to its neighbours would show.
        const QByteArray bytes = QByteArray("\xfc") + undefined + QByteArray("\x80");
        EXPECT_EQ(GDTCharset::Windows_1252.decode(bytes),
                  QStringLiteral("ü") + QChar(QChar::ReplacementCharacter) + QStringLiteral("€"));
    }
    // Two undefined bytes in a row give two replacement characters; they are not merged into one.
    EXPECT_EQ(GDTCharset::Windows_1252.decode("\x81\x81"), QString(2, QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(GDTCharset::Windows_1252.decode(QByteArray()), QString());
    EXPECT_EQ(GDTCharset::decodeUtf8("M\xc3\xbcller"), QStringLiteral("Müller"));
    // Unlike the code pages, UTF-8 gives no result at all for malformed input: 0xfc cannot occur
    // in valid UTF-8, so text in another encoding can be told apart.
    EXPECT_FALSE(GDTCharset::decodeUtf8("M\xfcller"));
}

} // namespace
