/*
 * Checks the Base64 decoder from two sides: a table of short texts with fixed results, and random
 * bytes encoded by the openssl program. The table keeps two questions apart, whether a text can be
 * decoded and whether it counts as a payload, since a text may pass the first and fail the second.
 * bytes and str convert between the strings of the tests and the byte vectors of the code under
 * test.
 */
#include "xjvtool/Base64.h"
#include "xjvtool/Main.h"
#include "xjvtool/XjvError.h"

#include "XjvTestUtil.h"

#include <gtest/gtest.h>

using xjv::Base64;

namespace {

std::vector<std::uint8_t> bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string str(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// Being a payload is the narrower notion: in the table such a text is decodable, not empty and a
// multiple of four characters long. decoded is compared as a C string, so a row cannot expect a
// zero byte.
struct Case {
    const char* input;
    bool decodes;         // decodeBytes accepts it
    const char* decoded;  // its result when it does
    bool isPayload;       // isBase64Encoded
};

class Base64Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Base64Cases, DecodeAndPayloadTest)
{
    const Case& c = GetParam();
    const auto in = bytes(c.input);
    if (c.decodes) {
        EXPECT_EQ(str(xjv::Main::decodeBytes(in)), c.decoded);
    } else {
        // A refusal shows in two forms: an exception from Main, an empty optional from tryDecode.
        EXPECT_THROW(xjv::Main::decodeBytes(in), xjv::XjvError);
        EXPECT_FALSE(Base64::tryDecode(in.data(), in.size()).has_value());
    }
    EXPECT_EQ(xjv::Main::isBase64Encoded(in), c.isPayload);
    // decodeIfEncoded joins both questions, so it has to agree with isBase64Encoded and, for a
    // payload, give the bytes decodeBytes gives.
    const auto both = Base64::decodeIfEncoded(in.data(), in.size());
    EXPECT_EQ(both.has_value(), c.isPayload);
    if (both) {
        EXPECT_EQ(str(*both), c.decoded);
    }
}

// Worked through for "abcd": the letters stand for 26, 27, 28 and 29, and their six-bit groups
// 011010 011011 011100 011101 regroup to 0x69 0xB7 0x1D.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Cases,
    ::testing::Values(
        // A four-letter word is a valid payload of three bytes.
        Case { "abcd", true, "\x69\xb7\x1d", true },
        // Not a multiple of four: decodable, but no payload.
        Case { "abc", true, "\x69\xb7", false },
        Case { "QQ", true, "A", false },
        Case { "QUI", true, "AB", false },
        // A line feed is outside the alphabet.
        Case { "abcd\n", false, "", false },
        // Unused low bits are ignored.
        Case { "QR==", true, "A", true },
        Case { "QQ==", true, "A", true },
        Case { "QUI=", true, "AB", true },
        Case { "QUJD", true, "ABC", true },
        Case { "QUJDRA==", true, "ABCD", true },
        Case { "", true, "", false },
        // Padding in the wrong place, incomplete, or followed by more.
        Case { "QQ=", false, "", false },
        Case { "QQ=A", false, "", false },
        Case { "Q===", false, "", false },
        Case { "====", false, "", false },
        Case { "QQ==QQ==", false, "", false },
        Case { "QUI=QUJD", false, "", false },
        Case { "=QUJ", false, "", false },
        // A lone final character.
        Case { "Q", false, "", false },
        Case { "QUJDR", false, "", false },
        // Characters outside the basic alphabet.
        Case { "QU-_", false, "", false },
        Case { "QU J", false, "", false },
        Case { "Q!==", false, "", false },
        Case { "QUJ\xc3", false, "", false }));

TEST(Base64, DecodesWhatOpensslEncodes)
{
    xjvtest::ScratchDir dir;
    // Lengths 1 to 5 meet each remainder of three and so each kind of padding: 1 and 4 end in
    // "==", 2 and 5 in "=", 3 in none.
    for (std::size_t n : { std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4), std::size_t(5),
                           std::size_t(100000) }) {
        const std::string plain = xjvtest::randomBytes(n, static_cast<unsigned>(n));
        const std::string in = dir.write("plain", plain);
        // -A puts the whole text on one line; the line feeds openssl would otherwise insert are
        // outside the alphabet and would make decodeBytes throw.
        const auto r = xjvtest::run({ "openssl", "base64", "-A", "-in", in, "-out", dir.file("b64") }, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto encoded = bytes(dir.read("b64"));
        ASSERT_FALSE(encoded.empty());
        EXPECT_TRUE(xjv::Main::isBase64Encoded(encoded)) << n;
        EXPECT_EQ(str(xjv::Main::decodeBytes(encoded)), plain) << n;
    }
}

} // namespace
