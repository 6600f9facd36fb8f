/*
 * Turns base64 text into bytes through a 256-entry lookup table built at compile time. All
 * decoding happens in tryDecode, which runs a fast loop over groups of four data characters and
 * leaves the tail, padding and error reports to a slower loop. decode turns its failure into an
 * exception, while decodeIfEncoded puts a stricter test in front of it and isEncoded keeps only
 * that test's verdict. Nothing is shared between calls except the constant table.
 */
#include "xjvtool/Base64.h"

#include "xjvtool/XjvError.h"

#include <array>

namespace xjv {

namespace {

// Both markers are negative, while data characters map to 0..63, so one sign test tells data from
// everything else.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kPad = -2;

constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> t {};
    for (auto& v : t)
        v = kInvalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    t[static_cast<unsigned char>('=')] = kPad;
    return t;
}

constexpr std::array<std::int8_t, 256> kTable = makeTable();

std::string hexByte(std::uint8_t b)
{
    const char* digits = "0123456789abcdef";
    return std::string { digits[b >> 4], digits[b & 15] };
}

} // namespace

std::optional<std::vector<std::uint8_t>> Base64::tryDecode(const std::uint8_t* data, std::size_t n,
                                                           std::string* error)
{
    // The caller may pass no error string, as decodeIfEncoded does; the reason is then dropped.
    auto failWith = [error](std::string text) -> std::optional<std::vector<std::uint8_t>> {
        if (error != nullptr)
            *error = std::move(text);
        return std::nullopt;
    };

    std::vector<std::uint8_t> out;
    // Enough for any tail: n = 7 reserves 6 bytes, and the output is 3 + 2 = 5.
    out.reserve(n / 4 * 3 + 3);
    std::size_t i = 0;

    // Whole groups of four data characters: the common case, taken fast.
    while (i + 4 <= n) {
        const int a = kTable[data[i]], b = kTable[data[i + 1]], c = kTable[data[i + 2]], d = kTable[data[i + 3]];
        // OR keeps the sign bit of any negative marker. The group is left unconsumed, so the loop
        // below reads it again and can name the exact offset.
        if ((a | b | c | d) < 0)
            break;
        const std::uint32_t bits = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
            | std::uint32_t(d);
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
        out.push_back(static_cast<std::uint8_t>(bits));
        i += 4;
    }

    // The rest: at most one group, possibly short, possibly padded.
    std::uint32_t bits = 0;
    int count = 0;
    for (; i < n; ++i) {
        const int v = kTable[data[i]];
        if (v == kInvalid)
            return failWith("Illegal base64 character 0x" + hexByte(data[i]) + " at offset " + std::to_string(i));
        if (v == kPad) {
            // "=" completes a group of two (as "==") or of three (as "=").
            if (count < 2)
                return failWith("Misplaced padding at offset " + std::to_string(i));
            if (count == 2) {
                if (i + 1 >= n || data[i + 1] != '=')
                    return failWith("Incomplete padding at offset " + std::to_string(i));
                ++i;
            }
            if (i + 1 != n)
                return failWith("Input continues after the padding at offset " + std::to_string(i + 1));
            break;
        }
        bits = (bits << 6) | std::uint32_t(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 1)
        return failWith("The last group holds a single character, too few for a byte");
    // Two characters carry 12 bits, of which the top 8 count: "TQ" is 19 and 16, giving 1232, and
    // 1232 >> 4 is 77, "M".
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        // Three characters carry 18 bits for two bytes: "TWE" gives 79236, whose shifts by 10 and
        // 2 leave 77 and 97, "Ma".
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

std::vector<std::uint8_t> Base64::decode(const std::uint8_t* data, std::size_t n)
{
    std::string error;
    auto result = tryDecode(data, n, &error);
    if (!result)
        throw XjvError(error);
    return std::move(*result);
}

std::optional<std::vector<std::uint8_t>> Base64::decodeIfEncoded(const std::uint8_t* data, std::size_t n)
{
    // Stricter than decode, which accepts an unpadded tail: "TWE" decodes there but does not count
    // as encoded here.
    if (n == 0 || n % 4 != 0)
        return std::nullopt;
    // Turns away other content before tryDecode allocates its output. "=" passes this scan
    // anywhere; its position is judged by tryDecode.
    for (std::size_t i = 0; i < n; ++i) {
        if (kTable[data[i]] == kInvalid)
            return std::nullopt;
    }
    return tryDecode(data, n);
}

bool Base64::isEncoded(const std::uint8_t* data, std::size_t n)
{
    return decodeIfEncoded(data, n).has_value();
}

} // namespace xjv
