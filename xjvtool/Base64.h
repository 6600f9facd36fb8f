#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xjv {

// Base64 with the basic alphabet of RFC 4648 (section 4), no line breaks.
// "=" may only stand as the last one or two characters of the final group;
// a final group of two or three characters without padding is accepted; the
// unused low bits of the last data character are ignored.
class Base64 {
public:
    // Decodes, or throws an XjvError naming what is malformed.
    static std::vector<std::uint8_t> decode(const std::uint8_t* data, std::size_t n);
    // Decodes, or gives the reason in *error and returns nothing.
    static std::optional<std::vector<std::uint8_t>> tryDecode(const std::uint8_t* data, std::size_t n,
                                                              std::string* error = nullptr);
    // The payload test: not empty, a multiple of four long, only characters
    // of "^[A-Za-z0-9+/=]+$", and accepted by decode().
    static bool isEncoded(const std::uint8_t* data, std::size_t n);
    // The same test, giving the decoded bytes when it passes.
    static std::optional<std::vector<std::uint8_t>> decodeIfEncoded(const std::uint8_t* data, std::size_t n);
};

} // namespace xjv
