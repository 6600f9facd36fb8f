/*
 * Runs AES-128-CTR through OpenSSL's EVP interface. The constructor brings the library up once per
 * process and loads key and counter into a context; apply then pushes data through that context,
 * which remembers the keystream position between calls. A failing OpenSSL step ends in
 * cipherFailure, which throws.
 */
#include "xjvtool/ContentCipher.h"

#include "xjvtool/XjvError.h"

#include <climits>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <string>

namespace xjv {

namespace {

// Reports the oldest queued OpenSSL error, then empties the queue so that a later failure cannot
// pick up a stale reason.
[[noreturn]] void cipherFailure(const char* step)
{
    std::string text = std::string("AES-128-CTR ") + step + " failed";
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    throw XjvError(text);
}

// The tool starts once per image, so the library is brought up without its
// configuration file and without the tables of every algorithm: only the one
// cipher below is needed.
void initLibrary()
{
    static const bool done = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT
                                | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS
                                | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                            nullptr);
        return true;
    }();
    (void)done;
}

} // namespace

ContentCipher::ContentCipher(const Block& key, const Block& counter)
{
    initLibrary();
    _ctx = EVP_CIPHER_CTX_new();
    if (_ctx == nullptr)
        cipherFailure("setup");
    // The destructor does not run when a constructor throws, so the context is freed here first.
    if (EVP_EncryptInit_ex(_ctx, EVP_aes_128_ctr(), nullptr, key.data(), counter.data()) != 1) {
        EVP_CIPHER_CTX_free(_ctx);
        _ctx = nullptr;
        cipherFailure("setup");
    }
}

ContentCipher::~ContentCipher()
{
    EVP_CIPHER_CTX_free(_ctx);
}

void ContentCipher::apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    while (n > 0) {
        // EVP lengths are int, so larger input is cut: 3,000,000,000 bytes go as 1,073,741,823
        // twice and then 852,516,354. A stream mode returns as many bytes as it gets, hence the
        // check on written.
        const int piece = n > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(n);
        int written = 0;
        if (EVP_EncryptUpdate(_ctx, out, &written, in, piece) != 1 || written != piece)
            cipherFailure("update");
        in += piece;
        out += piece;
        n -= static_cast<std::size_t>(piece);
    }
}

} // namespace xjv
