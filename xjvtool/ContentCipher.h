#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace xjv {

// AES-128 in counter mode (NIST SP 800-38A), no padding. The 16-byte counter
// block is incremented as one big-endian number and the keystream runs on
// across calls, so the way data is cut into pieces never changes the result.
// Encryption and decryption are the same transformation.
class ContentCipher {
public:
    using Block = std::array<std::uint8_t, 16>;

    ContentCipher(const Block& key, const Block& counter);
    ~ContentCipher();
    ContentCipher(const ContentCipher&) = delete;
    ContentCipher& operator=(const ContentCipher&) = delete;

    // Transforms n bytes; in and out may be the same buffer.
    void apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n);

private:
    EVP_CIPHER_CTX* _ctx = nullptr;
};

} // namespace xjv
